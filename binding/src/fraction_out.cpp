// fractions.Fraction(n, d) runs Python code (argument checks, a gcd) that costs
// about a microsecond.  The engine's fraction is already reduced with a
// positive denominator, so for the standard library's class the constructor
// would only store the two ints in its slots `_numerator` and `_denominator`
// of a fresh `object.__new__(Fraction)`.  When the class is recognisably that
// one, do exactly that; otherwise call the class.  Names and slots are easy to
// copy, so "recognisably" rests on the class's own __new__ being a function of
// the fractions module itself: a look-alike defined anywhere else has no such
// __new__, and is called like any replacement.
//
// Filling in place is right only while calling the class would do exactly
// that, so two more things must hold on every use: the metaclass's call is
// type's own (a metaclass __call__ runs before any __new__, and a metaclass can
// gain one later), and the class is as it was when it was recognised.  The
// interpreter gives a type a fresh version tag after any change to its dict or
// a base's (assigning __new__ or __init__ included) and never hands an old tag
// out again, so the route keeps the tag it judged the class at and judges
// again whenever the class's tag is another one.
#include "fraction_out.hpp"

#include <atomic>
#include <cstdint>

#include "convert_date.hpp"
#include "frame.hpp"
#include "once.hpp"
#include "ref.hpp"

namespace quelt::py {

namespace {

// The verdict's flag: the class was the standard one at the verdict's tag.
constexpr std::uint64_t kFilled = std::uint64_t{1} << 32;

// How a fraction is made, decided on first use and published whole so that
// each call reads one pointer: the slot route (the class, its two slot offsets,
// the shared ints and the latest verdict on the class), or kConstructorRoute
// to call the class.  Threads that decide at once each make a route; the first
// published wins and a losing thread frees its own.
struct SlotRoute {
    PyTypeObject* cls;  // nullptr: call the class instead
    Py_ssize_t num_offset, den_offset;
    PyObject* const* ints;  // items of the shared-ints tuple, kept alive by its cell
    // The class's version tag when last judged, with kFilled if it was then
    // the standard class with these slots.  Any thread that judges it again
    // stores its own verdict; each is true of the tag it names.
    mutable std::atomic<std::uint64_t> verdict;
};
constexpr SlotRoute kConstructorRoute{nullptr, 0, 0, nullptr, 0};
// Frees a route: a losing thread's own, or the published one at finalisation.
void drop_route(const SlotRoute* r) noexcept {
    if (r != &kConstructorRoute) delete r;
}
Published<const SlotRoute, drop_route> slot_route;

// cls's version tag, 0 while it has none; the free-threaded interpreter
// writes it atomically, so it is read the same way.
inline unsigned int version_tag(PyTypeObject* cls) {
    return std::atomic_ref<unsigned int>(cls->tp_version_tag).load(std::memory_order_relaxed);
}

// Calling cls runs type's own call (cls's __new__, then its __init__), not a
// metaclass's __call__.
inline bool called_by_type(PyTypeObject* cls) { return Py_TYPE(cls)->tp_call == PyType_Type.tp_call; }

// The route may fill in place now: the verdict names the class's current tag
// (no verdict names 0, which a class holds while it has no tag) and the
// metaclass calls as type does.
inline bool fills(const SlotRoute& r) {
    return r.verdict.load(std::memory_order_relaxed) == (kFilled | version_tag(r.cls)) && called_by_type(r.cls);
}

// cls's version tag, assigned first if it has none; 0 if the interpreter will
// give it none (it has changed too often, or its metaclass defines mro).
// Read before the class is judged, so that a change while judging shows.
unsigned int assigned_tag(PyTypeObject* cls) {
    return PyUnstable_Type_AssignVersionTag(cls) ? version_tag(cls) : 0;
}

// The ints 0 .. kSharedInts - 1, made once: year fractions keep meeting the
// same small numerators and the denominators 360, 365 and 366, and an int is
// immutable, so sharing one is as good as making it again.
constexpr std::uint64_t kSharedInts = 1024;
OnceObject shared_ints_cell;

Result<PyObject*> shared_ints() {
    return shared_ints_cell.get([]() -> PyObject* {
        Ref t(PyTuple_New(static_cast<Py_ssize_t>(kSharedInts)));
        if (!t.get()) return nullptr;
        for (std::uint64_t i = 0; i < kSharedInts; ++i) {
            PyObject* v = PyLong_FromUnsignedLongLong(i);
            if (!v) return nullptr;
            PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), v);
        }
        return t.release();
    });
}

// Every failure below only means "use the constructor", unless it must propagate.

// cls's own attribute `name` (not an inherited one); an empty Ref when it has none.
Result<Ref> own_attr(PyTypeObject* cls, const char* name) {
    Ref dict(PyType_GetDict(cls));
    if (!dict.get()) {
        QUELT_CHECK(discard_current());
        return Ref();
    }
    PyObject* found = nullptr;
    if (PyDict_GetItemStringRef(dict.get(), name, &found) < 0) QUELT_CHECK(discard_current());
    return Ref(found);
}

// The offset of a writable object slot `name` that `cls` itself declares; 0 if none.
Result<Py_ssize_t> own_slot_offset(PyTypeObject* cls, const char* name) {
    QUELT_TRY(d, own_attr(cls, name));
    if (!d->get() || !Py_IS_TYPE(d->get(), &PyMemberDescr_Type)) return 0;
    auto* md = reinterpret_cast<PyMemberDescrObject*>(d->get());
    const PyMemberDef* m = md->d_member;
    if (md->d_common.d_type == cls && m->type == Py_T_OBJECT_EX && !(m->flags & Py_READONLY) && m->offset > 0) {
        return m->offset;
    }
    return 0;
}

Result<bool> attr_is(PyObject* obj, const char* attr, const char* expected) {
    Ref v(PyObject_GetAttrString(obj, attr));
    if (!v.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    return PyUnicode_Check(v.get()) && PyUnicode_EqualToUTF8(v.get(), expected);
}

// True when cls's own __new__ is a static method wrapping a function whose
// globals are the namespace of the imported fractions module and whose
// qualified name is "Fraction.__new__".
Result<bool> new_is_the_modules(PyTypeObject* cls) {
    QUELT_TRY(found, own_attr(cls, "__new__"));
    const Ref new_attr = std::move(*found);
    if (!new_attr.get() || !Py_IS_TYPE(new_attr.get(), &PyStaticMethod_Type)) return false;
    Ref fn(PyObject_GetAttrString(new_attr.get(), "__func__"));
    if (!fn.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    if (!PyFunction_Check(fn.get())) return false;
    QUELT_TRY(qualname_ok, attr_is(fn.get(), "__qualname__", "Fraction.__new__"));
    if (!*qualname_ok) return false;
    Ref module(PyImport_ImportModule("fractions"));
    if (!module.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    PyObject* module_dict = PyModule_GetDict(module.get());  // borrowed
    return module_dict && PyFunction_GetGlobals(fn.get()) == module_dict;
}

// The offsets of the two slots (both 0 if not) when cls is, as it stands,
// recognisably the stdlib class: fractions.Fraction, a pure-Python class with
// __slots__ = ('_numerator', '_denominator') and no __init__ of its own.
struct SlotOffsets {
    Py_ssize_t num = 0, den = 0;
};
Result<SlotOffsets> standard_slots(PyTypeObject* cls) {
    if (!(cls->tp_flags & Py_TPFLAGS_HEAPTYPE) || cls->tp_init != PyBaseObject_Type.tp_init ||
        cls->tp_alloc != PyType_GenericAlloc || cls->tp_dictoffset != 0) {
        return SlotOffsets{};
    }
    QUELT_TRY(module_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__module__", "fractions"));
    if (!*module_ok) return SlotOffsets{};
    QUELT_TRY(name_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__qualname__", "Fraction"));
    if (!*name_ok) return SlotOffsets{};
    QUELT_TRY(new_ok, new_is_the_modules(cls));
    if (!*new_ok) return SlotOffsets{};
    QUELT_TRY(num, own_slot_offset(cls, "_numerator"));
    QUELT_TRY(den, own_slot_offset(cls, "_denominator"));
    if (*num == 0 || *den == 0 || *num == *den) return SlotOffsets{};
    return SlotOffsets{*num, *den};
}

// The first judgement: a class that is not the standard one now is called
// from then on.  The metaclass is asked on every use (fills).
Result<const SlotRoute*> decide(PyTypeObject* cls) {
    const unsigned int tag = assigned_tag(cls);
    if (!tag) return &kConstructorRoute;
    QUELT_TRY(slots, standard_slots(cls));
    if (!slots->num) return &kConstructorRoute;
    QUELT_TRY(ints, shared_ints());
    return new SlotRoute{cls, slots->num, slots->den, &PyTuple_GET_ITEM(*ints, 0), kFilled | tag};
}

// The class has changed since the route's verdict: judges it again, and says
// whether it is the standard class once more, with the same slots.
Result<bool> judge_again(const SlotRoute& r) {
    const unsigned int tag = assigned_tag(r.cls);
    if (!tag) return false;
    QUELT_TRY(slots, standard_slots(r.cls));
    const bool same = slots->num == r.num_offset && slots->den == r.den_offset;
    r.verdict.store(tag | (same ? kFilled : 0), std::memory_order_relaxed);
    return same;
}

// A new reference to the int v: shared when small, else new; nullptr with
// the exception set when it cannot be made.
inline PyObject* int_object(const SlotRoute& r, std::int64_t v) {
    if (v >= 0 && static_cast<std::uint64_t>(v) < kSharedInts) return Py_NewRef(r.ints[v]);
    return PyLong_FromLongLong(v);
}
inline PyObject* int_object(const SlotRoute& r, std::uint64_t v) {
    if (v < kSharedInts) return Py_NewRef(r.ints[v]);
    return PyLong_FromUnsignedLongLong(v);
}

// object.__new__(Fraction) with the two slots filled; nullptr with the exception set.
PyObject* slot_fraction(const SlotRoute& r, Fraction f) {
    Ref num(int_object(r, f.numerator()));
    if (!num.get()) return nullptr;
    Ref den(int_object(r, f.denominator()));
    if (!den.get()) return nullptr;
    PyObject* o = r.cls->tp_alloc(r.cls, 0);
    if (!o) return nullptr;
    // The object is not shared yet: plain stores into its (empty) slots.
    auto* base = reinterpret_cast<char*>(o);
    *reinterpret_cast<PyObject**>(base + r.num_offset) = num.release();
    *reinterpret_cast<PyObject**>(base + r.den_offset) = den.release();
    return o;
}

// The first calls, and every call when the class is not the standard one.
Result<PyObject*> fraction_object_general(Fraction f) {
    QUELT_TRY(cls_obj, fraction_class());
    const SlotRoute* route = slot_route.peek();
    if (!route) [[unlikely]] {
        QUELT_TRY(decided, decide(reinterpret_cast<PyTypeObject*>(*cls_obj)));
        route = slot_route.publish(*decided);
        if (route != *decided) drop_route(*decided);
    }
    if (route->cls) {
        bool fill = fills(*route);
        // A verdict on another tag is out of date; one on this tag that says
        // "call" stands until the class changes again.
        if (!fill && (route->verdict.load(std::memory_order_relaxed) & ~kFilled) != version_tag(route->cls)) {
            QUELT_TRY(again, judge_again(*route));
            fill = *again && called_by_type(route->cls);
        }
        if (fill) return checked(slot_fraction(*route, f));
    }
    return make_fraction(f.numerator(), f.denominator(), *cls_obj);
}

}  // namespace

Result<PyObject*> fraction_object(Fraction f) {
    if (const SlotRoute* r = slot_route.peek(); r && r->cls && fills(*r)) [[likely]] {
        if (PyObject* o = slot_fraction(*r, f)) [[likely]] return o;
        return fetched();
    }
    return fraction_object_general(f);
}

}  // namespace quelt::py

// fractions.Fraction(n, d) runs Python code (argument checks, a gcd) that costs
// about a microsecond.  The engine's fraction is already reduced with a
// positive denominator, so for the standard library's class the constructor
// would only store the two ints in its slots `_numerator` and `_denominator`
// of a fresh `object.__new__(Fraction)`.  When the class is recognisably that
// one, do exactly that; otherwise call the class.  Names and slots are easy to
// copy, so "recognisably" rests on the class's own __new__ being a function of
// the fractions module itself, running code compiled from the module's file:
// a look-alike defined anywhere else has no such __new__, and is called like
// any replacement.  That function starts with super(Fraction, cls).__new__(cls),
// which is object's only while no base after the class defines a __new__.
//
// Filling in place is right only while calling the class would do exactly
// that, so more must hold on every use: the metaclass's call is type's own (a
// metaclass __call__ runs before any __new__, and a metaclass can gain one
// later), the class and its bases are as they were when judged, and so is the
// function's code.  The interpreter gives a type a fresh version tag after any
// change to its dict or a base's (assigning __new__ or __init__ included) and
// never hands an old tag out again, so the route keeps the tag it judged the
// class at and judges again whenever the class's tag is another one.  A
// function's code can be replaced in place (hot-reload tools assign __code__),
// which changes no tag: the route keeps the function and the code it judged,
// and fills only while that function still runs that code.
//
// What the route assumes and does not watch: the names the function reads
// from its module and the builtins (`math`, `Fraction` itself, `super`,
// `isinstance`...) are the ones the module made; and the static method that
// holds the function is not re-initialised with another (its callable is not
// public API to read; calling staticmethod.__init__ on it again changes no
// tag).  The function's one closure cell, __class__, is never read by its
// code, which names the class explicitly, so what the cell holds does not
// matter.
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
// its __new__'s function and code, the shared ints and the latest verdict on
// the class), or kConstructorRoute to call the class.  Threads that decide at
// once each make a route; the first published wins and a losing thread frees
// its own.
struct SlotRoute {
    PyTypeObject* cls;  // nullptr: call the class instead
    Py_ssize_t num_offset, den_offset;
    // The function the class's own __new__ wraps and the code it had when
    // judged, both strong references: neither address can be reused by
    // another object while the route compares with it.
    PyObject* fn;
    PyObject* code;
    PyObject* const* ints;  // items of the shared-ints tuple, kept alive by its cell
    // The class's version tag when last judged, with kFilled if it was then
    // the standard class with these slots and this function as its __new__.
    // Any thread that judges it again stores its own verdict; each is true of
    // the tag it names.
    mutable std::atomic<std::uint64_t> verdict;
};
constexpr SlotRoute kConstructorRoute{nullptr, 0, 0, nullptr, nullptr, nullptr, 0};
// Frees a route and drops its references to the function and its code: a
// losing thread's own, or the published one at the release of the cells,
// both attached.  (A route still published at the very end of Py_FinalizeEx
// is retired whole, never dropped: see once.hpp.)
void drop_route(const SlotRoute* r) noexcept {
    if (r == &kConstructorRoute) return;
    Py_DECREF(r->code);
    Py_DECREF(r->fn);
    delete r;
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

// fn's code; read as the tag is, since another thread may assign __code__ meanwhile.
inline PyObject* code_of(PyObject* fn) {
    return std::atomic_ref<PyObject*>(reinterpret_cast<PyFunctionObject*>(fn)->func_code)
        .load(std::memory_order_relaxed);
}

// What the verdict cannot see has not changed: the metaclass calls as type
// does, and the class's __new__ still runs the code judged.
inline bool runs_as_judged(const SlotRoute& r) { return called_by_type(r.cls) && code_of(r.fn) == r.code; }

// The route may fill in place now: the verdict names the class's current tag
// (no verdict names 0, which a class holds while it has no tag), and the rest
// runs as judged.
inline bool fills(const SlotRoute& r) {
    return r.verdict.load(std::memory_order_relaxed) == (kFilled | version_tag(r.cls)) && runs_as_judged(r);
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
    return shared_ints_cell.get([]() -> Ref {
        Ref t(PyTuple_New(static_cast<Py_ssize_t>(kSharedInts)));
        if (!t.get()) return t;
        for (std::uint64_t i = 0; i < kSharedInts; ++i) {
            Ref v(PyLong_FromUnsignedLongLong(i));
            if (!v.get()) return Ref();
            PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), v.release());
        }
        return t;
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

// The function cls's own __new__ wraps when that is a static method wrapping
// a function whose globals are the namespace of the imported fractions module
// and whose qualified name is "Fraction.__new__"; an empty Ref otherwise.
Result<Ref> the_modules_new(PyTypeObject* cls) {
    QUELT_TRY(found, own_attr(cls, "__new__"));
    const Ref new_attr = std::move(*found);
    if (!new_attr.get() || !Py_IS_TYPE(new_attr.get(), &PyStaticMethod_Type)) return Ref();
    Ref fn(PyObject_GetAttrString(new_attr.get(), "__func__"));
    if (!fn.get()) {
        QUELT_CHECK(discard_current());
        return Ref();
    }
    if (!PyFunction_Check(fn.get())) return Ref();
    QUELT_TRY(qualname_ok, attr_is(fn.get(), "__qualname__", "Fraction.__new__"));
    if (!*qualname_ok) return Ref();
    Ref module(PyImport_ImportModule("fractions"));
    if (!module.get()) {
        QUELT_CHECK(discard_current());
        return Ref();
    }
    PyObject* module_dict = PyModule_GetDict(module.get());  // borrowed
    if (!module_dict || PyFunction_GetGlobals(fn.get()) != module_dict) return Ref();
    return fn;
}

// True when code, fn's, was compiled from the file of the module fn belongs
// to (its globals' __file__) as "Fraction.__new__": a replacement made
// anywhere else is not.
Result<bool> code_is_the_modules(PyObject* fn, PyObject* code) {
    QUELT_TRY(qualname_ok, attr_is(code, "co_qualname", "Fraction.__new__"));
    if (!*qualname_ok) return false;
    PyObject* file = nullptr;
    if (PyDict_GetItemStringRef(PyFunction_GetGlobals(fn), "__file__", &file) < 0) QUELT_CHECK(discard_current());
    const Ref file_ref(file);
    Ref code_file(PyObject_GetAttrString(code, "co_filename"));
    if (!code_file.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    return file && PyUnicode_Check(file) && PyUnicode_Check(code_file.get()) &&
           PyUnicode_Compare(file, code_file.get()) == 0;
}

// True when no class after cls in its method resolution order, up to object,
// defines a __new__ of its own: super(Fraction, cls).__new__ is object's.
Result<bool> bases_leave_new_to_object(PyTypeObject* cls) {
    Ref mro(PyObject_GetAttrString(reinterpret_cast<PyObject*>(cls), "__mro__"));
    if (!mro.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    if (!PyTuple_Check(mro.get())) return false;
    for (Py_ssize_t i = 1; i < PyTuple_GET_SIZE(mro.get()); ++i) {
        PyObject* base = PyTuple_GET_ITEM(mro.get(), i);
        if (base == reinterpret_cast<PyObject*>(&PyBaseObject_Type)) return true;
        if (!PyType_Check(base)) return false;
        QUELT_TRY(found, own_attr(reinterpret_cast<PyTypeObject*>(base), "__new__"));
        if (found->get()) return false;
    }
    return false;
}

// When cls is, as it stands, recognisably the stdlib class (fractions.Fraction,
// a pure-Python class with __slots__ = ('_numerator', '_denominator'), no
// __init__ of its own, the module's own __new__, and bases that leave __new__
// to object): that __new__'s function and the offsets of the two slots.
// Otherwise fn is empty.
struct Standard {
    Ref fn{};
    Py_ssize_t num = 0, den = 0;
};
Result<Standard> standard_class(PyTypeObject* cls) {
    if (!(cls->tp_flags & Py_TPFLAGS_HEAPTYPE) || cls->tp_init != PyBaseObject_Type.tp_init ||
        cls->tp_alloc != PyType_GenericAlloc || cls->tp_dictoffset != 0) {
        return Standard{};
    }
    QUELT_TRY(module_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__module__", "fractions"));
    if (!*module_ok) return Standard{};
    QUELT_TRY(name_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__qualname__", "Fraction"));
    if (!*name_ok) return Standard{};
    QUELT_TRY(fn, the_modules_new(cls));
    if (!fn->get()) return Standard{};
    QUELT_TRY(bases_ok, bases_leave_new_to_object(cls));
    if (!*bases_ok) return Standard{};
    QUELT_TRY(num, own_slot_offset(cls, "_numerator"));
    QUELT_TRY(den, own_slot_offset(cls, "_denominator"));
    if (*num == 0 || *den == 0 || *num == *den) return Standard{};
    return Standard{std::move(*fn), *num, *den};
}

// The first judgement: a class that is not the standard one now, or whose
// __new__ runs code from elsewhere, is called from then on.  The metaclass
// and the function's code are compared on every use (fills).
Result<const SlotRoute*> decide(PyTypeObject* cls) {
    const unsigned int tag = assigned_tag(cls);
    if (!tag) return &kConstructorRoute;
    QUELT_TRY(standard, standard_class(cls));
    if (!standard->fn.get()) return &kConstructorRoute;
    // A new reference from the function itself: another thread may be replacing the code.
    Ref code(PyObject_GetAttrString(standard->fn.get(), "__code__"));
    if (!code.get()) {
        QUELT_CHECK(discard_current());
        return &kConstructorRoute;
    }
    QUELT_TRY(code_ok, code_is_the_modules(standard->fn.get(), code.get()));
    if (!*code_ok) return &kConstructorRoute;
    QUELT_TRY(ints, shared_ints());
    return new SlotRoute{cls, standard->num, standard->den, standard->fn.release(), code.release(),
                         &PyTuple_GET_ITEM(*ints, 0), kFilled | tag};
}

// The class has changed since the route's verdict: judges it again, and says
// whether it is the standard class once more, with the same slots and the
// same function (whose code every use compares).
Result<bool> judge_again(const SlotRoute& r) {
    const unsigned int tag = assigned_tag(r.cls);
    if (!tag) return false;
    QUELT_TRY(standard, standard_class(r.cls));
    const bool same = standard->fn.get() == r.fn && standard->num == r.num_offset && standard->den == r.den_offset;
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
            fill = *again && runs_as_judged(*route);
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

// fractions.Fraction(n, d) runs Python code (argument checks, a gcd) that costs
// about a microsecond.  The engine's fraction is already reduced with a
// positive denominator, so for the standard library's class the constructor
// would only store the two ints in its slots `_numerator` and `_denominator`
// of a fresh `object.__new__(Fraction)`.  When the class is recognisably that
// one, do exactly that; otherwise call the class.
#include "fraction_out.hpp"

#include <atomic>

#include "convert_date.hpp"
#include "frame.hpp"
#include "once.hpp"

namespace quelt::py {

namespace {

// 0 unknown, 1 slots usable, 2 use the constructor.  Every thread that finds
// it unknown computes the same answer from the same immutable class, so the
// race is benign; the offsets are published before the state.
std::atomic<int> fast_state{0};
std::atomic<Py_ssize_t> num_offset{0};
std::atomic<Py_ssize_t> den_offset{0};

// Every failure below only means "use the constructor", unless it must propagate.

// The offset of a writable object slot `name` that `cls` itself declares; 0 if none.
Result<Py_ssize_t> own_slot_offset(PyTypeObject* cls, const char* name) {
    PyObject* dict = PyType_GetDict(cls);
    if (!dict) {
        QUELT_TRY(dropped, discard_current());
        return 0;
    }
    PyObject* d = nullptr;
    const int found = PyDict_GetItemStringRef(dict, name, &d);
    Py_DECREF(dict);
    if (found < 0) {
        QUELT_TRY(dropped, discard_current());
    }
    if (found <= 0) return 0;
    Py_ssize_t offset = 0;
    if (Py_IS_TYPE(d, &PyMemberDescr_Type)) {
        auto* md = reinterpret_cast<PyMemberDescrObject*>(d);
        const PyMemberDef* m = md->d_member;
        if (md->d_common.d_type == cls && m->type == Py_T_OBJECT_EX && !(m->flags & Py_READONLY) && m->offset > 0) {
            offset = m->offset;
        }
    }
    Py_DECREF(d);
    return offset;
}

Result<bool> attr_is(PyObject* obj, const char* attr, const char* expected) {
    PyObject* v = PyObject_GetAttrString(obj, attr);
    if (!v) {
        QUELT_TRY(dropped, discard_current());
        return false;
    }
    const bool ok = PyUnicode_Check(v) && PyUnicode_EqualToUTF8(v, expected);
    Py_DECREF(v);
    return ok;
}

Result<int> decide(PyTypeObject* cls) {
    // The stdlib class: fractions.Fraction, a pure-Python class with
    // __slots__ = ('_numerator', '_denominator') and no __init__ of its own.
    if (!(cls->tp_flags & Py_TPFLAGS_HEAPTYPE) || cls->tp_init != PyBaseObject_Type.tp_init ||
        cls->tp_alloc != PyType_GenericAlloc || cls->tp_dictoffset != 0) {
        return 2;
    }
    QUELT_TRY(module_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__module__", "fractions"));
    if (!*module_ok) return 2;
    QUELT_TRY(name_ok, attr_is(reinterpret_cast<PyObject*>(cls), "__qualname__", "Fraction"));
    if (!*name_ok) return 2;
    QUELT_TRY(num, own_slot_offset(cls, "_numerator"));
    QUELT_TRY(den, own_slot_offset(cls, "_denominator"));
    const Py_ssize_t n = *num;
    const Py_ssize_t d = *den;
    if (n == 0 || d == 0 || n == d) return 2;
    num_offset.store(n, std::memory_order_relaxed);
    den_offset.store(d, std::memory_order_relaxed);
    return 1;
}

// The ints 0 .. kSharedInts - 1, made once: year fractions keep meeting the
// same small numerators and the denominators 360, 365 and 366, and an int is
// immutable, so sharing one is as good as making it again.
constexpr std::uint64_t kSharedInts = 1024;
OnceObject shared_ints_cell;

Result<PyObject*> shared_ints() {
    return shared_ints_cell.get([]() -> PyObject* {
        PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(kSharedInts));
        if (!t) return nullptr;
        for (std::uint64_t i = 0; i < kSharedInts; ++i) {
            PyObject* v = PyLong_FromUnsignedLongLong(i);
            if (!v) {
                Py_DECREF(t);
                return nullptr;
            }
            PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), v);
        }
        return t;
    });
}

// A new reference to an int of magnitude `mag`, negated when `negative`.
Result<PyObject*> int_object(std::uint64_t mag, bool negative) {
    if (mag < kSharedInts && !negative) {
        auto t = shared_ints();
        if (!t) return err(std::move(t.error()));
        return new_ref(PyTuple_GET_ITEM(*t, static_cast<Py_ssize_t>(mag)));
    }
    PyObject* v = negative ? PyLong_FromLongLong(static_cast<long long>(0 - mag)) : PyLong_FromUnsignedLongLong(mag);
    if (!v) return fetched();
    return v;
}

Result<PyObject*> ints(Fraction f, PyObject*& num) {
    const std::int64_t n = f.numerator();
    auto a = int_object(n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n), n < 0);
    if (!a) return err(std::move(a.error()));
    auto b = int_object(f.denominator(), false);
    if (!b) {
        Py_DECREF(*a);
        return err(std::move(b.error()));
    }
    num = *a;
    return *b;
}

}  // namespace

Result<PyObject*> fraction_object_slow(Fraction f) {
    auto cls = fraction_class();
    if (!cls) return err(std::move(cls.error()));
    return make_fraction(f.numerator(), f.denominator(), *cls);
}

Result<PyObject*> fraction_object(Fraction f) {
    auto cls_obj = fraction_class();
    if (!cls_obj) return err(std::move(cls_obj.error()));
    auto* cls = reinterpret_cast<PyTypeObject*>(*cls_obj);
    int state = fast_state.load(std::memory_order_acquire);
    if (state == 0) [[unlikely]] {
        QUELT_TRY(decided, decide(cls));
        state = *decided;
        fast_state.store(state, std::memory_order_release);
    }
    if (state != 1) return make_fraction(f.numerator(), f.denominator(), *cls_obj);

    PyObject* num = nullptr;
    auto den = ints(f, num);
    if (!den) return err(std::move(den.error()));
    // What object.__new__(Fraction) does.
    PyObject* o = cls->tp_alloc(cls, 0);
    if (!o) {
        Py_DECREF(num);
        Py_DECREF(*den);
        return fetched();
    }
    // The object is not shared yet: plain stores into its (empty) slots.
    auto* base = reinterpret_cast<char*>(o);
    *reinterpret_cast<PyObject**>(base + num_offset.load(std::memory_order_relaxed)) = num;
    *reinterpret_cast<PyObject**>(base + den_offset.load(std::memory_order_relaxed)) = *den;
    return o;
}

}  // namespace quelt::py

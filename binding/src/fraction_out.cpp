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

Result<PyObject*> ints(Fraction f, PyObject*& num) {
    num = PyLong_FromLongLong(f.numerator());
    if (!num) return fetched();
    PyObject* den = PyLong_FromUnsignedLongLong(f.denominator());
    if (!den) {
        Py_CLEAR(num);
        return fetched();
    }
    return den;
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

// How every class of the module is made: a heap type built once from a spec,
// instances that hold one engine value, the instance test, and object wrapping.
#pragma once

#include <Python.h>

#include <new>
#include <string>
#include <utility>

#include "convert.hpp"
#include "error.hpp"
#include "frame.hpp"
#include "once.hpp"

namespace quelt::py {

// One class of the module.  `populate` adds the class attributes to the fresh
// type (it is handed the type directly: it must not ask type_object for it).
struct ClassDef {
    const char* name;          // "Calendar"
    PyType_Spec* spec;         // tp_name "quelt.Calendar"
    int (*populate)(PyTypeObject* type) = nullptr;  // 0, or -1 with an exception set
    OnceClass cell{};
};

// The class's type object, created on first use.
Result<PyTypeObject*> type_object(ClassDef& def);

// An instance: the engine value, and whether it was ever constructed.  A
// zero-filled instance (Python code can swap a class's __new__) holds no value
// and is refused on every access.
template <class T>
struct Instance {
    PyObject_HEAD
    bool constructed;
    alignas(T) unsigned char storage[sizeof(T)];

    T& value() { return *std::launder(reinterpret_cast<T*>(storage)); }
};

Error unconstructed_error(PyObject* obj);

// The value of an object already known to be of the class (methods' self).
template <class T>
Result<const T*> self_value(PyObject* self) {
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    if (!inst->constructed) [[unlikely]] return err(unconstructed_error(self));
    return &inst->value();
}

// The value of self when it was constructed, else nullptr (no error): for a
// method's fast path, which leaves every refusal to its general path.
template <class T>
const T* constructed_value(PyObject* self) {
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    return inst->constructed ? &inst->value() : nullptr;
}

// The class cells read with peek() below are never empty inside a call: the
// module's execution makes every class before any call can come, and the frame
// refuses every call once the cells are released (run, frame.hpp).

// A fast path's read of an argument: obj's value when obj is a constructed
// instance of the class (no class can be subclassed, so the type is exact),
// else nullptr with no error, leaving the judgement to the general path.
template <class T>
const T* exact_value(const ClassDef& def, PyObject* obj) {
    PyObject* tp = def.cell.peek();
    if (!tp || !Py_IS_TYPE(obj, reinterpret_cast<PyTypeObject*>(tp))) return nullptr;
    return constructed_value<T>(obj);
}

// The instance test: obj's value if obj is of the class, else the TypeError.
template <class T>
Result<const T*> downcast(ClassDef& def, PyObject* obj) {
    QUELT_TRY(tp, type_object(def));
    if (!PyObject_TypeCheck(obj, *tp)) return err(not_instance(obj, def.name));
    return self_value<T>(obj);
}

// nullptr when obj is not of the class (no error); for NotImplemented answers.
template <class T>
Result<const T*> try_downcast(ClassDef& def, PyObject* obj) {
    PyObject* tp = def.cell.peek();
    if (!tp || !PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(tp))) return static_cast<const T*>(nullptr);
    return self_value<T>(obj);
}

// A new instance of `type` holding `value`.  One of a class the collector
// knows (see kHoldsOwnInstances) is made untracked, as it holds nothing the
// collector need visit: it costs what any other instance does, and only the
// instances its class's dict holds are tracked (member_of_class).
template <class T>
Result<PyObject*> new_object_of(PyTypeObject* type, T&& value) {
    using V = std::remove_cvref_t<T>;
    PyObject* o = PyType_IS_GC(type) ? PyObject_GC_New(PyObject, type) : type->tp_alloc(type, 0);
    if (!o) return fetched();
    auto* inst = reinterpret_cast<Instance<V>*>(o);
    new (inst->storage) V(std::forward<T>(value));
    inst->constructed = true;
    return o;
}

template <class T>
Result<PyObject*> new_object(ClassDef& def, T&& value) {
    QUELT_TRY(tp, type_object(def));
    return new_object_of(*tp, std::forward<T>(value));
}

template <class T>
void dealloc(PyObject* self) {
    auto* inst = reinterpret_cast<Instance<T>*>(self);
    PyTypeObject* tp = Py_TYPE(self);
    if (PyType_IS_GC(tp)) PyObject_GC_UnTrack(self);
    if (inst->constructed) {
        inst->value().~T();
        inst->constructed = false;
    }
    tp->tp_free(self);
    Py_DECREF(tp);
}

// A method table's function pointer, whatever the entry point's own signature.
template <class F>
PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Every method and module function takes the frame's vectorcall form.
inline constexpr int kFast = METH_FASTCALL | METH_KEYWORDS;
inline constexpr int kStatic = kFast | METH_STATIC;

// == and != between two objects of the same class, by `Eq` on their values;
// any other operator or operand is NotImplemented.
template <class T>
bool same_value(const T& x, const T& y) {
    return x == y;
}

template <class T, bool (*Eq)(const T&, const T&) = same_value<T>>
Result<PyObject*> eq_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !Py_IS_TYPE(b, Py_TYPE(a))) return not_implemented();
    QUELT_TRY(x, self_value<T>(a));
    QUELT_TRY(y, self_value<T>(b));
    return py_bool(Eq(**x, **y) == (op == Py_EQ));
}

// Flags shared by every class: not subclassable, no dict, no weakrefs, no GC.
inline constexpr unsigned int kClassFlags = Py_TPFLAGS_DEFAULT;
inline constexpr unsigned int kNoConstructorFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION;

// A class whose dict holds its own instances (an enumeration's members,
// Period.ZERO) adds the collector's flag and visit_type as its traverse slot,
// and has those instances tracked (member_of_class): each holds its class,
// and one the collector could not see would make that cycle one it never
// frees.  Every other class stays out of the collector, its instances
// holding nothing it need visit.
inline constexpr unsigned int kHoldsOwnInstances = Py_TPFLAGS_HAVE_GC;
int visit_type(PyObject* self, visitproc visit, void* arg);

// A new instance of `type` holding `value`, tracked by the collector: one
// its class's dict is to hold.
template <class T>
Result<PyObject*> member_of_class(PyTypeObject* type, T&& value) {
    QUELT_TRY(o, new_object_of(type, std::forward<T>(value)));
    PyObject_GC_Track(*o);
    return o;
}

}  // namespace quelt::py

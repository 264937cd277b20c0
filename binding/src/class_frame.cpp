#include "class_frame.hpp"

#include "ref.hpp"

namespace quelt::py {

namespace {

OnceObject pickling_module;

// Each static method of the fresh type stored as its bare function.  A
// builtin function is no descriptor, so the interpreter's specialised lookup
// of a class attribute hands it out directly, where a staticmethod wrapper is
// resolved again on every `Period.months(3)`.  The attribute is the same
// function object either way.
int unwrap_static_methods(PyTypeObject* type, const PyType_Spec* spec) {
    for (const PyType_Slot* slot = spec->slots; slot->slot != 0; ++slot) {
        if (slot->slot != Py_tp_methods) continue;
        for (auto* m = static_cast<const PyMethodDef*>(slot->pfunc); m->ml_name; ++m) {
            if (!(m->ml_flags & METH_STATIC)) continue;
            Ref fn(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), m->ml_name));
            if (!fn.get() || PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), m->ml_name, fn.get()) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

// Whether `value` is an instance of `type`, or a tuple holding one at any depth.
bool holds_instance(PyObject* value, PyTypeObject* type) {
    if (Py_IS_TYPE(value, type)) return true;
    if (!PyTuple_CheckExact(value)) return false;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(value); ++i) {
        if (holds_instance(PyTuple_GET_ITEM(value, i), type)) return true;
    }
    return false;
}

// Removes the attributes of `type` that hold its own instances; a failure
// leaves the rest in place (the class then stays, as it would have).
void forget_own_instances(PyTypeObject* type) {
    const Ref dict(PyType_GetDict(type));
    if (!dict.get()) return;
    const Ref keys(PyList_New(0));
    if (!keys.get()) return;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(dict.get(), &pos, &key, &value)) {
        if (holds_instance(value, type) && PyList_Append(keys.get(), key) < 0) return;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.get()); ++i) {
        if (PyDict_DelItem(dict.get(), PyList_GET_ITEM(keys.get(), i)) < 0) return;
    }
    PyType_Modified(type);
}

}  // namespace

void drop_class(PyObject* type) noexcept {
    // Runs while the interpreter ends, maybe with an exception pending; it is set again after.
    PyObject* pending = PyErr_GetRaisedException();
    forget_own_instances(reinterpret_cast<PyTypeObject*>(type));
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
    drop_class_reference(type);
}

Error unconstructed_error(PyObject* obj) {
    auto name = type_name_of(obj);
    if (!name) return std::move(name.error());
    return Error::type("this " + *name + " object was not made by quelt and holds no value");
}

Result<PyTypeObject*> type_object(ClassDef& def) {
    if (PyObject* t = def.cell.peek()) [[likely]] return reinterpret_cast<PyTypeObject*>(t);
    QUELT_TRY(r, def.cell.get([&]() -> PyObject* {
        Ref type(PyType_FromSpec(def.spec));
        auto* t = reinterpret_cast<PyTypeObject*>(type.get());
        if (t && (unwrap_static_methods(t, def.spec) < 0 || (def.populate && def.populate(t) < 0))) {
            type = Ref();
            Error e = Error::runtime(std::string("An error occurred while initializing `") + def.name + ".__dict__`")
                          .with_cause(Error::fetch());
            std::move(e).raise();
        }
        if (!type.get()) {
            Error e = Error::runtime(std::string("An error occurred while initializing class ") + def.name)
                          .with_cause(Error::fetch());
            std::move(e).raise();
        }
        return type.release();
    }));
    return reinterpret_cast<PyTypeObject*>(*r);
}

Result<PyObject*> rebuild_callable(const char* name) {
    QUELT_TRY(mod, pickling_module.get_unlocked([]() -> PyObject* {
        Ref pkg(PyImport_ImportModule("quelt"));
        if (!pkg.get()) return nullptr;
        Ref m(PyObject_GetAttrString(pkg.get(), "_quelt"));
        if (m.get() && !PyModule_Check(m.get())) {
            not_instance(m.get(), "module").raise();
            return nullptr;
        }
        return m.release();
    }));
    return checked(PyObject_GetAttrString(*mod, name));
}

}  // namespace quelt::py

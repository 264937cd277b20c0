#include "class_frame.hpp"

#include "ref.hpp"

namespace quelt::py {

namespace {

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

}  // namespace

int visit_type(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    return 0;
}

Error unconstructed_error(PyObject* obj) {
    auto name = type_name_of(obj);
    if (!name) return std::move(name.error());
    return Error::type("this " + *name + " object was not made by quelt and holds no value");
}

Result<PyTypeObject*> type_object(ClassDef& def) {
    if (PyObject* t = def.cell.peek()) [[likely]] return reinterpret_cast<PyTypeObject*>(t);
    QUELT_TRY(r, def.cell.get([&]() -> Ref {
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
        return type;
    }));
    return reinterpret_cast<PyTypeObject*>(*r);
}

}  // namespace quelt::py

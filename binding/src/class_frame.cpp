#include "class_frame.hpp"

#include "ref.hpp"

namespace quelt::py {

namespace {

// The first module this lifetime executed, for __reduce__ results as the interpreter ends.
OnceObject home_module_cell;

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

int note_home_module(PyObject* module) {
    auto home = home_module_cell.get([&] { return Py_NewRef(module); });
    if (home) return 0;
    std::move(home.error()).raise();
    return -1;
}

namespace {

// The one name pickle writes for quelt's functions, and so the one it looks up.
constexpr const char kPickledModule[] = "quelt._quelt";
OnceObject pickled_module_name_cell;

// The refusal of a module (or anything else) that holds no function quelt made.
Result<PyObject*> not_quelts(const std::string& what) {
    const Ref name(PyUnicode_FromString(kPickledModule));
    if (!name.get()) return fetched();
    const std::string message = what + ": quelt's objects pickle through the functions of its own module " +
                                kPickledModule + ", which are not there";
    const Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text.get()) return fetched();
    PyErr_SetImportError(text.get(), name.get(), nullptr);
    return fetched();
}

}  // namespace

Result<PyObject*> rebuild_callable(const PyMethodDef& def) {
    // Pickle writes the function's module as quelt._quelt and checks that the
    // module sys.modules now holds under that name has this very object, so
    // it is read from there on every call: a quelt._quelt removed and
    // imported again is a new module with functions of its own.  Missing
    // (or None), it is imported, as pickle would, unless the interpreter is
    // ending and has emptied sys.modules: copy can still call the function of
    // the first module this lifetime executed.  What is found must be the
    // function that quelt's module definition made for that module, never
    // whatever else a module there may hold.
    QUELT_TRY(key, pickled_module_name_cell.get([] { return PyUnicode_InternFromString(kPickledModule); }));
    PyObject* found = nullptr;
    if (PyMapping_GetOptionalItem(PyImport_GetModuleDict(), *key, &found) < 0) return fetched();
    Ref mod(found);
    if (!mod.get() || mod.get() == Py_None) {
        if (Py_IsFinalizing()) {
            PyObject* home = home_module_cell.peek();
            if (!home) return err(finalised_error());
            mod = Ref(Py_NewRef(home));
        } else {
            mod = Ref(PyImport_Import(*key));
            if (!mod.get()) return fetched();
        }
    }
    if (!PyModule_Check(mod.get())) {
        auto type = type_name_of(mod.get());
        if (!type) return err(std::move(type.error()));
        return not_quelts(std::string("sys.modules['") + kPickledModule + "'] is a " + *type + ", not a module");
    }
    PyObject* fn = nullptr;
    if (PyObject_GetOptionalAttrString(mod.get(), def.ml_name, &fn) < 0) return fetched();
    Ref f(fn);
    if (!f.get() || !PyCFunction_Check(f.get()) || PyCFunction_GET_FUNCTION(f.get()) != def.ml_meth ||
        PyCFunction_GET_SELF(f.get()) != mod.get()) {
        return not_quelts(std::string("sys.modules['") + kPickledModule + "'] has no " + def.ml_name + " made by quelt");
    }
    return f.release();
}

}  // namespace quelt::py

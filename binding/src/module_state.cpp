#include "module_state.hpp"

#include <string>

#include "convert.hpp"
#include "frame.hpp"
#include "once.hpp"
#include "ref.hpp"

namespace quelt::py {

namespace {

ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// The one name pickle writes for quelt's functions, and so the one it looks up.
constexpr const char kPickledModule[] = "quelt._quelt";
OnceObject pickled_module_name_cell;

// The first module this lifetime executed, for __reduce__ results as the interpreter ends.
OnceObject home_module_cell;

// The refusal of whatever sys.modules holds under `name` (kPickledModule) in the place of quelt's module.
Result<PyObject*> not_quelts(PyObject* name, const std::string& what) {
    const std::string message = std::string("sys.modules['") + kPickledModule + "'] " + what +
                                ": quelt's objects pickle through the functions of its own module " +
                                kPickledModule + ", which are not there";
    const Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (!text.get()) return fetched();
    PyErr_SetImportError(text.get(), name, nullptr);
    return fetched();
}

}  // namespace

int traverse_module_state(PyObject* module, visitproc visit, void* arg) {
    if (ModuleState* s = state_of(module)) {
        for (const auto& e : s->entries) Py_VISIT(e.fn);
    }
    return 0;
}

int clear_module_state(PyObject* module) {
    if (ModuleState* s = state_of(module)) {
        for (auto& e : s->entries) Py_CLEAR(e.fn);
    }
    return 0;
}

void free_module_state(void* module) { clear_module_state(static_cast<PyObject*>(module)); }

int keep_module_function(PyObject* module, const PyMethodDef& def, PyObject* fn) {
    ModuleState* s = state_of(module);
    if (!s) {
        raise_internal_failure("quelt's module has no state");
        return -1;
    }
    for (auto& e : s->entries) {
        if (!e.fn) {
            e = {&def, Py_NewRef(fn)};
            return 0;
        }
    }
    raise_internal_failure(std::string("quelt's module has no room left for its function ") + def.ml_name);
    return -1;
}

int note_home_module(PyObject* module) {
    auto home = home_module_cell.get([&] { return Ref(Py_NewRef(module)); });
    if (home) return 0;
    std::move(home.error()).raise();
    return -1;
}

Result<PyObject*> rebuild_callable(const PyMethodDef& def) {
    // Pickle writes the function's module as quelt._quelt and checks that the
    // module sys.modules now holds under that name has this very object, so
    // it is read from there on every call: a quelt._quelt removed and
    // imported again is a new module with functions of its own.  Missing
    // (or None), it is imported, as pickle would, unless the interpreter is
    // ending and has emptied sys.modules: copy can still call the function of
    // the first module this lifetime executed.  The function is the one that
    // module's execution made, never an attribute read by name.
    QUELT_TRY(key, pickled_module_name_cell.get([] { return Ref(PyUnicode_InternFromString(kPickledModule)); }));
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
        return not_quelts(*key, "is a " + *type + ", not a module");
    }
    if (PyModule_GetDef(mod.get()) != &module_def) return not_quelts(*key, "is a module that quelt did not make");
    if (ModuleState* s = state_of(mod.get())) {
        for (const auto& e : s->entries) {
            if (e.def == &def && e.fn) return Py_NewRef(e.fn);
        }
    }
    return not_quelts(*key, std::string("has no ") + def.ml_name + " (its execution did not finish)");
}

}  // namespace quelt::py

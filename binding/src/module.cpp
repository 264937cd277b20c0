// Module start-up: PyInit__quelt returns the definition; the execution step
// fills the module in a fixed order, appending each name to __all__.
#include <Python.h>

#include <iterator>
#include <string>

#include "class_frame.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "once.hpp"
#include "ref.hpp"
#include "registry.hpp"

namespace quelt::py {

namespace {

// The module's __all__, created empty if missing; nullptr with an exception set on failure.
Ref all_of(PyObject* module) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(module, "__all__", &found) < 0 || found) return Ref(found);
    Ref fresh(PyList_New(0));
    if (fresh.get() && PyObject_SetAttrString(module, "__all__", fresh.get()) < 0) return Ref();
    return fresh;
}

// Appends `name` to __all__ (creating it if missing), then sets the attribute.
int add(PyObject* module, const char* name, PyObject* value) {
    const Ref all = all_of(module);
    if (!all.get()) return -1;
    if (!PyList_Check(all.get())) {
        not_instance(all.get(), "list").raise();
        return -1;
    }
    const Ref s(PyUnicode_FromString(name));
    if (!s.get() || PyList_Append(all.get(), s.get()) < 0) {
        if (auto d = discard_current(); !d) {
            std::move(d.error()).raise();
            return -1;
        }
        raise_internal_failure(std::string("could not append __name__ to __all__: ") + name);
        return -1;
    }
    return PyObject_SetAttrString(module, name, value);
}

int add_class(PyObject* module, ClassDef& def) {
    auto t = type_object(def);
    if (!t) {
        std::move(t.error()).raise();
        return -1;
    }
    return add(module, def.name, reinterpret_cast<PyObject*>(*t));
}

int add_function(PyObject* module, PyMethodDef& def) {
    const Ref modname(PyModule_GetNameObject(module));
    if (!modname.get()) return -1;
    const Ref fn(PyCMethod_New(&def, module, modname.get(), nullptr));
    if (!fn.get() || keep_module_function(module, def, fn.get()) < 0) return -1;
    const Ref name(PyObject_GetAttrString(fn.get(), "__name__"));
    if (!name.get()) return -1;
    if (!PyUnicode_Check(name.get())) {
        not_instance(name.get(), "str").raise();
        return -1;
    }
    const char* n = PyUnicode_AsUTF8(name.get());
    return n ? add(module, n, fn.get()) : -1;
}

int exec_module(PyObject* module) {
    if (!PyModule_Check(module)) {
        not_instance(module, "module").raise();
        return -1;
    }
    // The classes and cached objects are the process's, made for the main
    // interpreter.  An interpreter that skips the check of the slots below
    // (a legacy subinterpreter) would otherwise fill them with objects that
    // die with it, or share the main interpreter's across interpreters.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError,
                        "quelt can be loaded only in the main interpreter: its classes and cached objects are "
                        "shared by the whole process");
        return -1;
    }
    // Before anything fills a process-wide cell: the cells must be reset when this interpreter ends.
    if (reset_at_finalisation(module) < 0) return -1;
    const Ref doc(PyUnicode_FromString("The compiled half of quelt; import `quelt` instead."));
    if (!doc.get() || add(module, "__doc__", doc.get()) < 0) return -1;
    const Ref version(PyUnicode_FromString(QUELT_VERSION));  // pyproject.toml's, set by the build
    if (!version.get() || add(module, "__version__", version.get()) < 0) return -1;
    auto qe = quelt_error_class();
    if (!qe) {
        std::move(qe.error()).raise();
        return -1;
    }
    if (add(module, "QueltError", *qe) < 0) return -1;

    ClassDef* classes[] = {
        &calendar_class,  &daycount_class,           &period_class,
        &rule_class,      &generation_class,         &schedule_class,
        &business_day_convention_class, &date_generation_rule_class, &easter_method_class,
        &frequency_class, &weekday_class,            &weekend_shift_class,
    };
    for (ClassDef* c : classes) {
        if (add_class(module, *c) < 0) return -1;
    }
    PyMethodDef* functions[] = {
        &easter_monday_def,    &easter_sunday_def,  &builtin_def,
        &rebuild_calendar_def, &rebuild_daycount_def, &rebuild_period_def,
        &rebuild_rule_def,     &rebuild_generation_def, &rebuild_schedule_def,
    };
    static_assert(std::size(functions) <= std::size(ModuleState{}.entries),
                  "the module's state keeps every function it has");
    for (PyMethodDef* f : functions) {
        if (add_function(module, *f) < 0) return -1;
    }
    // Last: a module whose execution failed is never the one __reduce__ falls back to.
    return note_home_module(module);
}

int exec_entry(PyObject* module) {
    return run<int>([&]() -> Result<int> {
        if (exec_module(module) < 0) return fetched();
        return 0;
    });
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_entry)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // Classes and cached objects are process-wide: refuse subinterpreters with their own GIL
    // instead of sharing objects across interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

}  // namespace

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quelt", "", sizeof(ModuleState), nullptr, slots,
    traverse_module_state, clear_module_state, free_module_state,
};

}  // namespace quelt::py

PyMODINIT_FUNC PyInit__quelt(void) { return PyModuleDef_Init(&quelt::py::module_def); }

// Module start-up: PyInit__quelt returns the definition; the execution step
// fills the module in a fixed order, appending each name to __all__.
#include <Python.h>

#include <string>

#include "class_frame.hpp"
#include "frame.hpp"
#include "registry.hpp"

namespace quelt::py {

namespace {

// Appends `name` to __all__ (creating it if missing), then sets the attribute.
int add(PyObject* module, const char* name, PyObject* value) {
    PyObject* all = nullptr;
    if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return -1;
    if (!all) {
        all = PyList_New(0);
        if (!all) return -1;
        if (PyObject_SetAttrString(module, "__all__", all) < 0) {
            Py_DECREF(all);
            return -1;
        }
    } else if (!PyList_Check(all)) {
        Error e = not_instance(all, "list");
        Py_DECREF(all);
        std::move(e).raise();
        return -1;
    }
    PyObject* s = PyUnicode_FromString(name);
    const int appended = s ? PyList_Append(all, s) : -1;
    Py_XDECREF(s);
    Py_DECREF(all);
    if (appended < 0) {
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
    PyObject* modname = PyModule_GetNameObject(module);
    if (!modname) return -1;
    PyObject* fn = PyCMethod_New(&def, module, modname, nullptr);
    Py_DECREF(modname);
    if (!fn) return -1;
    PyObject* name = PyObject_GetAttrString(fn, "__name__");
    int rc = -1;
    if (name && !PyUnicode_Check(name)) {
        not_instance(name, "str").raise();
    } else if (name) {
        const char* n = PyUnicode_AsUTF8(name);
        if (n) rc = add(module, n, fn);
    }
    Py_XDECREF(name);
    Py_DECREF(fn);
    return rc;
}

int exec_module(PyObject* module) {
    if (!PyModule_Check(module)) {
        not_instance(module, "module").raise();
        return -1;
    }
    PyObject* doc = PyUnicode_FromString("The compiled half of quelt; import `quelt` instead.");
    if (!doc) return -1;
    int rc = add(module, "__doc__", doc);
    Py_DECREF(doc);
    if (rc < 0) return -1;
    PyObject* version = PyUnicode_FromString(QUELT_VERSION);  // pyproject.toml's, set by the build
    if (!version) return -1;
    rc = add(module, "__version__", version);
    Py_DECREF(version);
    if (rc < 0) return -1;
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
    for (PyMethodDef* f : functions) {
        if (add_function(module, *f) < 0) return -1;
    }
    return 0;
}

int exec_entry(PyObject* module) noexcept {
    try {
        return exec_module(module);
    } catch (...) {
        raise_current_exception();
        return -1;
    }
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_entry)},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    // Classes and cached objects are process-wide: refuse subinterpreters with their own GIL
    // instead of sharing objects across interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "_quelt", "", 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace quelt::py

PyMODINIT_FUNC PyInit__quelt(void) { return PyModuleDef_Init(&quelt::py::module_def); }

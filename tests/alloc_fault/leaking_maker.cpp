// A module with one once-made object whose maker leaks as a maintainer's slip
// would: it takes a new reference into a bare pointer, then allocates, and a
// failure there loses the reference.  The allocation-failure sweep must see
// it (test_alloc_fault.py); quelt's own makers hold each reference in a Ref
// from the start.
#include <Python.h>

#include <new>
#include <string>

#include "once.hpp"

namespace {

quelt::py::OnceObject made_cell;

PyObject* first_use(PyObject*, PyObject*) {
    try {
        auto r = made_cell.get([] {
            PyObject* text = PyUnicode_FromString("made before the allocation that fails");
            const std::string padding(64, '.');  // may throw, with `text` held by no one
            PyObject* out = text ? PyUnicode_FromFormat("%U%s", text, padding.c_str()) : nullptr;
            Py_XDECREF(text);
            return quelt::py::Ref(out);
        });
        if (!r) {
            std::move(r.error()).raise();
            return nullptr;
        }
        return Py_NewRef(*r);
    } catch (const std::bad_alloc&) {
        return PyErr_NoMemory();
    }
}

PyMethodDef methods[] = {{"first_use", first_use, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
PyModuleDef module = {PyModuleDef_HEAD_INIT, "leaking_maker", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_leaking_maker(void) { return PyModule_Create(&module); }

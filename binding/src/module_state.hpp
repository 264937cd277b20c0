// What each module of quelt's keeps of its own: the functions its execution
// made, which a __reduce__ hands pickle, and the module that pickle names.
#pragma once

#include <Python.h>

#include "error.hpp"

namespace quelt::py {

// The module's definition (module.cpp); a module is quelt's when it was made from it.
extern PyModuleDef module_def;

// The functions of one module, each with the definition it was made from:
// zero-filled by the interpreter as it makes the module, filled by its
// execution (module.cpp checks that its list of functions fits).
struct ModuleState {
    struct Entry {
        const PyMethodDef* def;
        PyObject* fn;  // a strong reference
    };
    Entry entries[16];
};

// The state's slots for the module's definition.
int traverse_module_state(PyObject* module, visitproc visit, void* arg);
int clear_module_state(PyObject* module);
void free_module_state(void* module);

// Keeps fn, the function the execution made from def for module: 0, or -1
// with an exception set.
int keep_module_function(PyObject* module, const PyMethodDef& def, PyObject* fn);

// Notes the module the execution step fills, the first of this lifetime
// being the one __reduce__ falls back to: 0, or -1 with an exception set.
int note_home_module(PyObject* module);

// The module function `def` made for quelt._quelt, for __reduce__ results.
Result<PyObject*> rebuild_callable(const PyMethodDef& def);

}  // namespace quelt::py

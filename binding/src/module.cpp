#include <Python.h>

static PyModuleDef quelt_module = {PyModuleDef_HEAD_INIT, "_quelt", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr};

PyMODINIT_FUNC PyInit__quelt(void) { return PyModuleDef_Init(&quelt_module); }

// A module built only into the sanitizer builds, with one deliberate fault per
// sanitizer.  The sanitizer modes call each once in a child process and expect
// a report, so a mode that silently instruments nothing fails instead of passing.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <climits>
#include <cstdlib>
#include <thread>

namespace {

// Reads one byte past a heap block: AddressSanitizer reports heap-buffer-overflow.
// UBSan's object-size check would catch it first, so it is off here.
[[gnu::no_sanitize_undefined]] PyObject* heap_overflow(PyObject*, PyObject*) {
    char* block = new char[16];
    volatile char* p = block;
    int past = p[16];
    delete[] block;
    return PyLong_FromLong(past);
}

// Adds one to INT_MAX: UndefinedBehaviorSanitizer reports a signed integer overflow.
PyObject* signed_overflow(PyObject*, PyObject*) {
    volatile int big = INT_MAX;
    int sum = big + 1;
    return PyLong_FromLong(sum);
}

// Drops the only pointers to a few heap blocks: LeakSanitizer reports them at
// exit.  Several, because a stale copy of the last pointer may stay on the stack.
[[gnu::noinline]] void lose_block() {
    void* volatile block = std::malloc(48);
    static_cast<char*>(block)[0] = 1;
}
PyObject* leak(PyObject*, PyObject*) {
    for (int i = 0; i < 8; ++i) lose_block();
    Py_RETURN_NONE;
}

// Two threads increment one plain int: ThreadSanitizer reports a data race.
int shared_counter;
PyObject* data_race(PyObject*, PyObject*) {
    auto bump = [] { for (int i = 0; i < 1000; ++i) shared_counter = shared_counter + 1; };
    std::thread a(bump), b(bump);
    a.join();
    b.join();
    return PyLong_FromLong(shared_counter);
}

PyMethodDef methods[] = {
    {"heap_overflow", heap_overflow, METH_NOARGS, nullptr},
    {"signed_overflow", signed_overflow, METH_NOARGS, nullptr},
    {"leak", leak, METH_NOARGS, nullptr},
    {"data_race", data_race, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef_Slot slots[] = {
#if PY_VERSION_HEX >= 0x030D0000
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef module = {
    PyModuleDef_HEAD_INIT, "_quelt_sanitizer_selftest", nullptr, 0, methods, slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__quelt_sanitizer_selftest() { return PyModuleDef_Init(&module); }

// The floors every Python-level timing in bench/ is measured against: what a
// C extension method costs when it does no work, when it takes a date in and
// hands a new one out through the datetime C API, when it builds a list of
// consecutive dates, when it hands out a new object of a slotted class
// (a fractions.Fraction) without running any of its Python code, and when it
// reads an int and hands out a new small object of its own class holding it.
// Built with the project for the benchmarks only.
#include <Python.h>
#include <datetime.h>
#include <structmember.h>

namespace {

struct FloorObject {
    PyObject_HEAD
};

// Any arguments, no work: the interpreter's own cost of a bound C method call.
PyObject* nothing(PyObject*, PyObject* const*, Py_ssize_t) { Py_RETURN_NONE; }

// No arguments, no work, through the interpreter's cheapest convention: the
// floor of a method without parameters.
PyObject* nothing_noargs(PyObject*, PyObject*) { Py_RETURN_NONE; }

// The same through the convention every quelt method uses (fast call with keywords).
PyObject* nothing_kw(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) { Py_RETURN_NONE; }

bool is_exact_date(PyObject* o) { return Py_IS_TYPE(o, PyDateTimeAPI->DateType); }

// One exact datetime.date in, its fields read, a new date with them out.
PyObject* date_in_out(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 1 || !is_exact_date(args[0])) {
        PyErr_SetString(PyExc_TypeError, "date_in_out takes one datetime.date");
        return nullptr;
    }
    PyObject* d = args[0];
    return PyDateTimeAPI->Date_FromDate(PyDateTime_GET_YEAR(d), PyDateTime_GET_MONTH(d), PyDateTime_GET_DAY(d),
                                        PyDateTimeAPI->DateType);
}

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int month_length(int y, int m) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
}

// dates(start, n): a list of the n consecutive dates from start.
PyObject* dates(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2 || !is_exact_date(args[0])) {
        PyErr_SetString(PyExc_TypeError, "dates takes a datetime.date and a count");
        return nullptr;
    }
    const Py_ssize_t n = PyLong_AsSsize_t(args[1]);
    if (n < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "negative count");
        return nullptr;
    }
    int y = PyDateTime_GET_YEAR(args[0]), m = PyDateTime_GET_MONTH(args[0]), d = PyDateTime_GET_DAY(args[0]);
    PyObject* list = PyList_New(n);
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* o = PyDateTimeAPI->Date_FromDate(y, m, d, PyDateTimeAPI->DateType);
        if (!o) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, o);
        if (++d > month_length(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
    }
    return list;
}

// The offset of the member slot `name` of cls, or 0.
Py_ssize_t slot_offset(PyObject* cls, const char* name) {
    PyObject* d = PyObject_GetAttrString(cls, name);
    if (!d) return 0;
    Py_ssize_t offset = Py_IS_TYPE(d, &PyMemberDescr_Type) ? reinterpret_cast<PyMemberDescrObject*>(d)->d_member->offset : 0;
    Py_DECREF(d);
    return offset;
}

// fraction_out(cls, n, d): a new instance of the slotted class cls (a
// fractions.Fraction) with its slots _numerator and _denominator set to n and
// d: what handing out a Fraction costs at least, none of its Python code run.
PyObject* fraction_out(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    static Py_ssize_t num_offset = 0, den_offset = 0;  // the benchmarks run on one thread
    if (nargs != 3 || !PyType_Check(args[0])) {
        PyErr_SetString(PyExc_TypeError, "fraction_out takes a class and two ints");
        return nullptr;
    }
    if (num_offset == 0) {
        num_offset = slot_offset(args[0], "_numerator");
        den_offset = slot_offset(args[0], "_denominator");
        if (num_offset == 0 || den_offset == 0) {
            num_offset = 0;
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "fraction_out takes a slotted Fraction class");
            return nullptr;
        }
    }
    auto* cls = reinterpret_cast<PyTypeObject*>(args[0]);
    PyObject* o = cls->tp_alloc(cls, 0);
    if (!o) return nullptr;
    auto* base = reinterpret_cast<char*>(o);
    *reinterpret_cast<PyObject**>(base + num_offset) = Py_NewRef(args[1]);
    *reinterpret_cast<PyObject**>(base + den_offset) = Py_NewRef(args[2]);
    return o;
}

// The small object new_small hands out: one C value, like a Period or an enum member.
struct SmallObject {
    PyObject_HEAD
    long value;
};

// Small(n): the same through a class call, the interpreter's floor of a
// constructor (an argument tuple, tp_new, then object's tp_init).
PyObject* small_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    if (PyTuple_GET_SIZE(args) != 1 || (kwargs && PyDict_GET_SIZE(kwargs) != 0)) {
        PyErr_SetString(PyExc_TypeError, "Small takes one int");
        return nullptr;
    }
    const long n = PyLong_AsLong(PyTuple_GET_ITEM(args, 0));
    if (n == -1 && PyErr_Occurred()) return nullptr;
    PyObject* o = type->tp_alloc(type, 0);
    if (!o) return nullptr;
    reinterpret_cast<SmallObject*>(o)->value = n;
    return o;
}

PyType_Slot small_slots[] = {
    {Py_tp_doc, const_cast<char*>("A small object holding one C long.")},
    {Py_tp_new, reinterpret_cast<void*>(small_new)},
    {0, nullptr},
};
PyType_Spec small_spec = {"quelt_floor.Small", sizeof(SmallObject), 0, Py_TPFLAGS_DEFAULT, small_slots};
PyTypeObject* small_type = nullptr;  // made at module exec, before any call

// new_small(n): n read as a C long, a new Small holding it.
PyObject* new_small(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 1) {
        PyErr_SetString(PyExc_TypeError, "new_small takes one int");
        return nullptr;
    }
    const long n = PyLong_AsLong(args[0]);
    if (n == -1 && PyErr_Occurred()) return nullptr;
    PyObject* o = small_type->tp_alloc(small_type, 0);
    if (!o) return nullptr;
    reinterpret_cast<SmallObject*>(o)->value = n;
    return o;
}

template <class F>
PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef floor_methods[] = {
    {"nothing", as_cfunction(nothing), METH_FASTCALL, "Does nothing with any arguments."},
    {"nothing_noargs", as_cfunction(nothing_noargs), METH_NOARGS, "Does nothing, and takes no arguments."},
    {"nothing_kw", as_cfunction(nothing_kw), METH_FASTCALL | METH_KEYWORDS, "Does nothing, keywords allowed."},
    {"date_in_out", as_cfunction(date_in_out), METH_FASTCALL, "A new date equal to the given one."},
    {"dates", as_cfunction(dates), METH_FASTCALL, "A list of n consecutive dates."},
    {"fraction_out", as_cfunction(fraction_out), METH_FASTCALL, "A new slotted object holding two ints."},
    {"new_small", as_cfunction(new_small), METH_FASTCALL, "A new small object holding an int."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot floor_slots[] = {
    {Py_tp_methods, floor_methods},
    {Py_tp_doc, const_cast<char*>("Methods that cost only what a call through the C API costs.")},
    {0, nullptr},
};

PyType_Spec floor_spec = {"quelt_floor.Floor", sizeof(FloorObject), 0, Py_TPFLAGS_DEFAULT, floor_slots};

int floor_exec(PyObject* module) {
    PyDateTime_IMPORT;
    if (!PyDateTimeAPI) return -1;
    PyObject* small = PyType_FromSpec(&small_spec);
    if (!small) return -1;
    small_type = reinterpret_cast<PyTypeObject*>(small);
    if (PyModule_Add(module, "Small", small) < 0) return -1;  // the module keeps the type alive
    PyObject* type = PyType_FromSpec(&floor_spec);
    if (!type) return -1;
    return PyModule_Add(module, "Floor", type);
}

PyModuleDef_Slot floor_module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(floor_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef floor_module = {
    PyModuleDef_HEAD_INIT, "quelt_floor", "Benchmark floors for quelt.", 0, nullptr, floor_module_slots,
    nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_quelt_floor() { return PyModuleDef_Init(&floor_module); }

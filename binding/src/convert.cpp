#include "convert.hpp"

#include <cstring>

namespace quelt::py {

Error not_instance(PyObject* obj, std::string_view class_name) {
    std::string m;
    if (obj == Py_None) {
        m = "'None' is not an instance of '";
    } else {
        m = "'";
        PyObject* q = PyType_GetQualName(Py_TYPE(obj));
        const char* s = q ? PyUnicode_AsUTF8(q) : nullptr;
        if (s) m += s;
        else {
            PyErr_Clear();
            m += "<failed to extract type name>";
        }
        Py_XDECREF(q);
        m += "' object is not an instance of '";
    }
    m.append(class_name);
    m += "'";
    return Error::type(std::move(m));
}

std::string type_name_of(PyObject* obj) {
    PyObject* n = PyType_GetName(Py_TYPE(obj));
    const char* s = n ? PyUnicode_AsUTF8(n) : nullptr;
    std::string out = s ? s : "<unknown>";
    if (!s) PyErr_Clear();
    Py_XDECREF(n);
    return out;
}

Result<bool> to_bool(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    const char* tn = Py_TYPE(obj)->tp_name;
    if (std::strcmp(tn, "numpy.bool") == 0 || std::strcmp(tn, "numpy.bool_") == 0) {
        PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
        if (!nb || !nb->nb_bool) {
            return err(Error::type("object of type '" + type_name_of(obj) + "' does not define a '__bool__' conversion"));
        }
        int b = nb->nb_bool(obj);
        if (b < 0) return fetched();
        return b != 0;
    }
    return err(not_instance(obj, "bool"));
}

Result<std::string_view> to_str(PyObject* obj) {
    if (!PyUnicode_Check(obj)) return err(not_instance(obj, "str"));
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) return fetched();
    return std::string_view(s, static_cast<std::size_t>(n));
}

Result<PyObject*> to_tuple(PyObject* obj, Py_ssize_t n) {
    if (!PyTuple_Check(obj)) return err(not_instance(obj, "tuple"));
    const Py_ssize_t got = PyTuple_GET_SIZE(obj);
    if (got != n) {
        return err(Error::value("expected tuple of length " + std::to_string(n) + ", but got tuple of length " +
                                std::to_string(got)));
    }
    return obj;
}

Result<bool> check_sequence(PyObject* obj) {
    if (PyUnicode_Check(obj)) return err(Error::type("a str is not taken as a sequence of items; pass a list or a tuple"));
    if (!PySequence_Check(obj)) return err(not_instance(obj, "Sequence"));
    return true;
}

}  // namespace quelt::py

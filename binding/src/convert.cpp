/*
 * Builds the refusal for an argument of the wrong class and converts Python objects to booleans,
 * UTF-8 strings, fixed-length tuples and sequences. Each function returns a Result, never a bare
 * pointer with an exception set. When a type's name can't be read, the pending error is dropped
 * and a fallback text is used, unless discard_current reports that it must propagate. to_bool
 * admits only True, False and numpy's boolean scalar, whose own __bool__ slot then decides.
 */
#include "convert.hpp"

#include <cstring>

#include "frame.hpp"

namespace quelt::py {

Error not_instance(PyObject* obj, std::string_view class_name) {
    std::string m;
    if (obj == Py_None) {
        m = "'None' is not an instance of '";
    } else {
        m = "'";
        // The qualified name, so a nested class reads as "Outer.Inner"; a failed lookup or UTF-8
        // read leaves s null.
        const Ref q(PyType_GetQualName(Py_TYPE(obj)));
        const char* s = q.get() ? PyUnicode_AsUTF8(q.get()) : nullptr;
        if (s) {
            m += s;
        } else if (auto d = discard_current(); !d) {
            return std::move(d.error());
        } else {
            m += "<failed to extract type name>";
        }
        m += "' object is not an instance of '";
    }
    m.append(class_name);
    m += "'";
    return Error::type(std::move(m));
}

Result<std::string> type_name_of(PyObject* obj) {
    const Ref n(PyType_GetName(Py_TYPE(obj)));
    const char* s = n.get() ? PyUnicode_AsUTF8(n.get()) : nullptr;
    if (!s) {
        QUELT_CHECK(discard_current());
        return std::string("<unknown>");
    }
    return std::string(s);
}

namespace {

// numpy's boolean scalar: a type named "bool_" or "bool" in the module
// "numpy", by the type's own __module__ and __name__.  A name that can't be
// read is no numpy name (unless its failure must propagate).
Result<bool> is_numpy_bool_type(PyTypeObject* tp) {
    const Ref name(PyType_GetName(tp));
    if (!name.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    // The cheap name test comes first, so the module name is read only for a type already named
    // like numpy's scalar.
    if (!PyUnicode_EqualToUTF8(name.get(), "bool_") && !PyUnicode_EqualToUTF8(name.get(), "bool")) return false;
    const Ref module(PyType_GetModuleName(tp));
    if (!module.get()) {
        QUELT_CHECK(discard_current());
        return false;
    }
    return PyUnicode_Check(module.get()) && PyUnicode_EqualToUTF8(module.get(), "numpy");
}

}  // namespace

Result<bool> to_bool(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    PyTypeObject* tp = Py_TYPE(obj);
    QUELT_TRY(numpy, is_numpy_bool_type(tp));
    // Any other object is refused, the ints 0 and 1 included, rather than judged by its
    // truthiness.
    if (!*numpy) return err(not_instance(obj, "bool"));
    PyNumberMethods* nb = tp->tp_as_number;
    if (!nb || !nb->nb_bool) {
        QUELT_TRY(name, type_name_of(obj));
        return err(Error::type("object of type '" + *name + "' does not define a '__bool__' conversion"));
    }
    // The slot gives -1 with an exception set on failure, else 0 or 1.
    int b = nb->nb_bool(obj);
    if (b < 0) return fetched();
    return b != 0;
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
    // For example, a 3-tuple where n is 2 gives "expected tuple of length 2, but got tuple of
    // length 3".
    if (got != n) {
        return err(Error::value("expected tuple of length " + std::to_string(n) + ", but got tuple of length " +
                                std::to_string(got)));
    }
    return obj;
}

Result<bool> check_sequence(PyObject* obj) {
    // A str is itself a sequence of characters and would pass the general check, so it is refused
    // before it.
    if (PyUnicode_Check(obj)) return err(Error::type("a str is not taken as a sequence of items; pass a list or a tuple"));
    if (!PySequence_Check(obj)) return err(not_instance(obj, "Sequence"));
    return true;
}

}  // namespace quelt::py

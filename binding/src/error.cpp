#include "error.hpp"

#include "once.hpp"

namespace quelt::py {

namespace {

OnceObject quelt_error_cell;
OnceObject internal_failure_cell;

PyObject* builtin_class(ErrorClass c) {
    switch (c) {
    case ErrorClass::Type: return PyExc_TypeError;
    case ErrorClass::Value: return PyExc_ValueError;
    case ErrorClass::Overflow: return PyExc_OverflowError;
    case ErrorClass::Index: return PyExc_IndexError;
    case ErrorClass::Runtime: return PyExc_RuntimeError;
    default: return nullptr;
    }
}

// The whole message, even one holding a NUL (a caller's text quoted in it).
void set_message(PyObject* cls, const std::string& message) {
    PyObject* m = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (!m) return;
    PyErr_SetObject(cls, m);
    Py_DECREF(m);
}

}  // namespace

Result<PyObject*> quelt_error_class() {
    return quelt_error_cell.get([]() -> PyObject* {
        PyObject* cls = PyErr_NewExceptionWithDoc(
            "quelt.QueltError",
            "Every refusal quelt's `TimeError` names, raised as a `ValueError`.\n\n"
            "Type mistakes raise `TypeError` instead.",
            PyExc_ValueError, nullptr);
        if (!cls) {
            PyObject* cause = PyErr_GetRaisedException();
            PyErr_SetString(internal_failure_class(), "Failed to initialize new exception type.");
            PyObject* exc = PyErr_GetRaisedException();
            PyException_SetCause(exc, cause);
            PyErr_SetRaisedException(exc);
        }
        return cls;
    });
}

PyObject* internal_failure_class() {
    auto r = internal_failure_cell.get([]() -> PyObject* {
        return PyErr_NewExceptionWithDoc(
            "quelt.InternalFailure",
            "A broken invariant inside quelt; no input should reach it. Please report it.",
            PyExc_BaseException, nullptr);
    });
    if (r) return *r;
    PyErr_Clear();
    return PyExc_SystemError;
}

Error Error::fetch() {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return Error::internal("an error was reported with no exception set");
    return Error(exc);
}

bool Error::matches(PyObject* exc_class) const {
    if (cls_ == ErrorClass::Raised) return PyErr_GivenExceptionMatches(exc_, exc_class);
    PyObject* b = builtin_class(cls_);
    return b && PyErr_GivenExceptionMatches(b, exc_class);
}

PyObject* Error::materialise() && {
    if (cls_ == ErrorClass::Raised) return std::exchange(exc_, nullptr);
    std::move(*this).raise();
    return PyErr_GetRaisedException();
}

void Error::raise() && {
    switch (cls_) {
    case ErrorClass::Raised:
        PyErr_SetRaisedException(std::exchange(exc_, nullptr));
        return;
    case ErrorClass::Quelt: {
        auto cls = quelt_error_class();
        if (!cls) {
            std::move(cls.error()).raise();
            return;
        }
        set_message(*cls, message_);
        return;
    }
    case ErrorClass::Internal:
        set_message(internal_failure_class(), message_);
        return;
    default:
        set_message(builtin_class(cls_), message_);
        return;
    }
}

Error Error::with_note(std::string_view arg_name) && {
    PyObject* exc = std::move(*this).materialise();
    if (!exc) return Error::fetch();
    std::string note = "while processing '";
    note.append(arg_name);
    note.push_back('\'');
    PyObject* r = PyObject_CallMethod(exc, "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size()));
    if (r) {
        Py_DECREF(r);
    } else {
        PyErr_Clear();
    }
    return Error(exc);
}

Error Error::with_cause(Error cause) && {
    PyObject* exc = std::move(*this).materialise();
    if (!exc) return Error::fetch();
    PyObject* c = std::move(cause).materialise();
    if (!c) {
        PyErr_Clear();
        return Error(exc);
    }
    PyException_SetCause(exc, c);  // steals c
    return Error(exc);
}

}  // namespace quelt::py

/*
 * Turns errors held as values into live interpreter exceptions and back. A pending Error is raised
 * by looking up its class (a builtin, the QueltError class, or the internal-failure class, each of
 * the latter two made once per process in its cell) and setting its message; materialise raises it
 * and then takes the exception object back. with_note and with_cause work on that object. When
 * adding to it fails, they keep the original error unless the new failure must propagate; in that
 * case superseding raises the new failure with the original as its context.
 */
#include "error.hpp"

#include "once.hpp"

namespace quelt::py {

namespace {

OnceClass quelt_error_cell;
OnceClass internal_failure_cell;

// Quelt, Internal and Raised have no builtin class and get nullptr here, so class_of and raise
// reach them by their own paths.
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
void set_message(PyObject* cls, std::string_view message) {
    // If the str can't be made, that failure's exception is left set instead of one of class cls.
    const Ref m(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
    if (m.get()) PyErr_SetObject(cls, m.get());
}

Result<PyObject*> internal_failure_class() {
    // Derived from BaseException, so a Python `except Exception` clause does not catch it.
    return internal_failure_cell.get([] {
        return Ref(PyErr_NewExceptionWithDoc(
            "quelt.InternalFailure",
            "A broken invariant inside quelt; no input should reach it. Please report it.",
            PyExc_BaseException, nullptr));
    });
}

// The class an error is raised as; the internal failure falls back to
// SystemError when its own class can't be made, unless that must propagate.
Result<PyObject*> class_of(ErrorClass c) {
    if (c == ErrorClass::Quelt) return quelt_error_class();
    if (c != ErrorClass::Internal) return builtin_class(c);
    auto cls = internal_failure_class();
    if (cls) return cls;
    // A failure to make the class is dropped in favour of SystemError, but QUELT_CHECK returns it
    // instead when it is KeyboardInterrupt, SystemExit, MemoryError or RecursionError.
    QUELT_CHECK(discard(std::move(cls.error())));
    return PyExc_SystemError;
}

// `failure` replaces the exception `exc` (stolen), which becomes its context.
Error superseding(Error failure, PyObject* exc) {
    Ref context(exc);
    PyObject* f = std::move(failure).materialise();
    if (!f) return Error::fetch();
    PyException_SetContext(f, context.release());
    PyErr_SetRaisedException(f);
    return Error::fetch();
}

}  // namespace

bool must_propagate(const Error& e) {
    return e.matches(PyExc_KeyboardInterrupt) || e.matches(PyExc_SystemExit) || e.matches(PyExc_MemoryError) ||
           e.matches(PyExc_RecursionError);
}

Result<bool> discard(Error e) {
    if (must_propagate(e)) return err(std::move(e));
    return true;
}

Result<PyObject*> quelt_error_class() {
    return quelt_error_cell.get([]() -> Ref {
        Ref cls(PyErr_NewExceptionWithDoc(
            "quelt.QueltError",
            "Every refusal quelt's `TimeError` names, raised as a `ValueError`.\n\n"
            "Type mistakes raise `TypeError` instead.",
            PyExc_ValueError, nullptr));
        if (!cls.get()) {
            // Failing to create QueltError is raised as an internal failure whose __cause__ is the
            // original error, unless that error must propagate; either way cls stays empty with an
            // exception set.
            Error cause = Error::fetch();
            if (must_propagate(cause)) {
                std::move(cause).raise();
                return cls;
            }
            Ref c(std::move(cause).materialise());
            raise_internal_failure("Failed to initialize new exception type.");
            Ref exc(PyErr_GetRaisedException());
            PyException_SetCause(exc.get(), c.release());
            PyErr_SetRaisedException(exc.release());
        }
        return cls;
    });
}

void raise_internal_failure(std::string_view message) {
    auto cls = class_of(ErrorClass::Internal);
    if (!cls) {
        std::move(cls.error()).raise();
        return;
    }
    set_message(*cls, message);
}

Error Error::fetch() {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return Error::internal("an error was reported with no exception set");
    return Error(exc);
}

bool Error::matches(PyObject* exc_class) const {
    // A pending Quelt or Internal error gets nullptr from builtin_class, so it matches no class.
    if (cls_ == ErrorClass::Raised) return PyErr_GivenExceptionMatches(obj_.get(), exc_class);
    PyObject* b = builtin_class(cls_);
    return b && PyErr_GivenExceptionMatches(b, exc_class);
}

PyObject* Error::materialise() && {
    if (cls_ == ErrorClass::Raised) return obj_.release();
    std::move(*this).raise();
    // Raising and then taking the exception back turns a pending class and message into an
    // exception object; if the class lookup fails, the object is that failure's exception.
    return PyErr_GetRaisedException();
}

void Error::raise() && {
    if (cls_ == ErrorClass::Raised) {
        PyErr_SetRaisedException(obj_.release());
        return;
    }
    auto cls = class_of(cls_);
    if (!cls) {
        std::move(cls.error()).raise();
        return;
    }
    // obj_ holds a message that with_text made as a str; it is passed as the exception's argument
    // unchanged.
    if (obj_.get()) PyErr_SetObject(*cls, obj_.get());
    else set_message(*cls, message_);
}

Error Error::with_note(std::string_view arg_name) && {
    // Held before the note's text is made: a failure to make it must not leak the exception.
    Ref exc(std::move(*this).materialise());
    if (!exc.get()) return Error::fetch();
    std::string note = "while processing '";
    note.append(arg_name);
    note.push_back('\'');
    // For arg_name `start` the note reads `while processing 'start'`; "s#" passes the length
    // explicitly, so the note is not cut short at a NUL.
    const Ref r(PyObject_CallMethod(exc.get(), "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size())));
    if (r.get()) return Error(exc.release());
    // Without the note, unless the failure to add it must propagate.
    Error failure = Error::fetch();
    if (must_propagate(failure)) return superseding(std::move(failure), exc.release());
    return Error(exc.release());
}

Error Error::with_cause(Error cause) && {
    // Held from the start, as making the cause may fail.
    Ref exc(std::move(*this).materialise());
    if (!exc.get()) return Error::fetch();
    PyObject* c = std::move(cause).materialise();
    if (!c) {
        Error failure = Error::fetch();
        if (must_propagate(failure)) return superseding(std::move(failure), exc.release());
        return Error(exc.release());
    }
    PyException_SetCause(exc.get(), c);  // steals c
    return Error(exc.release());
}

}  // namespace quelt::py

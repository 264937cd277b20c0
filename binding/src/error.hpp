// Errors travel as values until the calling frame raises them: a pending
// (class, message) pair whose class is fetched only when it is raised, or an
// exception the interpreter already produced.
#pragma once

#include <Python.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "ref.hpp"
#include "time_error.hpp"

namespace quelt::py {

enum class ErrorClass : unsigned char {
    Quelt,      // quelt.QueltError
    Type,
    Value,
    Overflow,
    Index,
    Runtime,
    Internal,   // the frame's internal-failure exception (a BaseException)
    Raised,     // an exception object captured from the interpreter
};

class Error {
public:
    Error(ErrorClass cls, std::string message) : cls_(cls), message_(std::move(message)) {}
    Error(Error&&) = default;
    Error& operator=(Error&&) = default;

    // A message already made as a str (reference stolen, never nullptr): for
    // text quoting a caller's str exactly, lone surrogates and NULs included,
    // which no UTF-8 std::string can carry.
    static Error with_text(ErrorClass cls, PyObject* text) { return Error(cls, text); }

    // The interpreter's current exception, taken over (an internal failure if none is set).
    static Error fetch();
    static Error quelt(std::string m) { return {ErrorClass::Quelt, std::move(m)}; }
    static Error type(std::string m) { return {ErrorClass::Type, std::move(m)}; }
    static Error value(std::string m) { return {ErrorClass::Value, std::move(m)}; }
    static Error overflow(std::string m) { return {ErrorClass::Overflow, std::move(m)}; }
    static Error index(std::string m) { return {ErrorClass::Index, std::move(m)}; }
    static Error runtime(std::string m) { return {ErrorClass::Runtime, std::move(m)}; }
    static Error internal(std::string m) { return {ErrorClass::Internal, std::move(m)}; }

    ErrorClass cls() const { return cls_; }
    // True for an interpreter exception of the given class (or a subclass).
    bool matches(PyObject* exc_class) const;

    // Adds the note "while processing '<name>'"; if that fails, the error stays as it was.
    Error with_note(std::string_view arg_name) &&;
    // Sets this error's __cause__ (materialising both).
    Error with_cause(Error cause) &&;

    // Sets the error as the interpreter's current exception.
    void raise() &&;
    // The exception object itself (materialised); nullptr with an exception set on failure.
    PyObject* materialise() &&;

private:
    explicit Error(PyObject* exc) : cls_(ErrorClass::Raised), obj_(exc) {}
    Error(ErrorClass cls, PyObject* text) : cls_(cls), obj_(text) {}
    ErrorClass cls_;
    std::string message_;
    // Raised: the exception object.  Otherwise the message as a str, if it
    // was made as one (then message_ is unused).
    Ref obj_;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> err(Error e) { return std::unexpected<Error>(std::move(e)); }

// The one way a failure travels up: from the enclosing function returning any
// Result, the failed result's error is handed on unchanged (moved, never copied).
//   QUELT_TRY(var, expr);  binds `auto var = expr;`, the Result, to use as *var.
//   QUELT_CHECK(expr);     a Result whose value is not needed (Result<bool> checks).
#define QUELT_TRY(var, ...)   \
    auto var = (__VA_ARGS__); \
    if (!var) return ::quelt::py::err(std::move(var.error()))
#define QUELT_CHECK(...)                                          \
    do {                                                          \
        if (auto quelt_check_ = (__VA_ARGS__); !quelt_check_)     \
            return ::quelt::py::err(std::move(quelt_check_.error())); \
    } while (0)

// The interpreter's current exception as a failed result.
inline std::unexpected<Error> fetched() { return err(Error::fetch()); }

// KeyboardInterrupt, SystemExit, MemoryError and RecursionError always reach
// the caller: no fallback may discard or replace them.
bool must_propagate(const Error& e);

// Gives up a failure in favour of a fallback: true, or the failure itself when
// it must propagate.
Result<bool> discard(Error e);
// The same for the interpreter's current exception.
inline Result<bool> discard_current() { return discard(Error::fetch()); }

// An engine refusal as QueltError with the kind's exact message.
inline Error time_error_to_py(TimeError e) { return Error::quelt(std::string(message(e))); }
inline Error out_of_range_error() { return time_error_to_py(TimeError::DateOutOfRange); }

// Engine result -> binding result.
template <class T>
Result<T> lift(Expected<T>&& r) {
    if (r) return std::move(*r);
    return err(time_error_to_py(r.error()));
}

// The QueltError class, created once per process.
Result<PyObject*> quelt_error_class();
// Sets the internal-failure exception (a BaseException) with `message`.  If
// its class can't be made, that failure is raised when it must propagate,
// else SystemError with the message.
void raise_internal_failure(std::string_view message);

}  // namespace quelt::py

// The calling frame: every method, getter and type slot of every class, and
// every module function, enters through one of these templates.  They run the
// item's wrapper, which returns Result<...>, and turn its outcome into the
// interpreter's: a result, or an exception set and the slot's error value.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "error.hpp"

namespace quelt::py {

// Called inside a catch block: allocation failure is MemoryError, anything
// else a broken invariant.
void raise_current_exception() noexcept;

template <class R>
constexpr R error_value() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(-1);
}

template <class R, class F>
inline R run(F&& f) noexcept {
    try {
        Result<R> r = f();
        if (r) return *r;
        std::move(r.error()).raise();
    } catch (...) {
        raise_current_exception();
    }
    return error_value<R>();
}

// --- static argument descriptions -------------------------------------------

// Positional parameters come first in `params`, then the keyword-only ones.
struct Signature {
    const char* name;      // function name; "__new__" for constructors
    const char* cls;       // class name, or nullptr for a module function
    const char* const* params;
    std::uint8_t npos;     // positional (or keyword) parameters
    std::uint8_t nreq;     // of which required, counted from the first
    std::uint8_t nkwonly;  // keyword-only parameters (all optional)
};

// The slow path: keywords, counts and every argument error.
Result<bool> extract_slow(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                          PyObject** out);

// Fills out[0 .. npos + nkwonly) with borrowed references; nullptr = absent.
inline Result<bool> extract(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out) {
    if (!kwnames && nargs >= sig.nreq && nargs <= sig.npos) {
        Py_ssize_t i = 0;
        for (; i < nargs; ++i) out[i] = args[i];
        for (; i < sig.npos + sig.nkwonly; ++i) out[i] = nullptr;
        return true;
    }
    return extract_slow(sig, args, nargs, kwnames, out);
}

// The constructor form: an argument tuple and a keyword dict.
Result<bool> extract_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// --- entry points -------------------------------------------------------------

using FastWrapper = Result<PyObject*> (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames);

template <FastWrapper F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return run<PyObject*>([&] { return F(self, args, nargs, kwnames); });
}

// A string literal as a template argument: noargs<"Period", "length", ...>.
template <std::size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&s)[N]) { std::copy_n(s, N, text); }
};

// The slow path of a call to a method without parameters: true when the
// arguments are none after all (an empty keyword tuple), else false with the
// frame's error set.
bool no_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

// A method without parameters (METH_FASTCALL | METH_KEYWORDS like every other):
// the call without arguments costs two compares; any surplus argument takes
// the slow path for the frame's own message.
template <Literal Cls, Literal Name, Result<PyObject*> (*F)(PyObject*)>
PyObject* noargs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    static constexpr Signature sig{Name.text, Cls.text, nullptr, 0, 0, 0};
    if ((nargs == 0 && !kwnames) || no_arguments(sig, args, nargs, kwnames)) [[likely]] {
        return run<PyObject*>([&] { return F(self); });
    }
    return nullptr;
}

template <Result<PyObject*> (*F)(PyObject*)>
PyObject* getter(PyObject* self, void*) noexcept {
    return run<PyObject*>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*)>
PyObject* unary(PyObject* self) noexcept {
    return run<PyObject*>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*, PyObject*)>
PyObject* binary(PyObject* a, PyObject* b) noexcept {
    return run<PyObject*>([&] { return F(a, b); });
}

template <Result<PyObject*> (*F)(PyObject*, PyObject*, int)>
PyObject* richcompare(PyObject* a, PyObject* b, int op) noexcept {
    return run<PyObject*>([&] { return F(a, b, op); });
}

template <Result<Py_hash_t> (*F)(PyObject*)>
Py_hash_t hash(PyObject* self) noexcept {
    return run<Py_hash_t>([&] { return F(self); });
}

template <Result<Py_ssize_t> (*F)(PyObject*)>
Py_ssize_t length(PyObject* self) noexcept {
    return run<Py_ssize_t>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*, Py_ssize_t)>
PyObject* sq_item(PyObject* self, Py_ssize_t i) noexcept {
    return run<PyObject*>([&] { return F(self, i); });
}

template <Result<PyObject*> (*F)(PyTypeObject*, PyObject*, PyObject*)>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return run<PyObject*>([&] { return F(type, args, kwargs); });
}

// --- small result helpers -----------------------------------------------------

inline PyObject* new_ref(PyObject* o) {
    Py_INCREF(o);
    return o;
}
inline Result<PyObject*> not_implemented() { return new_ref(Py_NotImplemented); }
inline Result<PyObject*> py_bool(bool b) { return new_ref(b ? Py_True : Py_False); }
inline Result<PyObject*> checked(PyObject* o) {
    if (!o) return fetched();
    return o;
}
inline Result<PyObject*> py_int(long long v) { return checked(PyLong_FromLongLong(v)); }
inline Result<PyObject*> py_str(std::string_view s) {
    return checked(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}

// Adds the argument note to a failed conversion.
template <class T>
Result<T> noted(Result<T>&& r, std::string_view arg_name) {
    if (!r) return err(std::move(r.error()).with_note(arg_name));
    return std::move(r);
}

// An optional parameter left out or passed as None: its default applies.
inline bool absent(PyObject* arg) { return !arg || arg == Py_None; }

// An optional argument through `parse` (its failure noted with `name`), or
// nothing when absent.
template <class Parse>
auto optional_arg(PyObject* arg, std::string_view name, Parse parse)
    -> Result<std::optional<typename std::invoke_result_t<Parse, PyObject*>::value_type>> {
    using T = typename std::invoke_result_t<Parse, PyObject*>::value_type;
    if (absent(arg)) return std::optional<T>{};
    QUELT_TRY(v, noted(parse(arg), name));
    return std::optional<T>{std::move(*v)};
}

}  // namespace quelt::py

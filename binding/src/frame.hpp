// The calling frame: every method, getter and type slot of every class, and
// every module function, enters through one of these templates.  They run the
// item's wrapper, which returns Result<...>, and turn its outcome into the
// interpreter's: a result, or an exception set and the slot's error value.
// tests/python/test_call_shapes.py holds every fast path to its general one.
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
// Written with designated initializers, so every count reads by its name.
struct Signature {
    const char* name;                    // function name; "__new__" for constructors
    const char* cls = nullptr;           // class name, or nullptr for a module function
    const char* const* params = nullptr;
    std::uint8_t npos = 0;               // positional (or keyword) parameters
    std::uint8_t nreq = 0;               // of which required, counted from the first
    std::uint8_t nkwonly = 0;            // keyword-only parameters (all optional)
};

// The names a call site passes are exact, compact ASCII strs, whose text
// follows the header: such a key is compared in place.
[[gnu::always_inline]] inline bool is_compact_name(PyObject* key) {
    return PyUnicode_CheckExact(key) && PyUnicode_IS_COMPACT_ASCII(key);
}
// For a key is_compact_name accepts.  Where `name` is known at compile time
// (every fast path's is), its length folds and the compare is a few word compares.
[[gnu::always_inline]] inline bool compact_name_is(PyObject* key, const char* name) {
    const std::size_t len = __builtin_strlen(name);
    return static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)) == len &&
           __builtin_memcmp(reinterpret_cast<PyASCIIObject*>(key) + 1, name, len) == 0;
}

// True when the keyword `key` is the ASCII parameter name `name`: the text
// compare of PyUnicode_CompareWithASCIIString, inline.  A name spelled with a
// non-ASCII character (or any str of a wider kind) never equals an ASCII one.
[[gnu::always_inline]] inline bool names_parameter(PyObject* key, const char* name) {
    if (is_compact_name(key)) [[likely]] return compact_name_is(key, name);
    // Anything else is read through the general macros.
    const std::size_t len = __builtin_strlen(name);
    if (!PyUnicode_Check(key) || PyUnicode_KIND(key) != PyUnicode_1BYTE_KIND) return false;
    if (static_cast<std::size_t>(PyUnicode_GET_LENGTH(key)) != len) return false;
    return __builtin_memcmp(PyUnicode_DATA(key), name, len) == 0;
}

// The index of the parameter the keyword `key` names, or -1.
[[gnu::always_inline]] inline int keyword_index(const Signature& sig, PyObject* key) {
    const int n = sig.npos + sig.nkwonly;
    for (int j = 0; j < n; ++j) {
        if (names_parameter(key, sig.params[j])) return j;
    }
    return -1;
}

// The keywords of a call placed into out (its positional arguments already
// there): false on an unknown or repeated keyword or a required argument
// missing.  Inlined only into place_keywords_of, so that each signature's
// names fold into its own copy.
[[gnu::always_inline]] inline bool place_keywords(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames, PyObject** out) {
    const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
        const int j = keyword_index(sig, PyTuple_GET_ITEM(kwnames, k));
        if (j < 0 || out[j]) return false;
        out[j] = args[nargs + k];
    }
    for (int j = static_cast<int>(nargs); j < sig.nreq; ++j) {
        if (!out[j]) return false;
    }
    return true;
}

// place_keywords for one signature, out of the callers' line: a call without
// keywords pays nothing for them.
template <const Signature& Sig>
[[gnu::noinline]] bool place_keywords_of(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    return place_keywords(Sig, args, nargs, kwnames, out);
}

// place_keywords for any signature, out of line: the names are read at run time.
bool place_keywords_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out);

// The positional arguments placed into out[0 .. n) (the rest nullptr), with
// one select per parameter so that it unrolls where n is a constant (two copy
// loops would become a byte-wise memcpy).  False on a surplus.
[[gnu::always_inline]] inline bool place_positional(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                                    PyObject** out) {
    const int n = sig.npos + sig.nkwonly;
    if (nargs > sig.npos) return false;
    for (int i = 0; i < n; ++i) out[i] = i < nargs ? args[i] : nullptr;
    return true;
}

// Places a well-formed call's arguments in out[0 .. npos + nkwonly) (borrowed
// references; nullptr = absent) and says true.  False for any call the frame
// refuses (a surplus, an unknown or repeated keyword, a required argument
// missing), with nothing built or raised: extract_general judges it.  The
// fast paths name their signature, gather<Sig>, so that its names fold into
// its own keyword placement; every other caller passes it, gather(sig, ...).
template <const Signature& Sig>
[[gnu::always_inline]] inline bool gather(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                          PyObject** out) {
    if (!place_positional(Sig, args, nargs, out)) return false;
    if (!kwnames) [[likely]] return nargs >= Sig.nreq;
    // A one-parameter method called with just its keyword, an exact compact
    // str (what every call site passes): placed here, with no call, so that
    // nothing the caller holds in registers is spilled around it.  Any other
    // keyword call is place_keywords_of's to judge, with the same outcome.
    if constexpr (Sig.npos + Sig.nkwonly == 1) {
        if (nargs == 0 && PyTuple_GET_SIZE(kwnames) == 1) {
            PyObject* key = PyTuple_GET_ITEM(kwnames, 0);
            if (is_compact_name(key) && compact_name_is(key, Sig.params[0])) [[likely]] {
                out[0] = args[0];
                return true;
            }
        }
    }
    return place_keywords_of<Sig>(args, nargs, kwnames, out);
}

[[gnu::always_inline]] inline bool gather(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames, PyObject** out) {
    if (!place_positional(sig, args, nargs, out)) return false;
    if (!kwnames) [[likely]] return nargs >= sig.nreq;
    return place_keywords_general(sig, args, nargs, kwnames, out);
}

// The general path of argument extraction: the same placement, judging every
// refusal in the order the interpreter does (surplus, keywords in the order
// given, then the missing ones).
Result<bool> extract_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                             PyObject** out);

// Fills out[0 .. npos + nkwonly) with borrowed references; nullptr = absent.
inline Result<bool> extract(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out) {
    if (gather(sig, args, nargs, kwnames, out)) [[likely]] return true;
    return extract_general(sig, args, nargs, kwnames, out);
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

// The general path of a call to a method without parameters: true when the
// arguments are none after all (an empty keyword tuple), else false with the
// frame's error set.
bool no_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept;

// The Signature of noargs<Cls, Name, ...>, for its docstring's check.
template <Literal Cls, Literal Name>
inline constexpr Signature no_parameters{.name = Name.text, .cls = Cls.text};

// A method without parameters (METH_FASTCALL | METH_KEYWORDS like every other):
// the call without arguments costs two compares; any surplus argument takes
// the general path for the frame's own message.
template <Literal Cls, Literal Name, Result<PyObject*> (*F)(PyObject*)>
PyObject* noargs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    if ((nargs == 0 && !kwnames) || no_arguments(no_parameters<Cls, Name>, args, nargs, kwnames)) [[likely]] {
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

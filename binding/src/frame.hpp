// The calling frame: every method, getter and type slot of every class, and
// every module function, enters through one of these templates.  They run the
// item's wrapper, which returns Result<...>, and turn its outcome into the
// interpreter's: a result, or an exception set and the slot's error value.
#pragma once

#include <Python.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "error.hpp"
#include "once.hpp"

namespace quelt::py {

// Called inside run's catch (...) alone, after the unwind is thrown on:
// allocation failure is MemoryError, anything else a broken invariant.
void raise_current_exception();

// Raises the refusal of a call made after the release, out of the calls' line.
[[gnu::cold, gnu::noinline]] void raise_finalised();

template <class R>
constexpr R error_value() {
    if constexpr (std::is_pointer_v<R>) return nullptr;
    else return static_cast<R>(-1);
}

// CPython 3.13 ends a thread that tries to attach once the interpreter is
// finalising with pthread_exit, which glibc carries out as a forced unwind
// through every frame of the thread.  It must pass untouched: it is never
// caught for good nor turned into a Python error (the thread has no thread
// state left to raise it in), and no function it can pass is noexcept, since
// a noexcept frame the unwind reaches calls std::terminate.  This is the
// binding's one catch-all; each entry point runs its wrapper through it.
// raise_current_exception sorts what it caught, inside its handler and so
// never the unwind.  The other catches name std::exception, which the unwind
// (of a class of its own, derived from nothing) is not: a failed allocation
// turned into a fallback where no Result can carry it (a recipe's destructor
// in calendar_recipe.cpp, a scan run detached in calendar_class.cpp).
// tests/python/test_unwind_rules.py holds the sources to these rules.
//
// Once quelt has given its process-wide state up (once.hpp), every call is
// refused here, before its wrapper reads anything: a finaliser that runs
// later gets the one RuntimeError from any method, constructor, function or
// slot, never an answer read from an emptied cell.
template <class R, class F>
inline R run(F&& f) {
    try {
        if (finalised()) [[unlikely]] {
            raise_finalised();
            return error_value<R>();
        }
        Result<R> r = f();
        if (r) return *r;
        std::move(r.error()).raise();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        raise_current_exception();
    }
    return error_value<R>();
}

// --- static argument descriptions -------------------------------------------

// Called by a Signature whose parameter array is not npos + nkwonly long, and
// defined nowhere: as the call is no constant expression, such a Signature
// (every one is constexpr) does not compile, the error naming this function.
bool signature_params_are_not_npos_plus_nkwonly();

// Positional parameters come first in `params`, then the keyword-only ones.
// Written with designated initializers, so every count reads by its name.
struct Signature {
    const char* name;                    // function name; "__new__" for constructors
    const char* cls = nullptr;           // class name, or nullptr for a module function
    std::span<const char* const> params = {};
    std::uint8_t npos = 0;               // positional (or keyword) parameters
    std::uint8_t nreq = 0;               // of which required, counted from the first
    std::uint8_t nkwonly = 0;            // keyword-only parameters (all optional)
    // Left to its default: the check that params has a name for every parameter.
    bool fits = params.size() == std::size_t{npos} + nkwonly || signature_params_are_not_npos_plus_nkwonly();
};

// A call's argument slots, one for each of Sig's parameters.  Every wrapper
// holds its arguments in one and the frame fills it through Sig, so a
// parameter added to a Signature widens the array with it.
template <const Signature& Sig>
using Args = PyObject* [Sig.npos + Sig.nkwonly];

// --- the calling rules ---------------------------------------------------------
//
// Which calls the frame accepts is written once, in place_arguments and what it
// calls.  The fast paths inline it (gather<Sig>), the general path runs it and
// words the first fault it finds (extract), so the two cannot disagree;
// tests/python/test_call_shapes.py holds every call shape to the plain call.

// The keywords of a call, in either of its forms: a vectorcall's name tuple,
// whose values follow the positional arguments, or a constructor's dict.  They
// are read in the order given.  Where the form is known (every routine that
// makes a view and reads it inline), the other form's code folds away.
class Keywords {
public:
    // kwnames may be nullptr: no keywords.
    [[gnu::always_inline]] static Keywords of_call(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
        return Keywords(kwnames, args + nargs, false);
    }
    // kwargs may be nullptr or empty: no keywords.
    [[gnu::always_inline]] static Keywords of_dict(PyObject* kwargs) {
        return Keywords(kwargs && PyDict_GET_SIZE(kwargs) > 0 ? kwargs : nullptr, nullptr, true);
    }

    [[gnu::always_inline]] bool empty() const { return !source_; }

    // The next keyword's name and value; false past the last.
    [[gnu::always_inline]] bool next(PyObject*& name, PyObject*& value) {
        if (dict_) {
            // Through locals: a view whose members never have their address
            // taken is held in registers, and its form folds.
            Py_ssize_t pos = pos_;
            PyObject *k, *v;
            if (!PyDict_Next(source_, &pos, &k, &v)) return false;
            pos_ = pos;
            name = k;
            value = v;
            return true;
        }
        if (pos_ == PyTuple_GET_SIZE(source_)) return false;
        name = PyTuple_GET_ITEM(source_, pos_);
        value = values_[pos_++];
        if (!value) __builtin_unreachable();  // the interpreter passes no NULL argument
        return true;
    }

private:
    Keywords(PyObject* source, PyObject* const* values, bool dict) : source_(source), values_(values), dict_(dict) {}

    PyObject* source_;         // the name tuple or the dict
    PyObject* const* values_;  // a name tuple's values
    Py_ssize_t pos_ = 0;       // the tuple's index, or PyDict_Next's position
    bool dict_;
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

// What the frame makes of a call: accepted, or its first fault in the order
// the interpreter reports them (a surplus, the keywords in the order given,
// then the required arguments missing).
struct Verdict {
    enum Fault : std::uint8_t { accepted, surplus, unexpected, repeated, missing };
    Fault fault = accepted;
    PyObject* key = nullptr;  // the keyword at fault, for unexpected and repeated
    explicit operator bool() const { return fault == accepted; }
};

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

// The keywords of a call placed into out (its nargs positional arguments
// already there), then the required arguments checked.  Inlined only where a
// view is made, so that the view's form and (in each fast path's copy) the
// signature's names fold.
[[gnu::always_inline]] inline Verdict place_keywords(const Signature& sig, Keywords kw, Py_ssize_t nargs,
                                                     PyObject** out) {
    PyObject *key, *value;
    while (kw.next(key, value)) {
        const int j = keyword_index(sig, key);
        if (j < 0) return {Verdict::unexpected, key};
        if (out[j]) return {Verdict::repeated, key};
        out[j] = value;
    }
    for (int j = static_cast<int>(nargs); j < sig.nreq; ++j) {
        if (!out[j]) return {Verdict::missing};
    }
    return {};
}

// A call's arguments placed into out[0 .. npos + nkwonly) (borrowed
// references; nullptr = absent), and the verdict on it: a Verdict, or (R =
// bool) only whether it is accepted.  The keywords, when there are any, go to
// `place_kw()`: place_keywords, inline or in an out-of-line copy of it, so
// that a call without keywords pays nothing for them.
template <class R, class PlaceKeywords>
[[gnu::always_inline]] inline R place_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                                Keywords kw, PyObject** out, PlaceKeywords place_kw) {
    constexpr auto verdict = [](Verdict::Fault f) { return R(Verdict{f}); };
    if (!place_positional(sig, args, nargs, out)) return verdict(Verdict::surplus);
    // Without keywords nothing is placed past the positional arguments.
    if (kw.empty()) [[likely]] return verdict(nargs >= sig.nreq ? Verdict::accepted : Verdict::missing);
    return place_kw();
}

// place_keywords for one signature's calls, out of the callers' line, its
// names folded.
template <const Signature& Sig>
[[gnu::noinline]] bool place_keywords_of(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) {
    return static_cast<bool>(place_keywords(Sig, Keywords::of_call(args, nargs, kwnames), nargs, out));
}

// place_keywords for any signature's calls, out of line: the names are read
// at run time.
bool place_keywords_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out);

// Places a well-formed call's arguments in out[0 .. npos + nkwonly) and says
// true.  False for any call the frame refuses, with nothing built or raised:
// extract judges it.  The fast paths name their signature, gather<Sig>, so
// that its names fold into its own keyword placement; every other caller
// passes it, gather(sig, ...).
template <const Signature& Sig>
[[gnu::always_inline]] inline bool gather(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                          Args<Sig>& out) {
    const Keywords kw = Keywords::of_call(args, nargs, kwnames);
    return place_arguments<bool>(Sig, args, nargs, kw, out, [&] [[gnu::always_inline]] {
        // A one-parameter method called with just its keyword, an exact
        // compact str (what every call site passes): placed here, by the same
        // place_keywords inlined, with no call, so that nothing the caller
        // holds in registers is spilled around it.  The check on the name
        // leaves only the in-place compare of the name to fold in.
        if constexpr (Sig.npos + Sig.nkwonly == 1) {
            if (nargs == 0 && PyTuple_GET_SIZE(kwnames) == 1 && is_compact_name(PyTuple_GET_ITEM(kwnames, 0)))
                [[likely]] return static_cast<bool>(place_keywords(Sig, kw, nargs, out));
        }
        return place_keywords_of<Sig>(args, nargs, kwnames, out);
    });
}

[[gnu::always_inline]] inline bool gather(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames, PyObject** out) {
    const Keywords kw = Keywords::of_call(args, nargs, kwnames);
    return place_arguments<bool>(sig, args, nargs, kw, out, [&] [[gnu::always_inline]] {
        return place_keywords_general(sig, args, nargs, kwnames, out);
    });
}

// The general path of argument extraction: the same placement, a refusal
// worded as the interpreter words it.
Result<bool> extract_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                             PyObject** out);

// Fills out with borrowed references; nullptr = absent.
template <const Signature& Sig>
inline Result<bool> extract(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, Args<Sig>& out) {
    if (gather(Sig, args, nargs, kwnames, out)) [[likely]] return true;
    return extract_general(Sig, args, nargs, kwnames, out);
}

// The constructor form: an argument tuple and a keyword dict.
Result<bool> extract_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

template <const Signature& Sig>
inline Result<bool> extract_tuple(PyObject* args, PyObject* kwargs, Args<Sig>& out) {
    return extract_tuple(Sig, args, kwargs, out);
}

// --- entry points -------------------------------------------------------------

using FastWrapper = Result<PyObject*> (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames);

template <FastWrapper F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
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
bool no_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The Signature of noargs<Cls, Name, ...>, for its docstring's check.
template <Literal Cls, Literal Name>
inline constexpr Signature no_parameters{.name = Name.text, .cls = Cls.text};

// A method without parameters (METH_FASTCALL | METH_KEYWORDS like every other):
// the call without arguments costs two compares; any surplus argument takes
// the general path for the frame's own message.
template <Literal Cls, Literal Name, Result<PyObject*> (*F)(PyObject*)>
PyObject* noargs(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if ((nargs == 0 && !kwnames) || no_arguments(no_parameters<Cls, Name>, args, nargs, kwnames)) [[likely]] {
        return run<PyObject*>([&] { return F(self); });
    }
    return nullptr;
}

template <Result<PyObject*> (*F)(PyObject*)>
PyObject* getter(PyObject* self, void*) {
    return run<PyObject*>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*)>
PyObject* unary(PyObject* self) {
    return run<PyObject*>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*, PyObject*)>
PyObject* binary(PyObject* a, PyObject* b) {
    return run<PyObject*>([&] { return F(a, b); });
}

template <Result<PyObject*> (*F)(PyObject*, PyObject*, int)>
PyObject* richcompare(PyObject* a, PyObject* b, int op) {
    return run<PyObject*>([&] { return F(a, b, op); });
}

template <Result<Py_hash_t> (*F)(PyObject*)>
Py_hash_t hash(PyObject* self) {
    return run<Py_hash_t>([&] { return F(self); });
}

template <Result<Py_ssize_t> (*F)(PyObject*)>
Py_ssize_t length(PyObject* self) {
    return run<Py_ssize_t>([&] { return F(self); });
}

template <Result<PyObject*> (*F)(PyObject*, Py_ssize_t)>
PyObject* sq_item(PyObject* self, Py_ssize_t i) {
    return run<PyObject*>([&] { return F(self, i); });
}

template <Result<PyObject*> (*F)(PyTypeObject*, PyObject*, PyObject*)>
PyObject* constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return run<PyObject*>([&] { return F(type, args, kwargs); });
}

// --- small result helpers -----------------------------------------------------

inline PyObject* new_ref(PyObject* o) {
    Py_INCREF(o);
    return o;
}
inline Result<PyObject*> not_implemented() { return new_ref(Py_NotImplemented); }
inline Result<PyObject*> py_bool(bool b) { return new_ref(b ? Py_True : Py_False); }
// Always inlined, as every result passes through it.
[[gnu::always_inline]] inline Result<PyObject*> checked(PyObject* o) {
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

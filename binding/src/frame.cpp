/*
 * Gives the frame's refusals the interpreter's own messages, and holds the out-of-line halves of
 * argument extraction. The inline fast paths place arguments and answer only true or false.
 * extract_general and extract_tuple run the same placement through extract_from, and on a fault
 * refusal picks the message from the Verdict. raise_current_exception turns a caught C++ exception
 * into a Python error. no_arguments serves the general path of noargs through run.
 */
#include "frame.hpp"

#include <exception>
#include <string>
#include <vector>

#include "ref.hpp"

namespace quelt::py {

// Rethrows the exception in flight so that its type can be matched, which is why this must be
// called only inside a catch handler; a bare throw with none active calls std::terminate.
void raise_current_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_failure(e.what());
    } catch (...) {
        raise_internal_failure("quelt hit a broken invariant");
    }
}

namespace {

std::string full_name(const Signature& sig) {
    std::string s;
    if (sig.cls) {
        s += sig.cls;
        s += '.';
    }
    s += sig.name;
    s += "()";
    return s;
}

// 'a'; 'a' and 'b'; 'a', 'b', and 'c'
std::string name_list(const std::vector<const char*>& names) {
    std::string s;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) s += " and ";
            else if (i + 1 == names.size()) s += ", and ";
            else s += ", ";
        }
        s += '\'';
        s += names[i];
        s += '\'';
    }
    return s;
}

Error too_many_positional(const Signature& sig, Py_ssize_t given) {
    std::string m = full_name(sig) + " takes ";
    // With nreq 1, npos 3 and 4 given: "f() takes from 1 to 3 positional arguments but 4 were
    // given".
    if (sig.npos == sig.nreq) m += std::to_string(sig.npos);
    else m += "from " + std::to_string(sig.nreq) + " to " + std::to_string(sig.npos);
    m += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return Error::type(std::move(m));
}

// "<name> got an unexpected keyword argument '<key>'" and the like, built from
// the key object itself so that the name shows whole, as given (a lone
// surrogate or a NUL included).
Result<bool> keyword_error(const Signature& sig, const char* what, PyObject* key) {
    // A str key is used as is; any other key goes through str(), and if that fails its pending
    // error is passed on.
    const Ref text(PyUnicode_Check(key) ? Py_NewRef(key) : PyObject_Str(key));
    if (!text.get()) return fetched();
    PyObject* m = PyUnicode_FromFormat("%s %s '%U'", full_name(sig).c_str(), what, text.get());
    if (!m) return fetched();
    return err(Error::with_text(ErrorClass::Type, m));
}

Result<bool> missing_error(const Signature& sig, PyObject** out) {
    std::vector<const char*> missing;
    // Only the first nreq slots are required, so only their names are listed, in parameter order.
    for (int i = 0; i < sig.nreq; ++i) {
        if (!out[i]) missing.push_back(sig.params[i]);
    }
    return err(Error::type(full_name(sig) + " missing " + std::to_string(missing.size()) + " required positional " +
                           (missing.size() == 1 ? "argument" : "arguments") + ": " + name_list(missing)));
}

// A refused call's fault in the interpreter's words; out as place_arguments
// left it.
[[gnu::noinline]] Result<bool> refusal(const Signature& sig, Verdict v, Py_ssize_t nargs, PyObject** out) {
    switch (v.fault) {
    case Verdict::accepted: break;
    case Verdict::surplus: return err(too_many_positional(sig, nargs));
    case Verdict::unexpected: return keyword_error(sig, "got an unexpected keyword argument", v.key);
    case Verdict::repeated: return keyword_error(sig, "got multiple values for argument", v.key);
    case Verdict::missing: return missing_error(sig, out);
    }
    // Reached only for accepted, which extract_from never passes here.
    return true;
}

// Both forms' general path: place, and word a refusal.
[[gnu::always_inline]] inline Result<bool> extract_from(const Signature& sig, PyObject* const* args, Py_ssize_t nargs,
                                                        Keywords kw, PyObject** out) {
    // The keyword step is place_keywords inlined here, so both call forms word their refusals from
    // the same placement.
    const Verdict v = place_arguments<Verdict>(sig, args, nargs, kw, out, [&] [[gnu::always_inline]] {
        return place_keywords(sig, kw, nargs, out);
    });
    if (v) [[likely]] return true;
    return refusal(sig, v, nargs, out);
}

}  // namespace

void raise_finalised() { finalised_error().raise(); }

bool place_keywords_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out) {
    // The Verdict's fault is dropped: false only tells the caller to rerun the call through
    // extract_general for its wording.
    return static_cast<bool>(place_keywords(sig, Keywords::of_call(args, nargs, kwnames), nargs, out));
}

Result<bool> extract_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                             PyObject** out) {
    return extract_from(sig, args, nargs, Keywords::of_call(args, nargs, kwnames), out);
}

bool no_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return run<int>([&]() -> Result<int> {
        // One slot although the signature has none: with no parameters, every keyword is
        // unexpected before any slot is written.
        PyObject* none[1];
        // An empty keyword tuple is accepted. Any real argument sets the frame's TypeError, and
        // run then yields -1 instead of 1.
        QUELT_CHECK(extract_general(sig, args, nargs, kwnames, none));
        return 1;
    }) == 1;
}

Result<bool> extract_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    // A null tuple counts as no positional arguments.
    const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    PyObject* const* items = args ? &PyTuple_GET_ITEM(args, 0) : nullptr;
    // The dict is the interpreter's private copy for this call.
    return extract_from(sig, items, nargs, Keywords::of_dict(kwargs), out);
}

}  // namespace quelt::py

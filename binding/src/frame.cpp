#include "frame.hpp"

#include <exception>
#include <string>
#include <vector>

#include "ref.hpp"

namespace quelt::py {

void raise_current_exception() noexcept {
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
    if (sig.npos == sig.nreq) m += std::to_string(sig.npos);
    else m += "from " + std::to_string(sig.nreq) + " to " + std::to_string(sig.npos);
    m += " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return Error::type(std::move(m));
}

int param_index(const Signature& sig, PyObject* key) {
    const int n = sig.npos + sig.nkwonly;
    for (int i = 0; i < n; ++i) {
        if (names_parameter(key, sig.params[i])) return i;
    }
    return -1;
}

// "<name> got an unexpected keyword argument '<key>'" and the like, built from
// the key object itself so that the name shows whole, as given (a lone
// surrogate or a NUL included).
Result<bool> keyword_error(const Signature& sig, const char* what, PyObject* key) {
    const Ref text(PyUnicode_Check(key) ? Py_NewRef(key) : PyObject_Str(key));
    if (!text.get()) return fetched();
    PyObject* m = PyUnicode_FromFormat("%s %s '%U'", full_name(sig).c_str(), what, text.get());
    if (!m) return fetched();
    return err(Error::with_text(ErrorClass::Type, m));
}

Result<bool> place_keyword(const Signature& sig, PyObject* key, PyObject* value, PyObject** out) {
    const int i = param_index(sig, key);
    if (i < 0) return keyword_error(sig, "got an unexpected keyword argument", key);
    if (out[i]) return keyword_error(sig, "got multiple values for argument", key);
    out[i] = value;
    return true;
}

Result<bool> check_missing(const Signature& sig, PyObject** out) {
    std::vector<const char*> missing;
    for (int i = 0; i < sig.nreq; ++i) {
        if (!out[i]) missing.push_back(sig.params[i]);
    }
    if (missing.empty()) return true;
    return err(Error::type(full_name(sig) + " missing " + std::to_string(missing.size()) + " required positional " +
                           (missing.size() == 1 ? "argument" : "arguments") + ": " + name_list(missing)));
}

// gather for the constructor form with a keyword dict.
bool gather_dict(const Signature& sig, PyObject* args, Py_ssize_t nargs, PyObject* kwargs, PyObject** out) {
    const int n = sig.npos + sig.nkwonly;
    if (nargs > sig.npos) return false;
    for (int i = 0; i < n; ++i) out[i] = i < nargs ? PyTuple_GET_ITEM(args, i) : nullptr;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        const int j = keyword_index(sig, key);
        if (j < 0 || out[j]) return false;
        out[j] = value;
    }
    for (int j = static_cast<int>(nargs); j < sig.nreq; ++j) {
        if (!out[j]) return false;
    }
    return true;
}

}  // namespace

bool place_keywords_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                            PyObject** out) {
    return place_keywords(sig, args, nargs, kwnames, out);
}

Result<bool> extract_general(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                             PyObject** out) {
    const int n = sig.npos + sig.nkwonly;
    for (int i = 0; i < n; ++i) out[i] = nullptr;
    if (nargs > sig.npos) return err(too_many_positional(sig, nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    if (kwnames) {
        const Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nk; ++k) {
            QUELT_CHECK(place_keyword(sig, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out));
        }
    }
    return check_missing(sig, out);
}

bool no_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    try {
        PyObject* none[1];
        auto ok = extract_general(sig, args, nargs, kwnames, none);
        if (ok) return true;
        std::move(ok.error()).raise();
    } catch (...) {
        raise_current_exception();
    }
    return false;
}

Result<bool> extract_tuple(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
    if (!kwargs || PyDict_GET_SIZE(kwargs) == 0) {
        PyObject* const* items = args ? &PyTuple_GET_ITEM(args, 0) : nullptr;
        return extract(sig, items, nargs, nullptr, out);
    }
    // The dict is the interpreter's private copy for this call.
    if (gather_dict(sig, args, nargs, kwargs, out)) [[likely]] return true;
    const int n = sig.npos + sig.nkwonly;
    for (int i = 0; i < n; ++i) out[i] = nullptr;
    if (nargs > sig.npos) return err(too_many_positional(sig, nargs));
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = PyTuple_GET_ITEM(args, i);
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
        QUELT_CHECK(place_keyword(sig, key, value, out));
    }
    return check_missing(sig, out);
}

}  // namespace quelt::py

// Conversions of Python arguments: integers of a given width, booleans,
// strings, sequences and fixed-length tuples, and the instance-test error.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "ref.hpp"

namespace quelt::py {

// "'int' object is not an instance of 'Calendar'" (or "'None' is not ...").
// A failure to read the type's name that must propagate is the error instead.
Error not_instance(PyObject* obj, std::string_view class_name);

// The name of obj's type, without its module; "<unknown>" if it can't be read
// (a failure that must propagate is the result instead).
Result<std::string> type_name_of(PyObject* obj);

inline Result<std::int64_t> to_i64(PyObject* obj) {
    // An exact int small enough to be stored in one digit, read in place.
    if (PyLong_CheckExact(obj) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(obj))) [[likely]] {
        return static_cast<std::int64_t>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(obj)));
    }
    long long v = PyLong_AsLongLong(obj);
    if (v == -1 && PyErr_Occurred()) return fetched();
    return static_cast<std::int64_t>(v);
}

inline Error integral_overflow() { return Error::overflow("out of range integral type conversion attempted"); }

// A Python integer (or __index__ object) narrowed to T.
template <class T>
Result<T> to_int(PyObject* obj) {
    QUELT_TRY(v, to_i64(obj));
    if constexpr (!std::is_same_v<T, std::int64_t>) {
        if (*v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            *v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return err(integral_overflow());
        }
    }
    return static_cast<T>(*v);
}

// Only True and False (and numpy's boolean scalar).
Result<bool> to_bool(PyObject* obj);

// A str (or subclass) as UTF-8, valid while obj lives.
Result<std::string_view> to_str(PyObject* obj);

// A tuple of exactly n items (borrowed).
Result<PyObject*> to_tuple(PyObject* obj, Py_ssize_t n);

// Refuses a str and anything the sequence check refuses; nullptr + error set otherwise.
Result<bool> check_sequence(PyObject* obj);

// Each item of a sequence converted in order by `conv` (PyObject* -> Result<T>),
// but no more than `at_most`: the items past them are never read, so a caller
// that refuses a longer list (a calendar recipe's) does no work for them.
template <class T, class Conv>
Result<std::vector<T>> to_vector(PyObject* obj, Conv&& conv, std::size_t at_most = SIZE_MAX) {
    QUELT_CHECK(check_sequence(obj));
    std::vector<T> out;
    // The reported length is only a hint: a hostile __len__ must not reserve
    // gigabytes, and one that fails is ignored unless its failure must propagate.
    Py_ssize_t hint = PyObject_Size(obj);
    if (hint < 0) {
        QUELT_CHECK(discard_current());
    } else {
        out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(hint, 4096)));
    }
    if (PyTuple_CheckExact(obj)) {
        const Py_ssize_t n = PyTuple_GET_SIZE(obj);
        for (Py_ssize_t i = 0; i < n && out.size() < at_most; ++i) {
            QUELT_TRY(v, conv(PyTuple_GET_ITEM(obj, i)));
            out.push_back(std::move(*v));
        }
        return out;
    }
    // Released on every exit, a throwing push_back included.
    Ref it(PyObject_GetIter(obj));
    if (!it.get()) return fetched();
    while (out.size() < at_most) {
        Ref item(PyIter_Next(it.get()));
        if (!item.get()) break;
        QUELT_TRY(v, conv(item.get()));
        out.push_back(std::move(*v));
    }
    if (PyErr_Occurred()) return fetched();
    return out;
}

// A new list of n items made by make(i), each a new reference; nothing leaks on failure.
template <class Make>
Result<PyObject*> build_list(std::size_t n, Make make) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
    if (!list.get()) return fetched();
    for (std::size_t i = 0; i < n; ++i) {
        QUELT_TRY(item, make(i));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), *item);
    }
    return list.release();
}

}  // namespace quelt::py

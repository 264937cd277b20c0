// Dates and fractions at the boundary: the only way a date enters the engines
// (to_day_number) and the only way one leaves (to_py_date).
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "date.hpp"
#include "error.hpp"

namespace quelt::py {

inline constexpr std::int64_t kOrdinalOffset = 693961;  // date(1901, 1, 1).toordinal()

// A datetime.date (or subclass, but not a datetime.datetime) as a Date.
Result<Date> to_day_number(PyObject* obj);

// As to_day_number, but anything that is not a date at all is "none".
Result<std::optional<Date>> optional_date(PyObject* obj);

// A new datetime.date.
Result<PyObject*> to_py_date(Date d);

// `given` itself when it is exactly a datetime.date and `d` is the day it was
// converted from (a date is immutable, so nothing can tell the two apart but
// `is`); otherwise a new datetime.date, as to_py_date.
Result<PyObject*> to_py_date_or_same(Date d, PyObject* given, Date given_day);

// A new list of new dates, ascending day numbers expected (any order works).
Result<PyObject*> py_date_list(std::span<const Date> days);

// Two new dates; nothing leaks if the second fails.
Result<std::pair<PyObject*, PyObject*>> py_date_pair(Date a, Date b);

// fractions.Fraction, looked up once.
Result<PyObject*> fraction_class();

// fraction_class()(numerator, denominator); the engine value is already reduced.
Result<PyObject*> make_fraction(std::int64_t numerator, std::uint64_t denominator, PyObject* fraction_cls);

}  // namespace quelt::py

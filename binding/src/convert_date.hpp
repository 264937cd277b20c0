// Dates and fractions at the boundary: the only way a date enters the engines
// (to_day_number) and the only way one leaves (to_py_date).
#pragma once

#include <Python.h>
// For the field macros of the exact-type fast path only: the C API's capsule
// pointer (a per-unit static in this header) is used in convert_date.cpp alone.
#include <datetime.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "date.hpp"
#include "day_table.hpp"
#include "error.hpp"
#include "once.hpp"

namespace quelt::py {

inline constexpr std::int64_t kOrdinalOffset = 693961;  // date(1901, 1, 1).toordinal()

// The exact datetime.date class once a date has been converted (nullptr before).
extern Published<PyTypeObject, drop_reference<PyTypeObject>> exact_date_type;

// An exact date as read: its day number, its fields and its month's days.
struct ExactDay {
    Date day;
    int year, month, mday;
    DaySpan month_days;

    YearMonthDay split() const {
        return {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(mday)};
    }
};

// The common case of every date argument, inline and never failing: true with
// the day when obj is exactly a datetime.date in range; false for anything
// else, which only to_day_number judges.
inline bool exact_day(PyObject* obj, ExactDay& out) {
    PyTypeObject* t = exact_date_type.peek();
    if (!t || !Py_IS_TYPE(obj, t)) return false;
    const int y = PyDateTime_GET_YEAR(obj), m = PyDateTime_GET_MONTH(obj), d = PyDateTime_GET_DAY(obj);
    const JoinedDay joined = Date::from_fields(y, m, d);
    if (!joined) return false;
    out = {joined.day, y, m, d, joined.month};
    return true;
}
// The day alone, for the callers that need nothing else: with an ExactDay in
// their own scope, the date questions' fast paths compile to a register spill
// and a few instructions more.
inline bool exact_day(PyObject* obj, Date& out) {
    ExactDay e;
    if (!exact_day(obj, e)) return false;
    out = e.day;
    return true;
}

// A datetime.date (or subclass, but not a datetime.datetime) as a Date.
Result<Date> to_day_number_general(PyObject* obj);
inline Result<Date> to_day_number(PyObject* obj) {
    if (Date d; exact_day(obj, d)) [[likely]] return d;
    return to_day_number_general(obj);
}

// As to_day_number, but anything that is not a date at all is "none".
Result<std::optional<Date>> optional_date(PyObject* obj);

// A new datetime.date.
Result<PyObject*> to_py_date(Date d);
// None for no date.
inline Result<PyObject*> to_py_date_or_none(std::optional<Date> d) {
    if (!d) return Py_NewRef(Py_None);
    return to_py_date(*d);
}

// The datetime C API, loaded before exact_date_type is published.
extern Published<const PyDateTime_CAPI> datetime_api_ptr;

// `given` itself when it is exactly a datetime.date holding `d` (a date is
// immutable, so nothing can tell the two apart but `is`); otherwise a new
// datetime.date, as to_py_date.  The fast paths pass what exact_day read from
// `given` (so the C API is loaded), and a day in its month takes its year and
// month and its distance from the month's first, without a split; the general
// paths leave `given` to be read here.
// Always inlined: the fast paths' one output routine, which the compiler would
// otherwise move out of line once enough callers share it.
[[gnu::always_inline]] inline Result<PyObject*> to_py_date_or_same(Date d, PyObject* given,
                                                                   const ExactDay* read = nullptr) {
    ExactDay own;
    if (!read) {
        if (!exact_day(given, own)) return to_py_date(d);
        read = &own;
    }
    const ExactDay& g = *read;
    if (d == g.day) return Py_NewRef(given);
    const PyDateTime_CAPI* api = datetime_api_ptr.peek();
    PyObject* o;
    if (d.value >= g.month_days.first && d.value < g.month_days.end) {
        o = api->Date_FromDate(g.year, g.month, static_cast<int>(d.value - g.month_days.first + 1), api->DateType);
    } else {
        const auto ymd = d.to_ymd();
        o = api->Date_FromDate(ymd.year, ymd.month, ymd.day, api->DateType);
    }
    if (o) [[likely]] return o;
    return fetched();
}

// A new list of new dates, ascending day numbers expected (any order works).
Result<PyObject*> py_date_list(std::span<const Date> days);
// The same for holidays whose fields the day table has already split.
Result<PyObject*> py_date_list(std::span<const HolidayEntry> days);

// Two new dates; nothing leaks if the second fails.
Result<std::pair<PyObject*, PyObject*>> py_date_pair(Date a, Date b);

// fractions.Fraction, looked up once.
Result<PyObject*> fraction_class();

// fraction_class()(numerator, denominator); the engine value is already reduced.
Result<PyObject*> make_fraction(std::int64_t numerator, std::uint64_t denominator, PyObject* fraction_cls);

}  // namespace quelt::py

// Dates and fractions at the boundary: the only way a date enters the engines
// (to_day_number) and the only way one leaves (to_py_date).
#pragma once

#include <Python.h>
// For the field macros of the exact-type fast path only: the C API's capsule
// pointer (a per-unit static in this header) is used in convert_date.cpp alone.
#include <datetime.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "date.hpp"
#include "day_table.hpp"
#include "error.hpp"

namespace quelt::py {

inline constexpr std::int64_t kOrdinalOffset = 693961;  // date(1901, 1, 1).toordinal()

// The exact datetime.date class once a date has been converted (nullptr before).
extern std::atomic<PyTypeObject*> exact_date_type;

// An exact date as read: its day number, its fields and its month's length.
struct ExactDay {
    Date day;
    int year, month, mday, month_length;

    YearMonthDay split() const {
        return {static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(mday)};
    }
};

// The day of fields y, m, d when that day exists in 1901..=2199.
inline bool day_of_fields(int y, int m, int d, ExactDay& out) {
    if (y < kFirstYear || y > kLastYear) return false;
    const auto month = static_cast<std::uint32_t>(m) - 1;  // 0..11 when valid
    const auto day = static_cast<std::uint32_t>(d) - 1;    // 0..length-1 when valid
    if (month >= 12) return false;
    // Leapness from the year table (its start is read anyway), not by division.
    const std::uint32_t start = year_start_table[static_cast<std::uint32_t>(y) - kFirstYear];
    const bool leap = year_start_table[static_cast<std::uint32_t>(y) - kFirstYear + 1] - start == 366;
    const std::uint32_t* before = days_before_month[leap ? 1 : 0];
    const std::uint32_t length = before[month + 1] - before[month];
    if (day >= length) return false;
    out = {Date{start + before[month] + day}, y, m, d, static_cast<int>(length)};
    return true;
}

// The common case of every date argument, inline and never failing: true with
// the day when obj is exactly a datetime.date in range; false for anything
// else, which only to_day_number judges.
inline bool exact_day(PyObject* obj, ExactDay& out) {
    PyTypeObject* t = exact_date_type.load(std::memory_order_acquire);
    return t && Py_IS_TYPE(obj, t) &&
           day_of_fields(PyDateTime_GET_YEAR(obj), PyDateTime_GET_MONTH(obj), PyDateTime_GET_DAY(obj), out);
}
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

// `given` itself when it is exactly a datetime.date and `d` is the day it was
// converted from (a date is immutable, so nothing can tell the two apart but
// `is`); otherwise a new datetime.date, as to_py_date.
Result<PyObject*> to_py_date_or_same(Date d, PyObject* given, Date given_day);

// The datetime C API, loaded before exact_date_type is published.
extern std::atomic<const PyDateTime_CAPI*> datetime_api_ptr;

// to_py_date_or_same for a `given` that exact_day read as `g` (so the C API
// is loaded), inline for the fast paths.  A day in g's month takes g's fields
// shifted instead of a split of its own.
inline Result<PyObject*> exact_date_or_same(Date d, PyObject* given, const ExactDay& g) {
    if (d == g.day) return Py_NewRef(given);
    const PyDateTime_CAPI* api = datetime_api_ptr.load(std::memory_order_acquire);
    const int mday = g.mday + static_cast<int>(static_cast<std::int64_t>(d.value) - g.day.value);
    PyObject* o;
    if (mday >= 1 && mday <= g.month_length) {
        o = api->Date_FromDate(g.year, g.month, mday, api->DateType);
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

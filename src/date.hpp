// The date model: day numbers from 1901-01-01 over the span 1901..=2199, and
// all the calendar arithmetic the engines do, in integers.
#pragma once

#include <array>
#include <cassert>
#include <compare>
#include <cstdint>

#include "enums.hpp"
#include "period.hpp"
#include "time_error.hpp"

namespace quelt {

inline constexpr std::uint16_t kFirstYear = 1901;
inline constexpr std::uint16_t kLastYear = 2199;
inline constexpr std::uint32_t kYearCount = kLastYear - kFirstYear + 1;  // 299
inline constexpr std::uint32_t kDayCount = 109208;  // exclusive bound of every Date
inline constexpr std::uint32_t kMaxDay = kDayCount - 1;

// The Gregorian rule, written once: every leap-year answer of the engines
// comes from here (at run time by the tables built from it).
constexpr bool is_leap_year(std::uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month-length rule, written once; the tables below are built from it.
constexpr std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
    assert(month >= 1 && month <= 12);
    if ((0x15aau >> month) & 1u) return 31;  // Jan Mar May Jul Aug Oct Dec
    if ((0xa50u >> month) & 1u) return 30;   // Apr Jun Sep Nov
    return is_leap_year(year) ? 29 : 28;
}

// The days [first, end) of one month or one year.
struct DaySpan {
    std::uint32_t first, end;
    friend constexpr bool operator==(const DaySpan&, const DaySpan&) = default;
    constexpr std::uint32_t length() const { return end - first; }
};

struct Date;
struct Year;
struct YearMonthDay;
struct JoinedDay;

namespace detail {
// The builders of the tables below, each from the rules above.
// Entry i: the day number of 1 January of 1901 + i; entry 299 is the 2200 sentinel.
constexpr std::array<std::uint32_t, kYearCount + 1> make_year_starts() {
    std::array<std::uint32_t, kYearCount + 1> t{};
    std::uint32_t d = 0;
    for (std::uint32_t i = 0; i <= kYearCount; ++i) {
        t[i] = d;
        d += is_leap_year(kFirstYear + i) ? 366 : 365;
    }
    return t;
}

// Entry [leap][m - 1]: days of the year before month m; entry 12: the year's length.
constexpr std::array<std::array<std::uint32_t, 13>, 2> make_days_before_month() {
    std::array<std::array<std::uint32_t, 13>, 2> t{};
    for (std::uint32_t leap = 0; leap < 2; ++leap)
        for (std::uint32_t m = 1; m <= 12; ++m) t[leap][m] = t[leap][m - 1] + month_length(leap ? 2000 : 2001, m);
    return t;
}

// Entry [leap][day of the year, 0-based]: month << 8 | day of the month.
constexpr std::array<std::array<std::uint16_t, 366>, 2> make_month_day_of_doy() {
    std::array<std::array<std::uint16_t, 366>, 2> t{};
    for (std::uint32_t leap = 0; leap < 2; ++leap) {
        std::uint32_t doy = 0;
        for (std::uint32_t m = 1; m <= 12; ++m)
            for (std::uint32_t d = 1; d <= month_length(leap ? 2000 : 2001, m); ++d)
                t[leap][doy++] = static_cast<std::uint16_t>(m << 8 | d);
    }
    return t;
}

// Blocks of 256 days, each touching at most two years: entry b holds what
// locating any day of block b needs (its year, that year's span and
// leapness) in one read.
struct YearBlock {
    std::uint32_t start, next_start, next_end;  // 1 January of the block's first year, of the next, of the one after
    std::uint16_t index;                        // the first year's index, 0 for 1901
    std::uint8_t leap, next_leap;
};
inline constexpr std::uint32_t kYearBlocks = (kDayCount + 255) / 256;
constexpr std::array<YearBlock, kYearBlocks> make_year_blocks(const std::array<std::uint32_t, kYearCount + 1>& starts) {
    std::array<YearBlock, kYearBlocks> t{};
    std::uint32_t i = 0;
    for (std::uint32_t b = 0; b < kYearBlocks; ++b) {
        while (starts[i + 1] <= b * 256) ++i;
        const bool has_next = i + 1 < kYearCount;  // the last block holds one year only
        t[b] = {starts[i], starts[i + 1], has_next ? starts[i + 2] : starts[i + 1], static_cast<std::uint16_t>(i),
                static_cast<std::uint8_t>(is_leap_year(kFirstYear + i)),
                static_cast<std::uint8_t>(has_next && is_leap_year(kFirstYear + i + 1))};
    }
    return t;
}

// Entry k: the day number of the first of month k counted from January 1901
// (index year·12 + month - 1 from there); the last entry is 1 January 2200.
inline constexpr std::uint32_t kMonthCount = kYearCount * 12;
constexpr std::array<std::uint32_t, kMonthCount + 1> make_month_firsts() {
    std::array<std::uint32_t, kMonthCount + 1> t{};
    std::uint32_t d = 0;
    for (std::uint32_t k = 0; k < kMonthCount; ++k) {
        t[k] = d;
        d += month_length(kFirstYear + k / 12, k % 12 + 1);
    }
    t[kMonthCount] = d;
    return t;
}

// Month arithmetic from a day's fields (date.cpp), the one reader of month_first.
Expected<Date> add_months_to(const YearMonthDay& from, std::int32_t n);
}  // namespace detail

// The tables behind the date model's small public set: Date::to_ymd,
// year_index, month_span, year_span, from_fields and from_ymd, Year::start,
// and month arithmetic.  Nothing else reads them: a fast path that needs a
// day's fields or spans calls that set.
class DateTables {
    friend struct Date;
    friend struct Year;
    friend Expected<Date> detail::add_months_to(const YearMonthDay&, std::int32_t);

    static constexpr auto year_start = detail::make_year_starts();
    static constexpr auto days_before_month = detail::make_days_before_month();
    static constexpr auto month_day_of_doy = detail::make_month_day_of_doy();
    // The one per-block year table: to_ymd, year_index and the spans all locate a day through it.
    static constexpr auto year_blocks = detail::make_year_blocks(year_start);
    static constexpr auto month_first = detail::make_month_firsts();

    // A day's year: its index, span and leapness.
    struct Located {
        std::uint32_t index, start, end, leap;
    };
    static constexpr Located locate(std::uint32_t v) {
        assert(v <= kMaxDay);
        const detail::YearBlock& b = year_blocks[v >> 8];
        if (v < b.next_start) return {b.index, b.start, b.next_start, b.leap};
        return {b.index + 1u, b.next_start, b.next_end, b.next_leap};
    }

    // Year index i's leapness read off the year table: the run-time form of
    // is_leap_year, no division.
    static constexpr std::uint32_t leap_of(std::uint32_t i) { return year_start[i + 1] - year_start[i] == 366 ? 1 : 0; }

    static_assert(year_start[kYearCount] == kDayCount && month_first[detail::kMonthCount] == kDayCount);
    static_assert(days_before_month[0][12] == 365 && days_before_month[1][12] == 366);
};

struct Month {
    std::uint8_t value = 1;
    friend constexpr auto operator<=>(const Month&, const Month&) = default;
    // "Jan" .. "Dec"; the value is always 1..=12.
    constexpr const char* to_string() const {
        assert(value >= 1 && value <= 12);
        constexpr const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return names[(value - 1) % 12];
    }
};

struct Year {
    std::uint16_t value = kFirstYear;
    friend constexpr auto operator<=>(const Year&, const Year&) = default;

    // A year known to be in range (a constant, or one already checked).
    static constexpr Year literal(std::uint16_t y) {
        assert(y >= kFirstYear && y <= kLastYear && "Year::literal: argument must be in 1901..=2199");
        return Year{y};
    }
    static constexpr Expected<Year> checked(std::uint32_t y) {
        if (y < kFirstYear || y > kLastYear) return fail(TimeError::YearOutOfRange);
        return Year{static_cast<std::uint16_t>(y)};
    }

    // Only for a year of the span; callers test a year that may lie outside first.
    constexpr std::uint32_t index() const {
        assert(value >= kFirstYear && value <= kLastYear);
        return value - kFirstYear;
    }
    constexpr bool is_leap() const { return is_leap_year(value); }
    constexpr std::uint32_t start() const { return DateTables::year_start[index()]; }  // day of 1 Jan
    constexpr std::uint32_t length() const { return is_leap() ? 366 : 365; }

    // 1-based day of the year of Easter Sunday and Monday (easter.hpp).
    std::uint32_t easter_sunday(EasterMethod method) const;
    std::uint32_t easter_monday(EasterMethod method) const { return easter_sunday(method) + 1; }
};

struct YearRange {
    Year from;
    Year to;
    friend constexpr bool operator==(const YearRange&, const YearRange&) = default;
    // Both years already validated, to >= from.
    static constexpr YearRange literal_between(Year from, Year to) {
        assert(!(to < from) && "YearRange::literal_between: to < from");
        return {from, to};
    }
    static constexpr YearRange full() { return {Year{kFirstYear}, Year{kLastYear}}; }
    constexpr bool contains(Year y) const { return from <= y && y <= to; }
};

struct YearMonthDay {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    friend constexpr bool operator==(const YearMonthDay&, const YearMonthDay&) = default;
};

// A day number: 0 is 1901-01-01 (a Tuesday), 109207 is 2199-12-31.
struct Date {
    std::uint32_t value = 0;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;

    static constexpr Expected<Date> checked(std::int64_t d) {
        if (d < 0 || d > kMaxDay) return fail(TimeError::DateOutOfRange);
        return Date{static_cast<std::uint32_t>(d)};
    }
    // The day number of a valid year, month and day (a literal, or fields
    // already checked).
    static constexpr Date from_ymd(std::uint32_t y, std::uint32_t m, std::uint32_t d) {
        assert(y >= kFirstYear && y <= kLastYear && m >= 1 && m <= 12 && d >= 1 && d <= month_length(y, m));
        const std::uint32_t i = y - kFirstYear;
        return Date{DateTables::year_start[i] + DateTables::days_before_month[DateTables::leap_of(i)][m - 1] + d - 1};
    }
    // The checked join: the day of fields y, m, d, with the span of its month
    // (which the join reads anyway), when that day exists in 1901..=2199;
    // false for any other fields (a month 0 or 13, a 30 February, a year
    // outside the span).
    static constexpr JoinedDay from_fields(std::int32_t y, std::int32_t m, std::int32_t d);

    // The weekday: day 0 is a Tuesday, so (value + 1) % 7 + 1 is the ISO
    // number.  The one place a day number becomes a weekday.
    constexpr Weekday weekday() const { return static_cast<Weekday>((value + 1) % 7 + 1); }

    // Index of this day's year, 0 for 1901.
    constexpr std::uint32_t year_index() const { return DateTables::locate(value).index; }

    // Splits the day into its fields: two small tables instead of a search,
    // each read once.  Every date leaving the engines passes through here.
    constexpr YearMonthDay to_ymd() const {
        const auto y = DateTables::locate(value);
        const std::uint16_t md = DateTables::month_day_of_doy[y.leap][value - y.start];
        return {static_cast<std::uint16_t>(kFirstYear + y.index), static_cast<std::uint8_t>(md >> 8),
                static_cast<std::uint8_t>(md & 0xff)};
    }
    // The days of this day's month, and of its year.
    constexpr DaySpan month_span() const {
        const auto y = DateTables::locate(value);
        const std::uint32_t month = DateTables::month_day_of_doy[y.leap][value - y.start] >> 8;  // 1..12
        const auto& before = DateTables::days_before_month[y.leap];
        return {y.start + before[month - 1], y.start + before[month]};
    }
    constexpr DaySpan year_span() const {
        const auto y = DateTables::locate(value);
        return {y.start, y.end};
    }
    constexpr Year year() const { return Year{to_ymd().year}; }
    constexpr bool is_month_end() const {
        const auto ymd = to_ymd();
        return ymd.day == month_length(ymd.year, ymd.month);
    }

    // Month arithmetic clamps the day to the target month's length:
    //   2024-01-31 + 1M = 2024-02-29,  2023-01-31 + 1M = 2023-02-28,
    //   2024-02-29 + 12M = 2025-02-28,  2023-04-30 + 1M = 2023-05-30.
    // It clamps rather than normalises (2024-02-31 is not read as 2024-03-02)
    // because a month step must land in the target month: a monthly coupon
    // due on the 31st falls on the last day of February, not in March.  The
    // price is that steps do not undo each other:
    //   2024-03-31 - 1M + 1M = 2024-02-29 + 1M = 2024-03-29,
    // which is why a schedule steps every date from its anchor by a multiple
    // of the tenor rather than from the date before.  Kind 5 outside the span.
    Expected<Date> add_months(std::int32_t n) const;
    // Days and weeks count calendar days; months and years clamp as above.
    // With end_of_month a month or year step from the last day of a month
    // lands on the last day of the target month, and from any other day it
    // just clamps:
    //   2024-02-29 + 1M = 2024-03-31,  2023-04-30 + 1M = 2023-05-31,
    //   2024-02-28 + 1M = 2024-03-28 (not a month end),
    //   2023-01-30 + 1M = 2023-02-28 (clamped, not snapped).
    // Days and weeks never snap.  Kind 5 outside the span or on overflow of
    // 7 * count or 12 * count.
    Expected<Date> step(PeriodUnit unit, std::int32_t count, bool end_of_month) const;
    // The same for a day its caller has already split: `split` must be to_ymd().
    Expected<Date> step(PeriodUnit unit, std::int32_t count, bool end_of_month, const YearMonthDay& split) const;
    // step without snapping: date + Period.
    Expected<Date> add_period(Period p) const { return step(p.unit, p.length, false); }
    // date - Period: 2024-03-31 - 1M = 2024-02-29.  A length of INT32_MIN
    // cannot be negated: kind 5.
    Expected<Date> sub_period(Period p) const;
};

// What the checked join gives: the day and the days of its month, or, when
// the fields name no day, day 0 and an empty month (false).  A plain value
// rather than an optional: the join sits on every date argument's path and
// this one stays in registers.
struct JoinedDay {
    Date day;
    DaySpan month;
    constexpr explicit operator bool() const { return month.end != 0; }
};

constexpr JoinedDay Date::from_fields(std::int32_t y, std::int32_t m, std::int32_t d) {
    const auto i = static_cast<std::uint32_t>(y) - kFirstYear;  // 0..298 when in range
    const auto month = static_cast<std::uint32_t>(m) - 1;       // 0..11 when valid
    const auto day = static_cast<std::uint32_t>(d) - 1;         // 0..length-1 when valid
    if (i >= kYearCount || month >= 12) return {};
    const auto& before = DateTables::days_before_month[DateTables::leap_of(i)];
    const std::uint32_t first = DateTables::year_start[i] + before[month];
    const std::uint32_t end = DateTables::year_start[i] + before[month + 1];
    if (day >= end - first) return {};
    return {Date{first + day}, {first, end}};
}

}  // namespace quelt

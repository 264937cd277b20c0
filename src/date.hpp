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

constexpr bool is_leap_year(std::uint32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr std::uint32_t month_length(std::uint32_t year, std::uint32_t month) {
    assert(month >= 1 && month <= 12);
    if ((0x15aau >> month) & 1u) return 31;
    if ((0xa50u >> month) & 1u) return 30;
    return is_leap_year(year) ? 29 : 28;
}

namespace detail {
constexpr std::array<std::uint32_t, kYearCount + 1> make_year_starts() {
    std::array<std::uint32_t, kYearCount + 1> t{};
    std::uint32_t d = 0;
    for (std::uint32_t i = 0; i <= kYearCount; ++i) {
        t[i] = d;
        d += is_leap_year(kFirstYear + i) ? 366 : 365;
    }
    return t;
}
}  // namespace detail

// Entry i: the day number of 1 January of 1901 + i; entry 299 is the 2200 sentinel.
inline constexpr std::array<std::uint32_t, kYearCount + 1> year_start_table = detail::make_year_starts();

namespace detail {
// Entry b: the index of the year holding day 256·b.  A block of 256 days
// touches at most two years, so the year of any day is this or the next.
inline constexpr std::uint32_t kYearBlocks = (kDayCount + 255) / 256;
constexpr std::array<std::uint16_t, kYearBlocks> make_year_of_block() {
    std::array<std::uint16_t, kYearBlocks> t{};
    std::uint32_t i = 0;
    for (std::uint32_t b = 0; b < kYearBlocks; ++b) {
        while (year_start_table[i + 1] <= b * 256) ++i;
        t[b] = static_cast<std::uint16_t>(i);
    }
    return t;
}
inline constexpr std::array<std::uint16_t, kYearBlocks> year_of_block = make_year_of_block();

// The same blocks with what splitting a day needs of the two years a block
// can touch, in one read: the first day of each and whether each is leap.
struct YearBlock {
    std::uint32_t start, next_start;  // 1 January of the block's first year and of the one after
    std::uint16_t index;              // the first year's index in year_start_table
    std::uint8_t leap, next_leap;
};
constexpr std::array<YearBlock, kYearBlocks> make_year_blocks() {
    std::array<YearBlock, kYearBlocks> t{};
    for (std::uint32_t b = 0; b < kYearBlocks; ++b) {
        const std::uint32_t i = year_of_block[b];
        const auto leap = [](std::uint32_t y) {
            return static_cast<std::uint8_t>(year_start_table[y + 1] - year_start_table[y] == 366);
        };
        t[b] = {year_start_table[i], year_start_table[i + 1], static_cast<std::uint16_t>(i), leap(i),
                static_cast<std::uint8_t>(i + 1 < kYearCount ? leap(i + 1) : 0)};
    }
    return t;
}
inline constexpr std::array<YearBlock, kYearBlocks> year_blocks = make_year_blocks();

// Entry [leap][day of the year, 0-based]: month << 8 | day of the month.
constexpr std::array<std::array<std::uint16_t, 366>, 2> make_month_days() {
    std::array<std::array<std::uint16_t, 366>, 2> t{};
    for (std::uint32_t leap = 0; leap < 2; ++leap) {
        std::uint32_t doy = 0;
        for (std::uint32_t m = 1; m <= 12; ++m) {
            const std::uint32_t len = m == 2 ? 28 + leap : ((0x15aau >> m) & 1u) ? 31 : 30;
            for (std::uint32_t d = 1; d <= len; ++d) t[leap][doy++] = static_cast<std::uint16_t>(m << 8 | d);
        }
    }
    return t;
}
inline constexpr std::array<std::array<std::uint16_t, 366>, 2> month_day_of_doy = make_month_days();

// Entry k: the day number of the first of month k counted from January 1901
// (index year·12 + month - 1 from there); the last entry is 1 January 2200.
inline constexpr std::uint32_t kMonthCount = kYearCount * 12;
constexpr std::array<std::uint32_t, kMonthCount + 1> make_month_starts() {
    std::array<std::uint32_t, kMonthCount + 1> t{};
    std::uint32_t d = 0;
    for (std::uint32_t k = 0; k < kMonthCount; ++k) {
        t[k] = d;
        const std::uint32_t m = k % 12 + 1;
        const std::uint32_t year = kFirstYear + k / 12;
        d += ((0x15aau >> m) & 1u) ? 31 : ((0xa50u >> m) & 1u) ? 30 : is_leap_year(year) ? 29 : 28;
    }
    t[kMonthCount] = d;
    return t;
}
inline constexpr std::array<std::uint32_t, kMonthCount + 1> month_start_table = make_month_starts();
}  // namespace detail

// Entry m - 1: days of the year before month m; entry 12: the year's length.
inline constexpr std::uint32_t days_before_month[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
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
    constexpr std::uint32_t start() const { return year_start_table[index()]; }  // day of 1 Jan
    constexpr std::uint32_t length() const { return is_leap() ? 366 : 365; }

    // 1-based day of the year of Easter Sunday; method 0 Western, else Orthodox.
    std::uint32_t easter_sunday(std::uint8_t method) const;
    std::uint32_t easter_monday(std::uint8_t method) const { return easter_sunday(method) + 1; }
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
    // The day number of a valid year, month and day.
    static constexpr Date from_ymd(std::uint32_t y, std::uint32_t m, std::uint32_t d) {
        assert(y >= kFirstYear && y <= kLastYear && d >= 1 && d <= month_length(y, m));
        return Date{year_start_table[y - kFirstYear] + days_before_month[is_leap_year(y)][m - 1] + d - 1};
    }

    // The weekday: day 0 is a Tuesday, so (value + 1) % 7 + 1 is the ISO
    // number.  The one place a day number becomes a weekday.
    constexpr Weekday weekday() const { return static_cast<Weekday>((value + 1) % 7 + 1); }

    // Index of this day's year in year_start_table.
    constexpr std::uint32_t year_index() const {
        assert(value <= kMaxDay);
        const std::uint32_t i = detail::year_of_block[value >> 8];
        return i + (value >= year_start_table[i + 1] ? 1u : 0u);
    }

    // Two small tables instead of a search, each read once: every date
    // leaving the engines passes through here.
    constexpr YearMonthDay to_ymd() const {
        assert(value <= kMaxDay);
        const detail::YearBlock& b = detail::year_blocks[value >> 8];
        const bool next = value >= b.next_start;
        const std::uint32_t start = next ? b.next_start : b.start;
        const std::uint16_t md = detail::month_day_of_doy[next ? b.next_leap : b.leap][value - start];
        return {static_cast<std::uint16_t>(kFirstYear + b.index + (next ? 1 : 0)), static_cast<std::uint8_t>(md >> 8),
                static_cast<std::uint8_t>(md & 0xff)};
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

}  // namespace quelt

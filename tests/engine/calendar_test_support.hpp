// Small helpers shared by the calendar tests.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "date.hpp"

namespace quelt {

// Dates print as ISO text in test failures.
inline void PrintTo(const Date& d, std::ostream* os) {
    // gtest finds PrintTo by argument-dependent lookup in namespace quelt, so a failing comparison
    // of Dates prints year-month-day text.
    const auto p = d.to_ymd();
    // Sixteen bytes hold the ten characters of the zero-padded year-month-day form and its
    // terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{p.year}, unsigned{p.month}, unsigned{p.day});
    *os << buf;
}

}  // namespace quelt

namespace quelt::test {

using BDC = BusinessDayConvention;
// Every convention, in member order.
inline constexpr BDC kConventions[] = {BDC::Unadjusted, BDC::Following, BDC::ModifiedFollowing,
                                       BDC::Preceding, BDC::ModifiedPreceding};

inline Date ymd(std::uint32_t y, std::uint32_t m, std::uint32_t d) { return Date::from_ymd(y, m, d); }

// Same text as PrintTo, returned as a string for messages and expected values.
inline std::string iso(Date d) {
    const auto p = d.to_ymd();
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", unsigned{p.year}, unsigned{p.month}, unsigned{p.day});
    return buf;
}

// The lookup result is dereferenced directly, so the path must name a built-in calendar.
inline const Calendar& builtin(std::string_view path) { return find_builtin_calendar(path)->calendar(); }

inline constexpr Weekday kMon = Weekday::Mon, kTue = Weekday::Tue, kWed = Weekday::Wed, kThu = Weekday::Thu,
                         kFri = Weekday::Fri, kSat = Weekday::Sat, kSun = Weekday::Sun;

}  // namespace quelt::test

// Easter, looked up: for each computus, Easter Monday's 1-based day of the
// year for every year 1901..=2199.
#pragma once

#include <array>
#include <cstdint>

#include "date.hpp"

namespace quelt {

namespace detail {
// 1-based.
constexpr std::uint32_t day_of_year(std::uint32_t y, std::uint32_t m, std::uint32_t d) {
    return Date::from_ymd(y, m, d).value - Year::literal(static_cast<std::uint16_t>(y)).start() + 1;
}

// Meeus/Jones/Butcher: Gregorian Easter Sunday as a 1-based day of the year.
constexpr std::uint32_t western_easter_sunday(std::uint32_t y) {
    const std::uint32_t a = y % 19, b = y / 100, c = y % 100, d = b / 4, e = b % 4;
    const std::uint32_t f = (b + 8) / 25, g = (b - f + 1) / 3;
    const std::uint32_t h = (19 * a + b - d - g + 15) % 30;
    const std::uint32_t i = c / 4, k = c % 4;
    const std::uint32_t l = (32 + 2 * e + 2 * i - h - k) % 7;
    const std::uint32_t m = (a + 11 * h + 22 * l) / 451;
    const std::uint32_t month = (h + l - 7 * m + 114) / 31;
    const std::uint32_t day = (h + l - 7 * m + 114) % 31 + 1;
    return day_of_year(y, month, day);
}

// Meeus's Julian computus, moved onto the Gregorian calendar.
constexpr std::uint32_t orthodox_easter_sunday(std::uint32_t y) {
    const std::uint32_t a = y % 4, b = y % 7, c = y % 19;
    const std::uint32_t d = (19 * c + 15) % 30;
    const std::uint32_t e = (2 * a + 4 * b + 34 - d) % 7;
    const std::uint32_t month = (d + e + 114) / 31;
    const std::uint32_t day = (d + e + 114) % 31 + 1;
    // Julian day of the year (the Julian leap rule differs only in 1900/2100, which
    // lie outside March..May arithmetic), then the Gregorian offset.
    return day_of_year(y, month, day) + (y <= 2099 ? 13 : 14);
}

constexpr std::array<std::array<std::uint8_t, kYearCount>, 2> make_easter_monday_table() {
    std::array<std::array<std::uint8_t, kYearCount>, 2> t{};
    for (std::uint32_t i = 0; i < kYearCount; ++i) {
        t[0][i] = static_cast<std::uint8_t>(western_easter_sunday(kFirstYear + i) + 1);
        t[1][i] = static_cast<std::uint8_t>(orthodox_easter_sunday(kFirstYear + i) + 1);
    }
    return t;
}
}  // namespace detail

// [method][year - 1901]: 1-based day of the year of Easter Monday.
inline constexpr auto easter_monday_table = detail::make_easter_monday_table();

static_assert(easter_monday_table[0][0] == 98 && easter_monday_table[1][0] == 105);
static_assert(easter_monday_table[0][2024 - 1901] == 92 && easter_monday_table[1][2024 - 1901] == 127);
static_assert(easter_monday_table[0][2100 - 1901] == 88 && easter_monday_table[1][2100 - 1901] == 123);
static_assert(easter_monday_table[0][2199 - 1901] == 105 && easter_monday_table[1][2199 - 1901] == 112);
static_assert(easter_monday_table[1][2173 - 1901] == 130 && easter_monday_table[0][1913 - 1901] == 83);

inline std::uint32_t Year::easter_sunday(EasterMethod method) const {
    return easter_monday_table[method == EasterMethod::Western ? 0 : 1][index()] - 1u;
}

// The day number of Easter Sunday of a year.
inline Date easter_sunday_date(Year y, EasterMethod m) { return Date{y.start() + y.easter_sunday(m) - 1}; }

}  // namespace quelt

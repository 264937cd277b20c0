// Stored values of the closed sets the engines work with.  The Python
// enumeration classes hold exactly these values.
#pragma once

#include <cstdint>

namespace quelt {

// Recurrences per year: 1, 2, 3, 4, 6, 12, 13, 26, 52 or 365.
enum class Frequency : std::uint16_t {
    Annual = 1,
    Semiannual = 2,
    EveryFourthMonth = 3,
    Quarterly = 4,
    Bimonthly = 6,
    Monthly = 12,
    EveryFourthWeek = 13,
    Biweekly = 26,
    Weekly = 52,
    Daily = 365,
};

enum class EasterMethod : std::uint8_t { Western = 0, Orthodox = 1 };

// How a fixed-date holiday that falls on a weekend is observed.
enum class WeekendShift : std::uint8_t { None = 0, Forward = 1, SunForward = 2, SatBackSunForward = 3 };

enum class DateGenerationRule : std::uint8_t { Forward = 0, Backward = 1, Zero = 2 };

enum class BusinessDayConvention : std::uint8_t {
    Unadjusted = 0,
    Following = 1,
    ModifiedFollowing = 2,
    Preceding = 3,
    ModifiedPreceding = 4,
};

// ISO weekday, Monday 1 .. Sunday 7.
using Weekday = std::uint8_t;

// A set of weekdays: bit (ISO weekday - 1).
using Weekend = std::uint8_t;
inline constexpr Weekend kSatSun = 0x60;

}  // namespace quelt

// Stored values of the closed sets the engines work with.  Each set's members,
// their names and spellings are listed once, in enum_names.hpp, whose tables
// are checked against the enumerations here; the Python enumeration classes
// hold exactly the values listed there.
#pragma once

#include <cstdint>
#include <utility>

namespace quelt {

// The greatest member of each closed set, stated beside its enumeration: the
// check of its table (closed_set_check.hpp) reads every value up to it, so a
// member added past it must move it.
template <class E>
inline constexpr E last_member = E::no_last_member_stated;

// Recurrences per year.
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
template <>
inline constexpr Frequency last_member<Frequency> = Frequency::Daily;

enum class EasterMethod : std::uint8_t { Western = 0, Orthodox = 1 };
template <>
inline constexpr EasterMethod last_member<EasterMethod> = EasterMethod::Orthodox;

// How a fixed-date holiday that falls on a weekend is observed.
enum class WeekendShift : std::uint8_t { None = 0, Forward = 1, SunForward = 2, SatBackSunForward = 3 };
template <>
inline constexpr WeekendShift last_member<WeekendShift> = WeekendShift::SatBackSunForward;

enum class DateGenerationRule : std::uint8_t { Forward = 0, Backward = 1, Zero = 2 };
template <>
inline constexpr DateGenerationRule last_member<DateGenerationRule> = DateGenerationRule::Zero;

enum class BusinessDayConvention : std::uint8_t {
    Unadjusted = 0,
    Following = 1,
    ModifiedFollowing = 2,
    Preceding = 3,
    ModifiedPreceding = 4,
};
template <>
inline constexpr BusinessDayConvention last_member<BusinessDayConvention> = BusinessDayConvention::ModifiedPreceding;

// ISO weekday, Monday 1 .. Sunday 7.  A type of its own, so that neither a
// bare number nor a Weekend passes for one.
enum class Weekday : std::uint8_t { Mon = 1, Tue = 2, Wed = 3, Thu = 4, Fri = 5, Sat = 6, Sun = 7 };
template <>
inline constexpr Weekday last_member<Weekday> = Weekday::Sun;

// Days forward from `from` to the next `to`, 0..6 (0 when they are the same):
// days_until(Weekday::Fri, Weekday::Mon) is 3.
constexpr std::uint32_t days_until(Weekday from, Weekday to) {
    return (std::to_underlying(to) + 7u - std::to_underlying(from)) % 7u;
}

}  // namespace quelt

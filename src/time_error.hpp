// The engine's refusals: one kind, one fixed message.  Engines never throw;
// every fallible operation returns Expected<T>.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

namespace quelt {

// The numeric values are the kinds that the other comments cite, such as kind 14 for ZeroTenor and
// kind 7 for an inverted year range, so a renumbering would silently change those documented
// kinds.
enum class TimeError : std::uint8_t {
    YearOutOfRange = 0,
    MonthOutOfRange = 1,
    DayOutOfRange = 2,
    OrdinalOutOfRange = 3,
    WeekdayOutOfRange = 4,
    DateOutOfRange = 5,
    MalformedDateString = 6,
    InvertedYearRange = 7,
    NotCanonicalFrequency = 8,
    ZeroDenominator = 9,
    InvalidReferencePeriod = 10,
    FractionOverflow = 11,
    FrequencyTenorMismatch = 12,
    EffectiveNotBeforeTermination = 13,
    ZeroTenor = 14,
    StubDateOutOfRange = 15,
    NotStrictlyMonotonic = 16,
};

// Every fallible engine operation returns this, holding either its value or exactly one kind.
template <class T>
using Expected = std::expected<T, TimeError>;

// An unexpected converts into an Expected of any value type, so `return fail(kind);` works in
// every fallible function.
inline std::unexpected<TimeError> fail(TimeError e) { return std::unexpected<TimeError>(e); }

// Each kind maps to one constant text with no formatting. The longer kind 2 text of make_fixed
// comes from fixed_day_error_message instead.
constexpr std::string_view message(TimeError e) {
    switch (e) {
    case TimeError::YearOutOfRange: return "year out of range: supported range is 1901..=2199";
    case TimeError::MonthOutOfRange: return "month out of range: must be 1..=12";
    case TimeError::DayOutOfRange: return "day out of range for the given month and year";
    case TimeError::OrdinalOutOfRange: return "ordinal out of range: must be 1..=5";
    case TimeError::WeekdayOutOfRange: return "weekday out of range: must be 1..=7 (ISO: Mon=1..Sun=7)";
    case TimeError::DateOutOfRange: return "date arithmetic result out of range";
    case TimeError::MalformedDateString: return "date string is not in YYYY-MM-DD form";
    case TimeError::InvertedYearRange: return "year range upper bound is below lower bound";
    case TimeError::NotCanonicalFrequency: return "period does not correspond to a canonical frequency";
    case TimeError::ZeroDenominator: return "year fraction denominator must be non-zero";
    case TimeError::InvalidReferencePeriod: return "reference period start must be strictly before its end";
    case TimeError::FractionOverflow: return "year-fraction arithmetic overflowed";
    case TimeError::FrequencyTenorMismatch: return "day-count frequency does not match the schedule's tenor";
    case TimeError::EffectiveNotBeforeTermination: return "schedule effective date must be strictly before termination";
    case TimeError::ZeroTenor: return "schedule tenor must be non-zero for Forward/Backward rules";
    case TimeError::StubDateOutOfRange: return "schedule stub date is out of (effective, termination) range";
    case TimeError::NotStrictlyMonotonic: return "schedule dates are not strictly monotonic after adjustment";
    }
    // Reached only by a value outside the listed kinds, for example a TimeError cast from 17.
    return "unknown time error";
}

}  // namespace quelt

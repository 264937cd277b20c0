// A signed duration tagged by its unit: three months are not ninety days.
#pragma once

#include <cstdint>
#include <string>

#include "enums.hpp"
#include "time_error.hpp"

namespace quelt {

// The values index the letters of to_string in order D, W, M, Y, and Generation hashes them as the
// unit.
enum class PeriodUnit : std::uint32_t { Days = 0, Weeks = 1, Months = 2, Years = 3 };

// Equality compares unit and length as stored, so months(12) and years(1) differ; normalized gives
// the form to compare when they should not.
struct Period {
    PeriodUnit unit = PeriodUnit::Days;
    std::int32_t length = 0;

    friend constexpr bool operator==(const Period&, const Period&) = default;

    static constexpr Period days(std::int32_t n) { return {PeriodUnit::Days, n}; }
    static constexpr Period weeks(std::int32_t n) { return {PeriodUnit::Weeks, n}; }
    static constexpr Period months(std::int32_t n) { return {PeriodUnit::Months, n}; }
    static constexpr Period years(std::int32_t n) { return {PeriodUnit::Years, n}; }

    // The canonical period of a frequency (ANNUAL is twelve months).
    static constexpr Period from_frequency(Frequency f) {
        // Annual maps to months(12), never years(1); Daily leaves the switch and takes the return
        // below.
        switch (f) {
        case Frequency::Annual: return months(12);
        case Frequency::Semiannual: return months(6);
        case Frequency::EveryFourthMonth: return months(4);
        case Frequency::Quarterly: return months(3);
        case Frequency::Bimonthly: return months(2);
        case Frequency::Monthly: return months(1);
        case Frequency::EveryFourthWeek: return weeks(4);
        case Frequency::Biweekly: return weeks(2);
        case Frequency::Weekly: return weeks(1);
        case Frequency::Daily: break;
        }
        return days(1);  // Daily; a stored Frequency is always a member
    }

    // The frequency this period recurs at, or kind 8.
    constexpr Expected<Frequency> frequency() const {
        // A day count that is a nonzero multiple of seven is retried as weeks: days(14) gives
        // Biweekly, while days(21) fails as weeks(3) does. Both months(12) and years(1) give
        // Annual; zero and negative lengths fail.
        switch (unit) {
        case PeriodUnit::Days:
            if (length == 1) return Frequency::Daily;
            if (length % 7 == 0 && length != 0) return weeks(length / 7).frequency();
            return fail(TimeError::NotCanonicalFrequency);
        case PeriodUnit::Weeks:
            if (length == 1) return Frequency::Weekly;
            if (length == 2) return Frequency::Biweekly;
            if (length == 4) return Frequency::EveryFourthWeek;
            return fail(TimeError::NotCanonicalFrequency);
        case PeriodUnit::Months:
            switch (length) {
            case 1: return Frequency::Monthly;
            case 2: return Frequency::Bimonthly;
            case 3: return Frequency::Quarterly;
            case 4: return Frequency::EveryFourthMonth;
            case 6: return Frequency::Semiannual;
            case 12: return Frequency::Annual;
            default: return fail(TimeError::NotCanonicalFrequency);
            }
        case PeriodUnit::Years:
            if (length == 1) return Frequency::Annual;
            return fail(TimeError::NotCanonicalFrequency);
        }
        // Reached only for a unit value outside the four enumerators.
        return fail(TimeError::NotCanonicalFrequency);
    }

    // One step of folding: zero in any unit becomes days(0), days(14) becomes weeks(2),
    // months(-24) becomes years(-2); weeks and years stay as they are, and days(60) is not turned
    // into months.
    constexpr Period normalized() const {
        if (length == 0) return days(0);
        if (unit == PeriodUnit::Days && length % 7 == 0) return weeks(length / 7);
        if (unit == PeriodUnit::Months && length % 12 == 0) return years(length / 12);
        return *this;
    }

    // True for a zero length in any unit, which is what normalized folds to days(0).
    constexpr bool is_zero() const { return length == 0; }

    // "12M", "-3D", "0D".
    std::string to_string() const {
        static constexpr char letters[] = {'D', 'W', 'M', 'Y'};
        std::string s = std::to_string(length);
        // Masking with 3 keeps the index inside the four letters even for a unit outside the
        // enumeration; months(-3) gives "-3M".
        s.push_back(letters[static_cast<std::uint32_t>(unit) & 3]);
        return s;
    }
};

// Lower-case plural name of a unit, with "days" for a value outside the enumeration.
constexpr const char* unit_name(PeriodUnit u) {
    switch (u) {
    case PeriodUnit::Days: return "days";
    case PeriodUnit::Weeks: return "weeks";
    case PeriodUnit::Months: return "months";
    case PeriodUnit::Years: return "years";
    }
    return "days";
}

}  // namespace quelt

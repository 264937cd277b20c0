// A holiday rule: where one holiday falls in a year, before any weekend
// observance.  A plain value, copied freely; the substitute day a Fixed rule's
// shift grants is the calendar's business (calendar.hpp), since only the
// calendar sees what the other rules have taken.
#pragma once

#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "date.hpp"
#include "day_bits.hpp"
#include "enums.hpp"
#include "time_error.hpp"

namespace quelt {

enum class RuleKind : std::uint16_t {
    Fixed = 0,
    NthWeekday = 1,
    LastWeekday = 2,
    Easter = 3,
    OneOff = 4,
    Custom = 5,
};

// A stateless test of one day; must be safe to call from any thread.
using HolidayPredicate = bool (*)(Date);
// Optional companion of a predicate: sets every day it accepts, computing
// candidates per year instead of asking about each of the 109208 days.
using HolidayMarker = void (*)(DayBits&);

struct FixedRule {
    std::uint8_t month;  // 1..12
    std::uint8_t day;    // 1..the month's length in a leap year
    WeekendShift shift;
    YearRange years;
    friend constexpr bool operator==(const FixedRule&, const FixedRule&) = default;
};

struct NthWeekdayRule {
    std::uint8_t n;  // 1..5
    Weekday weekday;
    std::uint8_t month;
    YearRange years;
    friend constexpr bool operator==(const NthWeekdayRule&, const NthWeekdayRule&) = default;
};

struct LastWeekdayRule {
    Weekday weekday;
    std::uint8_t month;
    YearRange years;
    friend constexpr bool operator==(const LastWeekdayRule&, const LastWeekdayRule&) = default;
};

struct EasterRule {
    std::int16_t offset;  // days from Easter Sunday: Good Friday -2, Easter Monday 1
    EasterMethod method;
    YearRange years;
    friend constexpr bool operator==(const EasterRule&, const EasterRule&) = default;
};

struct OneOffRule {
    Date day;
    friend constexpr bool operator==(const OneOffRule&, const OneOffRule&) = default;
};

// Only the built-in calendars hold one; it has no natural date in any year.
struct CustomRule {
    HolidayPredicate predicate;
    HolidayMarker marker = nullptr;  // nullptr: the predicate is asked day by day
    friend constexpr bool operator==(const CustomRule&, const CustomRule&) = default;
};

// Open ends of a year restriction, as a caller gives them.
struct YearBounds {
    std::optional<std::uint16_t> from;
    std::optional<std::uint16_t> to;
};

// Does some year have this day of this month (1..length in a leap year)?
constexpr bool fixed_day_exists(std::uint8_t month, std::uint8_t day) {
    return month >= 1 && month <= 12 && day >= 1 && day <= month_length(2000, month);
}

// The tagged union.  The constructors from the kind records trust their
// fields (constants of the built-in tables, values already validated) and
// only assert them; the make_* functions below validate.
class Rule {
public:
    constexpr Rule(FixedRule r) : kind_(RuleKind::Fixed), fixed_(r) {
        assert(fixed_day_exists(r.month, r.day) && ordered(r.years));
    }
    constexpr Rule(NthWeekdayRule r) : kind_(RuleKind::NthWeekday), nth_(r) {
        assert(r.n >= 1 && r.n <= 5 && valid(r.weekday) && r.month >= 1 && r.month <= 12 && ordered(r.years));
    }
    constexpr Rule(LastWeekdayRule r) : kind_(RuleKind::LastWeekday), last_(r) {
        assert(valid(r.weekday) && r.month >= 1 && r.month <= 12 && ordered(r.years));
    }
    constexpr Rule(EasterRule r) : kind_(RuleKind::Easter), easter_(r) { assert(ordered(r.years)); }
    constexpr Rule(OneOffRule r) : kind_(RuleKind::OneOff), one_off_(r) { assert(r.day.value <= kMaxDay); }
    constexpr Rule(CustomRule r) : kind_(RuleKind::Custom), custom_(r) { assert(r.predicate != nullptr); }

    constexpr RuleKind kind() const { return kind_; }
    // Each accessor reads the member kind() names, and only that one.
    constexpr const FixedRule& fixed() const {
        assert(kind_ == RuleKind::Fixed);
        return fixed_;
    }
    constexpr const NthWeekdayRule& nth_weekday() const {
        assert(kind_ == RuleKind::NthWeekday);
        return nth_;
    }
    constexpr const LastWeekdayRule& last_weekday() const {
        assert(kind_ == RuleKind::LastWeekday);
        return last_;
    }
    constexpr const EasterRule& easter() const {
        assert(kind_ == RuleKind::Easter);
        return easter_;
    }
    constexpr const OneOffRule& one_off() const {
        assert(kind_ == RuleKind::OneOff);
        return one_off_;
    }
    constexpr const CustomRule& custom() const {
        assert(kind_ == RuleKind::Custom);
        return custom_;
    }

    // The natural date in year y, or none (a year outside the rule's years or
    // outside 1901..2199, a day the month lacks, an Easter offset leaving the
    // year; Custom always none).
    std::optional<Date> date_in_year(Year y) const;

    // Does d (0..109207) match the natural date?  Custom asks its predicate.
    bool is_holiday(Date d) const;

    // The last `weekday` of `month` in y, within `years` and 1901..2199.
    static std::optional<Date> last_weekday_date(YearRange years, std::uint8_t month, Weekday weekday, Year y);

    friend bool operator==(const Rule& a, const Rule& b);

private:
    static constexpr bool valid(Weekday w) { return w >= Weekday::Mon && w <= Weekday::Sun; }
    static constexpr bool ordered(YearRange y) {
        return kFirstYear <= y.from.value && !(y.to < y.from) && y.to.value <= kLastYear;
    }

    RuleKind kind_;
    union {
        FixedRule fixed_;
        NthWeekdayRule nth_;
        LastWeekdayRule last_;
        EasterRule easter_;
        OneOffRule one_off_;
        CustomRule custom_;
    };
};

static_assert(std::is_trivially_copyable_v<Rule>);

// Validated construction.  Checks run in argument order and stop at the first
// failure: month kind 1, fixed day kind 2 (a day the month never has: 0, or
// past its leap-year length), n kind 3, weekday kind 4; then the years.
Expected<Rule> make_fixed(std::uint8_t month, std::uint8_t day, WeekendShift shift, YearBounds years = {});
Expected<Rule> make_nth_weekday(std::uint8_t n, Weekday weekday, std::uint8_t month, YearBounds years = {});
Expected<Rule> make_last_weekday(Weekday weekday, std::uint8_t month, YearBounds years = {});
Expected<Rule> make_easter(std::int16_t offset, EasterMethod method, YearBounds years = {});
constexpr Rule make_one_off(Date day) { return Rule{OneOffRule{day}}; }

// A given from-year, then a given to-year, must lie in 1901..2199 (kind 0);
// open ends become 1901 and 2199; to below from is kind 7.
Expected<YearRange> check_years(YearBounds years);

// The full text of the kind 2 refusal of make_fixed:
// "day out of range for the given month and year: Feb has no day 30".
std::string fixed_day_error_message(std::uint8_t month, std::uint8_t day);

}  // namespace quelt

/*
 * Turns each rule kind into its date in a given year, and into a test of whether a date is the
 * holiday; it also builds rules after checking their fields. date_in_year works forward from the
 * first of the month, back from its last day, or from the year's Easter Monday entry. is_holiday
 * reads the date's own year, month and day instead, so neither calls the other. The make_
 * functions check month, day, weekday or ordinal before the year bounds.
 */
#include "rule.hpp"

#include <cassert>
#include <utility>

#include "easter.hpp"

namespace quelt {

namespace {

// Years outside kFirstYear..kLastYear have no date, whatever the rule's own range.
constexpr bool in_span(Year y) { return y.value >= kFirstYear && y.value <= kLastYear; }

constexpr std::uint32_t first_of_month(Year y, std::uint8_t month) {
    assert(month >= 1 && month <= 12);
    return Date::from_ymd(y.value, month, 1).value;
}

}  // namespace

// Steps back from the month's last day to the weekday wanted: a month ending on a Wednesday, asked
// for Monday, gives days_until(Mon, Wed) = 2, so the date two days earlier.
std::optional<Date> Rule::last_weekday_date(YearRange years, std::uint8_t month, Weekday weekday, Year y) {
    if (!in_span(y) || !years.contains(y)) return std::nullopt;
    const Date last{first_of_month(y, month) + month_length(y.value, month) - 1};
    return Date{last.value - days_until(weekday, last.weekday())};
}

std::optional<Date> Rule::date_in_year(Year y) const {
    if (!in_span(y)) return std::nullopt;
    switch (kind_) {
    case RuleKind::Fixed: {
        const auto& r = fixed_;
        // A day past the month's length in year y gives no date that year.
        if (!r.years.contains(y) || r.day > month_length(y.value, r.month)) return std::nullopt;
        return Date{first_of_month(y, r.month) + r.day - 1};
    }
    case RuleKind::NthWeekday: {
        const auto& r = nth_;
        if (!r.years.contains(y)) return std::nullopt;
        const Date first{first_of_month(y, r.month)};
        // Days to the first matching weekday plus whole weeks: a month starting on a Thursday,
        // asked for the third Monday, gives 4 + 14 = 18, the 19th.
        const std::uint32_t offset = days_until(first.weekday(), r.weekday) + 7u * (r.n - 1u);
        // A fifth weekday the month lacks gives no date that year rather than spilling into the
        // next month.
        if (offset + 1 > month_length(y.value, r.month)) return std::nullopt;
        return Date{first.value + offset};
    }
    case RuleKind::LastWeekday:
        return last_weekday_date(last_.years, last_.month, last_.weekday, y);
    case RuleKind::Easter: {
        const auto& r = easter_;
        if (!r.years.contains(y)) return std::nullopt;
        const std::int32_t b = static_cast<std::int32_t>(y.easter_monday(r.method));
        const std::int32_t t = std::int32_t{r.offset} + b - 2;  // 0-based day of the year
        // An offset that carries the date before the year's first day or past its last gives no
        // date in that year.
        if (t < 0 || t >= static_cast<std::int32_t>(y.length())) return std::nullopt;
        return Date{y.start() + static_cast<std::uint32_t>(t)};
    }
    case RuleKind::OneOff: {
        if (one_off_.day.year_index() != y.index()) return std::nullopt;
        return one_off_.day;
    }
    case RuleKind::Custom:
        // A predicate has no date to compute; only is_holiday answers a custom rule.
        return std::nullopt;
    }
    return std::nullopt;
}

bool Rule::is_holiday(Date d) const {
    switch (kind_) {
    // These two kinds need no calendar fields, so they are answered before the conversion to year,
    // month and day.
    case RuleKind::OneOff: return d == one_off_.day;
    case RuleKind::Custom: return custom_.predicate(d);
    default: break;
    }
    const YearMonthDay ymd = d.to_ymd();
    const Year y{ymd.year};
    switch (kind_) {
    case RuleKind::Fixed:
        // Only the calendar day is compared; the weekend shift is not applied here.
        return fixed_.years.contains(y) && ymd.month == fixed_.month && ymd.day == fixed_.day;
    case RuleKind::NthWeekday:
        // (day - 1) / 7 + 1 is the ordinal of that weekday in the month: the 19th gives 18 / 7 + 1
        // = 3.
        return nth_.years.contains(y) && ymd.month == nth_.month && d.weekday() == nth_.weekday &&
               (ymd.day - 1) / 7 + 1 == nth_.n;
    // January 27 gives 27 + 7 = 34 > 31, so it is the last of its weekday that month.
    case RuleKind::LastWeekday:
        // Last when a week later is another month; past 2199-12-24 that holds
        // without looking beyond the span.
        return last_.years.contains(y) && ymd.month == last_.month && d.weekday() == last_.weekday &&
               ymd.day + 7u > month_length(ymd.year, ymd.month);
    case RuleKind::Easter: {
        if (!easter_.years.contains(y)) return false;
        // Reads the table directly, column 0 for Western and 1 otherwise; the 64-bit sum with the
        // year start and offset follows date_in_year and is bounded to 0..kMaxDay before
        // comparing.
        const std::int64_t b = easter_monday_table[easter_.method == EasterMethod::Western ? 0 : 1][y.index()];
        const std::int64_t e = std::int64_t{y.start()} + b - 2 + easter_.offset;
        return e >= 0 && e <= kMaxDay && e == d.value;
    }
    default:
        return false;
    }
}

bool operator==(const Rule& a, const Rule& b) {
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
    case RuleKind::Fixed: return a.fixed_ == b.fixed_;
    case RuleKind::NthWeekday: return a.nth_ == b.nth_;
    case RuleKind::LastWeekday: return a.last_ == b.last_;
    case RuleKind::Easter: return a.easter_ == b.easter_;
    case RuleKind::OneOff: return a.one_off_ == b.one_off_;
    case RuleKind::Custom: return a.custom_ == b.custom_;
    }
    return false;
}

// A bound that is given must lie within kFirstYear..kLastYear, and a missing one takes that end of
// the span, so no bounds gives the whole span; from 2030 to 2020 fails as inverted.
Expected<YearRange> check_years(YearBounds years) {
    if (years.from && (*years.from < kFirstYear || *years.from > kLastYear)) return fail(TimeError::YearOutOfRange);
    if (years.to && (*years.to < kFirstYear || *years.to > kLastYear)) return fail(TimeError::YearOutOfRange);
    const Year from{years.from.value_or(kFirstYear)};
    const Year to{years.to.value_or(kLastYear)};
    if (to < from) return fail(TimeError::InvertedYearRange);
    return YearRange::literal_between(from, to);
}

namespace {
constexpr bool month_ok(std::uint8_t month) { return month >= 1 && month <= 12; }
constexpr bool weekday_ok(Weekday w) { return w >= Weekday::Mon && w <= Weekday::Sun; }
}  // namespace

Expected<Rule> make_fixed(std::uint8_t month, std::uint8_t day, WeekendShift shift, YearBounds years) {
    if (!month_ok(month)) return fail(TimeError::MonthOutOfRange);
    if (!fixed_day_exists(month, day)) return fail(TimeError::DayOutOfRange);
    const auto range = check_years(years);
    if (!range) return fail(range.error());
    return Rule{FixedRule{month, day, shift, *range}};
}

Expected<Rule> make_nth_weekday(std::uint8_t n, Weekday weekday, std::uint8_t month, YearBounds years) {
    if (n < 1 || n > 5) return fail(TimeError::OrdinalOutOfRange);
    if (!weekday_ok(weekday)) return fail(TimeError::WeekdayOutOfRange);
    if (!month_ok(month)) return fail(TimeError::MonthOutOfRange);
    const auto range = check_years(years);
    if (!range) return fail(range.error());
    return Rule{NthWeekdayRule{n, weekday, month, *range}};
}

Expected<Rule> make_last_weekday(Weekday weekday, std::uint8_t month, YearBounds years) {
    if (!weekday_ok(weekday)) return fail(TimeError::WeekdayOutOfRange);
    if (!month_ok(month)) return fail(TimeError::MonthOutOfRange);
    const auto range = check_years(years);
    if (!range) return fail(range.error());
    return Rule{LastWeekdayRule{weekday, month, *range}};
}

// The offset is not limited here; a date it pushes outside a year is dropped year by year by
// date_in_year.
Expected<Rule> make_easter(std::int16_t offset, EasterMethod method, YearBounds years) {
    const auto range = check_years(years);
    if (!range) return fail(range.error());
    return Rule{EasterRule{offset, method, *range}};
}

// The message of DayOutOfRange followed by ": ", the month's text, " has no day " and the day
// number.
std::string fixed_day_error_message(std::uint8_t month, std::uint8_t day) {
    std::string s{message(TimeError::DayOutOfRange)};
    s += ": ";
    assert(month >= 1 && month <= 12 && "only called once the month has passed its check");
    s += Month{month}.to_string();
    s += " has no day ";
    s += std::to_string(day);
    return s;
}

}  // namespace quelt

/*
 * Tests Rule values built by the make_ factories or from a CustomRule predicate. date_in_year
 * gives a rule's natural date with no weekend shift applied. It gives nullopt when the year is
 * outside the rule's bounds or the span, or when the date does not exist that year. For every kind
 * but Custom, is_holiday must agree with date_in_year on each day. Custom sees only the day and
 * never has a natural date. The last tests fix which error the factories report first and how year
 * bounds are stored.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "calendar_test_support.hpp"
#include "rule.hpp"

using namespace quelt;
using namespace quelt::test;

namespace {

// These helpers dereference the factory result unchecked, so they only take valid arguments.
Rule fixed(std::uint8_t m, std::uint8_t d, WeekendShift s = WeekendShift::None, YearBounds y = {}) {
    return *make_fixed(m, d, s, y);
}
Rule nth(std::uint8_t n, Weekday w, std::uint8_t m) { return *make_nth_weekday(n, w, m); }
Rule last(Weekday w, std::uint8_t m) { return *make_last_weekday(w, m); }
Rule easter(std::int16_t off, EasterMethod method = EasterMethod::Western) { return *make_easter(off, method); }

// Tests day-number parity, not any calendar field.
bool is_even_day(Date d) { return d.value % 2 == 0; }

std::optional<Date> in_year(const Rule& r, std::uint16_t y) { return r.date_in_year(Year{y}); }

}  // namespace

// A rule names its natural date: the shift moves nothing at this level.
TEST(Rule, NaturalDates) {
    struct Case {
        const char* what;
        Rule rule;
        std::uint16_t year;
        std::optional<Date> natural;
    };
    // Worked: Easter 2026 is 5 April, and 100 days before is 26 December 2025, so the 2026 rule
    // has no date. Easter 2025 is 20 April, and 100 days back is 10 January. 2100 is a century
    // year not divisible by 400, so it has no 29 February. Easter +400 runs past the end of the
    // year.
    const Case cases[] = {
        {"4 July on a Saturday", fixed(7, 4, WeekendShift::SatBackSunForward), 2026, ymd(2026, 7, 4)},
        {"29 Feb, leap year", fixed(2, 29), 2024, ymd(2024, 2, 29)},
        {"29 Feb, common year", fixed(2, 29), 2025, std::nullopt},
        {"29 Feb, 2100", fixed(2, 29), 2100, std::nullopt},
        {"4th Thursday of November", nth(4, kThu, 11), 2026, ymd(2026, 11, 26)},
        {"5th Monday of February, 2016", nth(5, kMon, 2), 2016, ymd(2016, 2, 29)},
        {"5th Monday of February, 2026", nth(5, kMon, 2), 2026, std::nullopt},
        {"last Monday of May", last(kMon, 5), 2026, ymd(2026, 5, 25)},
        {"last Tuesday of December 2199", last(kTue, 12), 2199, ymd(2199, 12, 31)},
        {"Good Friday", easter(-2), 2026, ymd(2026, 4, 3)},
        {"Easter Sunday", easter(0), 2026, ymd(2026, 4, 5)},
        {"Orthodox Easter Sunday", easter(0, EasterMethod::Orthodox), 2026, ymd(2026, 4, 12)},
        {"Easter -100, 2026: in 2025", easter(-100), 2026, std::nullopt},
        {"Easter -100, 2025", easter(-100), 2025, ymd(2025, 1, 10)},
        {"Easter -100, 2038", easter(-100), 2038, ymd(2038, 1, 15)},
        {"Easter +400", easter(400), 2026, std::nullopt},
        {"1 Jan from 2000, in 1999", fixed(1, 1, WeekendShift::None, {2000, std::nullopt}), 1999, std::nullopt},
        {"1 Jan from 2000, in 2000", fixed(1, 1, WeekendShift::None, {2000, std::nullopt}), 2000, ymd(2000, 1, 1)},
        {"one-off, its year", make_one_off(ymd(2026, 8, 3)), 2026, ymd(2026, 8, 3)},
        {"one-off, another year", make_one_off(ymd(2026, 8, 3)), 2027, std::nullopt},
        {"custom", Rule{CustomRule{is_even_day}}, 2026, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_year(c.rule, c.year), c.natural) << c.what;
        // Each natural date must also be matched by is_holiday.
        if (c.natural) {
            EXPECT_TRUE(c.rule.is_holiday(*c.natural)) << c.what;
        }
    }
}

TEST(Rule, FifthMondayOfFebruaryOnlyInItsYears) {
    const Rule r = nth(5, kMon, 2);
    std::vector<std::uint16_t> years;
    for (std::uint16_t y = kFirstYear; y <= kLastYear; ++y)
        if (in_year(r, y)) years.push_back(y);
    // A fifth February Monday needs a 29-day February starting on a Monday, so a leap year. These
    // recur every 28 years except from 2072 to 2112, because 2100 is not leap.
    EXPECT_EQ(years, (std::vector<std::uint16_t>{1904, 1932, 1960, 1988, 2016, 2044, 2072, 2112, 2140, 2168, 2196}));
}

TEST(Rule, DaysThatDoNotMatch) {
    // 3 July 2026 is the Friday before the Saturday holiday, yet is_holiday judges the natural
    // date, not a shifted one.
    EXPECT_FALSE(fixed(7, 4, WeekendShift::SatBackSunForward).is_holiday(ymd(2026, 7, 3)));
    EXPECT_FALSE(fixed(1, 1, WeekendShift::None, {2000, std::nullopt}).is_holiday(ymd(1999, 1, 1)));
    // is_holiday uses the day's own year, whose Easter -100 is 10 January 2025. A date produced
    // from the next year's Easter therefore does not match.
    EXPECT_FALSE(easter(-100).is_holiday(ymd(2025, 12, 26)));  // 100 days before Easter 2026
    for (std::uint32_t d = ymd(2025, 1, 1).value; d < ymd(2026, 1, 1).value; ++d)
        EXPECT_FALSE(fixed(2, 29).is_holiday(Date{d}));
    for (std::uint32_t d = ymd(2026, 1, 1).value; d < ymd(2027, 1, 1).value; ++d) {
        EXPECT_FALSE(nth(5, kMon, 2).is_holiday(Date{d}));
        EXPECT_FALSE(easter(-100).is_holiday(Date{d}));
    }
    // In a common year, 29 February does not roll over to 1 March.
    EXPECT_FALSE(make_fixed(2, 29, WeekendShift::None, {2001, 2003})->is_holiday(ymd(2002, 3, 1)));
}

TEST(Rule, YearsOutsideTheSpanHaveNoNaturalDate) {
    // Even one-offs on day 0 and kMaxDay give nothing for 1900 and 2200, like every other kind.
    const Rule rules[] = {fixed(1, 1), nth(1, kMon, 1), last(kFri, 12), easter(0), make_one_off(Date{0}),
                          make_one_off(Date{kMaxDay}), Rule{CustomRule{is_even_day}}};
    for (const Rule& r : rules) {
        EXPECT_EQ(in_year(r, 1900), std::nullopt);
        EXPECT_EQ(in_year(r, 2200), std::nullopt);
    }
}

TEST(Rule, CustomFollowsItsPredicateButHasNoNaturalDate) {
    const Rule r{CustomRule{is_even_day}};
    EXPECT_TRUE(r.is_holiday(Date{0}));
    EXPECT_FALSE(r.is_holiday(Date{1}));
    for (std::uint16_t y = kFirstYear; y <= kLastYear; ++y) EXPECT_EQ(in_year(r, y), std::nullopt);
}

// For every kind but Custom, matching a day is having it as the natural date of its year.
TEST(Rule, IsHolidayAgreesWithDateInYearOnEveryDay) {
    // The fixed seed makes the sampled rules the same on every run.
    std::mt19937 rng(20260704);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<Rule> rules;
    // i % 5 gives 12 rules of each of the five kinds, each with random inclusive year bounds from
    // 1901 to 2199.
    for (int i = 0; i < 60; ++i) {
        const auto a = static_cast<std::uint16_t>(pick(1901, 2199)), b = static_cast<std::uint16_t>(pick(1901, 2199));
        const YearBounds years{std::min(a, b), std::max(a, b)};
        const auto month = static_cast<std::uint8_t>(pick(1, 12));
        const auto weekday = static_cast<Weekday>(pick(1, 7));
        switch (i % 5) {
        case 0: {
            // Month lengths are taken from 2000, a leap year, so 29 February can be drawn.
            const auto day = static_cast<std::uint8_t>(pick(1, static_cast<int>(month_length(2000, month))));
            rules.push_back(*make_fixed(month, day, static_cast<WeekendShift>(pick(0, 3)), years));
            break;
        }
        case 1: rules.push_back(*make_nth_weekday(static_cast<std::uint8_t>(pick(1, 5)), weekday, month, years)); break;
        case 2: rules.push_back(*make_last_weekday(weekday, month, years)); break;
        case 3:
            // Offsets from -120 to 300 push dates across year boundaries in both directions.
            rules.push_back(*make_easter(static_cast<std::int16_t>(pick(-120, 300)), static_cast<EasterMethod>(pick(0, 1)),
                                         years));
            break;
        default: rules.push_back(make_one_off(Date{static_cast<std::uint32_t>(pick(0, kMaxDay))})); break;
        }
    }
    rules.push_back(make_one_off(Date{0}));
    rules.push_back(make_one_off(Date{kMaxDay}));
    rules.push_back(last(kTue, 12));  // its 2199 date is the last day of the span
    std::size_t mismatches = 0;
    for (std::uint32_t d = 0; d < kDayCount; ++d) {
        const Date day{d};
        const Year y = day.year();
        // Every mismatch is counted, but only the first nine are reported.
        for (const Rule& r : rules)
            if (r.is_holiday(day) != (r.date_in_year(y) == day) && ++mismatches < 10)
                ADD_FAILURE() << "rule kind " << int(r.kind()) << " on " << iso(day);
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(Rule, ValidationOrderAndKinds) {
    struct Case {
        const char* what;
        Expected<Rule> made;
        TimeError error;
    };
    // These cases fix the order of checks: month before day, day before years, and ordinal before
    // month. Each year bound is checked against the span before the two are compared, so {3000,
    // 1000} gives YearOutOfRange rather than InvertedYearRange.
    const Case cases[] = {
        {"month 13", make_fixed(13, 1, WeekendShift::None), TimeError::MonthOutOfRange},
        {"month 0", make_fixed(0, 1, WeekendShift::None), TimeError::MonthOutOfRange},
        {"month before day", make_fixed(13, 40, WeekendShift::None), TimeError::MonthOutOfRange},
        {"30 Feb", make_fixed(2, 30, WeekendShift::None), TimeError::DayOutOfRange},
        {"31 Apr", make_fixed(4, 31, WeekendShift::None), TimeError::DayOutOfRange},
        {"day 0", make_fixed(1, 0, WeekendShift::None), TimeError::DayOutOfRange},
        {"day before years", make_fixed(2, 30, WeekendShift::None, {1900, std::nullopt}), TimeError::DayOutOfRange},
        {"n 0", make_nth_weekday(0, kMon, 1), TimeError::OrdinalOutOfRange},
        {"n 6", make_nth_weekday(6, kMon, 1), TimeError::OrdinalOutOfRange},
        {"n before month", make_nth_weekday(0, kMon, 13), TimeError::OrdinalOutOfRange},
        {"nth month", make_nth_weekday(1, kMon, 13), TimeError::MonthOutOfRange},
        {"weekday 0", make_nth_weekday(1, static_cast<Weekday>(0), 1), TimeError::WeekdayOutOfRange},
        {"last weekday 8", make_last_weekday(static_cast<Weekday>(8), 1), TimeError::WeekdayOutOfRange},
        {"last month", make_last_weekday(kMon, 0), TimeError::MonthOutOfRange},
        {"inverted years", make_easter(0, EasterMethod::Western, {2000, 1999}), TimeError::InvertedYearRange},
        {"from 1900", make_easter(0, EasterMethod::Western, {1900, std::nullopt}), TimeError::YearOutOfRange},
        {"to 2200", make_easter(0, EasterMethod::Western, {std::nullopt, 2200}), TimeError::YearOutOfRange},
        {"year before order", make_easter(0, EasterMethod::Western, {3000, 1000}), TimeError::YearOutOfRange},
        {"to below open from", make_last_weekday(kMon, 1, {std::nullopt, 1900}), TimeError::YearOutOfRange},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.made.has_value()) << c.what;
        EXPECT_EQ(c.made.error(), c.error) << c.what;
    }
}

TEST(Rule, AcceptedBoundsAndStoredRanges) {
    // Validation allows 29 February with no year, even though most years lack it, and accepts any
    // int16 Easter offset down to -32768.
    EXPECT_TRUE(make_fixed(2, 29, WeekendShift::None).has_value());
    EXPECT_TRUE(make_fixed(12, 31, WeekendShift::Forward).has_value());
    EXPECT_TRUE(make_easter(-32768, EasterMethod::Orthodox).has_value());
    // check_years fills an open bound with the span edge, so open bounds and the explicit span
    // normalize to the same concrete ranges.
    EXPECT_EQ(check_years({}), YearRange::full());
    EXPECT_EQ(check_years({1901, 2199}), YearRange::full());
    EXPECT_EQ(check_years({std::nullopt, 1970}), (YearRange{Year{1901}, Year{1970}}));
    EXPECT_EQ(check_years({2001, 2001}), (YearRange{Year{2001}, Year{2001}}));
    // Explicit full bounds compare equal to no bounds, while shift, bounds and Easter method each
    // take part in equality.
    EXPECT_EQ(make_fixed(1, 1, WeekendShift::None, {1901, 2199}), make_fixed(1, 1, WeekendShift::None));
    EXPECT_NE(fixed(1, 1), fixed(1, 1, WeekendShift::Forward));
    EXPECT_NE(fixed(1, 1), fixed(1, 1, WeekendShift::None, {1901, 2198}));
    EXPECT_NE(easter(0), easter(0, EasterMethod::Orthodox));
}

TEST(Rule, DayErrorMessageNamesMonthAndDay) {
    // The month is written as its three-letter English abbreviation after a fixed prefix. Day 0 is
    // reported the same way as a day past the end of the month.
    EXPECT_EQ(fixed_day_error_message(2, 30), "day out of range for the given month and year: Feb has no day 30");
    EXPECT_EQ(fixed_day_error_message(4, 31), "day out of range for the given month and year: Apr has no day 31");
    EXPECT_EQ(fixed_day_error_message(1, 0), "day out of range for the given month and year: Jan has no day 0");
}

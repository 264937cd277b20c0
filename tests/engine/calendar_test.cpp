/*
 * Tests how a calendar decides holidays and business days, mainly the substitute days that weekend
 * shifts earn. It covers the edges of the span, the business-day conventions, advancing, and how
 * builders copy, edit and join calendars. The helpers fixed and make build small calendars from
 * rule lists, and closed lists a window's closed days as ISO text. Several cases also check that
 * the reference decision gives the same answer, tying the hand-written expectations to it.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "calendar.hpp"
#include "calendar_reference.hpp"
#include "enum_names.hpp"
#include "calendar_test_support.hpp"

using namespace quelt;
using namespace quelt::test;

namespace {


// The result of make_fixed is dereferenced unchecked. No year bounds are passed, and the shift
// defaults to None.
Rule fixed(std::uint8_t m, std::uint8_t d, WeekendShift s = WeekendShift::None) { return *make_fixed(m, d, s); }

// Rules are added in list order, and rules() keeps that order, as EditsAndTableSharing checks with
// back().
Calendar make(std::initializer_list<Rule> rules, Weekend weekend = kSatSun, std::string name = "Test") {
    CalendarBuilder b(std::move(name), weekend);
    for (const Rule& r : rules) b.with_rule(r);
    return std::move(b).build();
}

// A Custom predicate holding one Monday, 2026-07-06.
bool monday_6_july_2026(Date d) { return d == ymd(2026, 7, 6); }

// The days of [from, to] that the calendar closes, as ISO text.
std::vector<std::string> closed(const Calendar& c, Date from, Date to) {
    std::vector<std::string> out;
    // Both ends are inclusive here, unlike holidays() and business_days(), which exclude the end.
    for (std::uint32_t d = from.value; d <= to.value; ++d)
        if (c.is_holiday(Date{d})) out.push_back(iso(Date{d}));
    return out;
}

}  // namespace

// Weekend holidays and the substitute days their shifts earn, on a Saturday
// and Sunday weekend unless stated.
TEST(CalendarObservance, SubstituteDays) {
    using S = WeekendShift;
    // what labels the failure message, from and to bound an inclusive window, and holidays lists
    // the window's closed days in ISO form.
    struct Case {
        const char* what;
        Calendar cal;
        Date from, to;
        std::vector<std::string> holidays;
    };
    // Most rows use the week of 2 to 8 July 2026. They vary the shift kind, a natural holiday on
    // the next weekday, and the weekend itself, to show where a substitute lands or is lost.
    const Case cases[] = {
        // 2026: 4 July is a Saturday, 5 July a Sunday.
        {"Forward Saturday: Monday", make({fixed(7, 4, S::Forward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04", "2026-07-06"}},
        {"SunForward Saturday: nothing", make({fixed(7, 4, S::SunForward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04"}},
        {"SatBackSunForward Saturday: Friday", make({fixed(7, 4, S::SatBackSunForward)}), ymd(2026, 7, 2),
         ymd(2026, 7, 8), {"2026-07-03", "2026-07-04"}},
        {"None Saturday: nothing", make({fixed(7, 4)}), ymd(2026, 7, 2), ymd(2026, 7, 8), {"2026-07-04"}},
        {"SunForward Sunday: Monday", make({fixed(7, 5, S::SunForward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-05", "2026-07-06"}},
        {"Forward Sunday, natural Monday: Tuesday", make({fixed(7, 5, S::Forward), fixed(7, 6)}), ymd(2026, 7, 2),
         ymd(2026, 7, 8), {"2026-07-05", "2026-07-06", "2026-07-07"}},
        {"SunForward Sunday, natural Monday: lost", make({fixed(7, 5, S::SunForward), fixed(7, 6)}),
         ymd(2026, 7, 2), ymd(2026, 7, 8), {"2026-07-05", "2026-07-06"}},
        {"Forward Saturday, natural Monday: Tuesday", make({fixed(7, 4, S::Forward), fixed(7, 6)}), ymd(2026, 7, 2),
         ymd(2026, 7, 8), {"2026-07-04", "2026-07-06", "2026-07-07"}},
        {"SatBackSunForward Sunday, natural Monday: lost", make({fixed(7, 5, S::SatBackSunForward), fixed(7, 6)}),
         ymd(2026, 7, 2), ymd(2026, 7, 8), {"2026-07-05", "2026-07-06"}},
        // A Custom predicate takes Monday as a natural date does.
        {"Forward Sunday, Custom Monday: Tuesday",
         make({fixed(7, 5, S::Forward), Rule{CustomRule{monday_6_july_2026}}}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-05", "2026-07-06", "2026-07-07"}},
        {"SunForward Sunday, Custom Monday: lost",
         make({fixed(7, 5, S::SunForward), Rule{CustomRule{monday_6_july_2026}}}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-05", "2026-07-06"}},
        {"Forward Saturday and Sunday: Monday and Tuesday",
         make({fixed(7, 4, S::Forward), fixed(7, 5, S::Forward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04", "2026-07-05", "2026-07-06", "2026-07-07"}},
        {"Forward Saturday, SunForward Sunday: Monday only",
         make({fixed(7, 4, S::Forward), fixed(7, 5, S::SunForward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04", "2026-07-05", "2026-07-06"}},
        {"nothing reaches Wednesday",
         make({fixed(7, 4, S::Forward), fixed(7, 5, S::Forward), fixed(7, 6)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04", "2026-07-05", "2026-07-06", "2026-07-07"}},
        {"two holidays on one Saturday earn one Monday",
         make({fixed(7, 4, S::Forward), fixed(7, 4, S::Forward)}), ymd(2026, 7, 2), ymd(2026, 7, 8),
         {"2026-07-04", "2026-07-06"}},
        {"SatBack Friday already a holiday: lost", make({fixed(7, 3), fixed(7, 4, S::SatBackSunForward)}),
         ymd(2026, 7, 1), ymd(2026, 7, 8), {"2026-07-03", "2026-07-04"}},
        // The look-back into the previous year: Saturday 2022-12-31, Sunday 2023-01-01.
        {"31 Dec and 1 Jan Forward", make({fixed(12, 31, S::Forward), fixed(1, 1, S::Forward)}), ymd(2022, 12, 29),
         ymd(2023, 1, 5), {"2022-12-31", "2023-01-01", "2023-01-02", "2023-01-03"}},
        // Tuesday 1 January 2019 looks back to Sunday 30 and Monday 31 December.
        {"Forward Sunday, natural Monday, Tuesday in the next year",
         make({fixed(12, 30, S::Forward), fixed(12, 31)}), ymd(2018, 12, 28), ymd(2019, 1, 3),
         {"2018-12-30", "2018-12-31", "2019-01-01"}},
        // The look-ahead: Friday 2021-12-31 before Saturday 2022-01-01.
        {"1 Jan SatBackSunForward", make({fixed(1, 1, S::SatBackSunForward)}), ymd(2021, 12, 29), ymd(2022, 1, 4),
         {"2021-12-31", "2022-01-01"}},
        // Shifts belong to Saturday and Sunday whatever the weekend.
        {"Friday-Saturday weekend, Forward Saturday: Monday", make({fixed(7, 4, S::Forward)}, Weekend{kFri, kSat}),
         ymd(2026, 7, 2), ymd(2026, 7, 8), {"2026-07-04", "2026-07-06"}},
        {"Friday-Saturday weekend, Forward Friday: stays", make({fixed(7, 3, S::Forward)}, Weekend{kFri, kSat}), ymd(2026, 7, 2),
         ymd(2026, 7, 8), {"2026-07-03"}},
        {"Sunday not a weekend day: no substitute", make({fixed(7, 5, S::Forward)}, Weekend{kSat}), ymd(2026, 7, 2),
         ymd(2026, 7, 8), {"2026-07-05"}},
    };
    // Each case is checked twice: against its written list, and day by day against the reference.
    for (const Case& c : cases) {
        EXPECT_EQ(closed(c.cal, c.from, c.to), c.holidays) << c.what;
        for (std::uint32_t d = c.from.value; d <= c.to.value; ++d)
            EXPECT_EQ(c.cal.is_holiday(Date{d}), reference::is_holiday(c.cal.rules(), c.cal.weekend(), Date{d}))
                << c.what << " " << iso(Date{d});
    }
}

TEST(CalendarObservance, ForwardSundayWithSunForwardVariant) {
    // 5 July 2026 is a Sunday and 6 July a natural holiday.
    const Calendar fwd = make({fixed(7, 5, WeekendShift::Forward), fixed(7, 6)});
    const Calendar sun = make({fixed(7, 5, WeekendShift::SunForward), fixed(7, 6)});
    EXPECT_TRUE(fwd.is_holiday(ymd(2026, 7, 6)));
    EXPECT_TRUE(fwd.is_holiday(ymd(2026, 7, 7)));
    EXPECT_TRUE(sun.is_business_day(ymd(2026, 7, 7)));
}

// Substitutes are resolved over the joined rule list, not per part.
TEST(CalendarObservance, UnionDecidesOverJoinedRules) {
    // Neither part alone closes Tuesday 7 July. In the union, b's Monday holiday takes the day a's
    // Sunday substitute would use, which moves it to Tuesday.
    const Calendar a = make({fixed(7, 5, WeekendShift::Forward)}, kSatSun, "A");
    const Calendar b = make({fixed(7, 6)}, kSatSun, "B");
    const Calendar u = a.to_builder().union_with(b).build();
    EXPECT_TRUE(a.is_business_day(ymd(2026, 7, 7)));
    EXPECT_TRUE(b.is_business_day(ymd(2026, 7, 7)));
    EXPECT_TRUE(u.is_holiday(ymd(2026, 7, 7)));
    // Joined names use " + " between parts.
    EXPECT_EQ(u.name(), "A + B");
}

// A natural holiday on a weekend day counts as a holiday and as weekend at once.
TEST(Calendar, SaturdayNaturalHolidayIsAHolidayAndNotABusinessDay) {
    const Calendar c = make({fixed(7, 4)});
    EXPECT_TRUE(c.is_holiday(ymd(2026, 7, 4)));
    EXPECT_FALSE(c.is_business_day(ymd(2026, 7, 4)));
    EXPECT_TRUE(c.is_weekend(ymd(2026, 7, 4)));
    EXPECT_FALSE(c.is_weekend(ymd(2026, 7, 3)));
}

TEST(Calendar, NoRulesNoHolidays) {
    // Weekend days are not holidays: with no rules nothing is listed, even across the whole span.
    const Calendar c = make({}, Weekend{kWeekdays});
    EXPECT_TRUE(c.holidays(Date{0}, Date{kMaxDay}).empty());
    EXPECT_FALSE(c.is_holiday(Date{kMaxDay}));
}

// The expectations show this calendar has no business day anywhere: every search returns nullopt.
// Unadjusted returns the date unchanged, and every other convention fails with DateOutOfRange.
TEST(Calendar, NoBusinessDayAtAll) {
    const Calendar c = make({fixed(1, 1)}, Weekend{kWeekdays});
    for (Date d : {Date{0}, ymd(2024, 7, 4), Date{kMaxDay}}) {
        EXPECT_FALSE(c.is_business_day(d));
        EXPECT_EQ(c.next_business_day(d), std::nullopt);
        EXPECT_EQ(c.prev_business_day(d), std::nullopt);
        EXPECT_EQ(c.first_business_day_of_month(d), std::nullopt);
        EXPECT_EQ(c.last_business_day_of_month(d), std::nullopt);
        EXPECT_EQ(c.adjust(d, BDC::Unadjusted), d);
        for (BDC conv : kConventions)
            if (conv != BDC::Unadjusted) {
                EXPECT_EQ(c.adjust(d, conv), fail(TimeError::DateOutOfRange));
            }
    }
    EXPECT_TRUE(c.business_days(Date{0}, Date{kMaxDay}).empty());
}

TEST(Calendar, EdgesOfTheSpan) {
    const Calendar c = make({fixed(12, 31)});
    const Date last{kMaxDay};  // 2199-12-31, a Tuesday
    EXPECT_TRUE(c.is_holiday(last));
    // No day follows the last one, so both Following and ModifiedFollowing fail instead of falling
    // back to the 30th.
    EXPECT_EQ(c.adjust(last, BDC::Following), fail(TimeError::DateOutOfRange));
    EXPECT_EQ(c.adjust(last, BDC::ModifiedFollowing), fail(TimeError::DateOutOfRange));
    EXPECT_EQ(c.adjust(last, BDC::Preceding), ymd(2199, 12, 30));
    EXPECT_EQ(c.adjust(last, BDC::ModifiedPreceding), ymd(2199, 12, 30));
    EXPECT_EQ(c.next_business_day(last), std::nullopt);
    EXPECT_EQ(c.prev_business_day(Date{0}), std::nullopt);
    EXPECT_EQ(c.next_business_day(Date{0}), Date{1});
    EXPECT_EQ(c.prev_business_day(last), ymd(2199, 12, 30));
    EXPECT_EQ(c.last_business_day_of_month(last), ymd(2199, 12, 30));

    // At the first day the mirror holds: rolling forward works, and rolling backward fails.
    const Calendar& target = builtin("TARGET");  // 1901-01-01 is a holiday
    const Date first{0};
    EXPECT_EQ(target.adjust(first, BDC::Unadjusted), first);
    EXPECT_EQ(target.adjust(first, BDC::Following), Date{1});
    EXPECT_EQ(target.adjust(first, BDC::ModifiedFollowing), Date{1});
    EXPECT_EQ(target.adjust(first, BDC::Preceding), fail(TimeError::DateOutOfRange));
    EXPECT_EQ(target.adjust(first, BDC::ModifiedPreceding), fail(TimeError::DateOutOfRange));

    // The same failure at the last day holds for a built-in calendar.
    EXPECT_EQ(builtin("france::EXCHANGE").adjust(last, BDC::Following), fail(TimeError::DateOutOfRange));
}

TEST(Calendar, AdjustUnderEveryConvention) {
    const Calendar& us = builtin("us::SETTLEMENT");
    struct Case {
        Date d;
        BDC c;
        Date expected;
    };
    // For 2026-05-31, Following leaves May, so ModifiedFollowing goes back to Friday the 29th. For
    // 2026-08-01, Preceding leaves August, so ModifiedPreceding goes forward to Monday the 3rd.
    const Case cases[] = {
        {ymd(2024, 7, 4), BDC::Following, ymd(2024, 7, 5)},
        {ymd(2024, 7, 4), BDC::Preceding, ymd(2024, 7, 3)},
        {ymd(2024, 7, 4), BDC::Unadjusted, ymd(2024, 7, 4)},
        {ymd(2026, 5, 31), BDC::Following, ymd(2026, 6, 1)},
        {ymd(2026, 5, 31), BDC::ModifiedFollowing, ymd(2026, 5, 29)},
        {ymd(2026, 8, 1), BDC::Preceding, ymd(2026, 7, 31)},
        {ymd(2026, 8, 1), BDC::ModifiedPreceding, ymd(2026, 8, 3)},
        {ymd(2024, 7, 3), BDC::ModifiedPreceding, ymd(2024, 7, 3)},  // a business day stays
        // Modified rolls back over a month end and keep looking past it.
        {ymd(2021, 12, 31), BDC::ModifiedFollowing, ymd(2021, 12, 30)},
        {ymd(2022, 1, 1), BDC::ModifiedPreceding, ymd(2022, 1, 3)},
    };
    // Each expectation is checked against both the tables and the reference.
    for (const Case& c : cases) {
        EXPECT_EQ(us.adjust(c.d, c.c), c.expected) << iso(c.d) << " convention " << int(c.c);
        EXPECT_EQ(reference::adjust(us.rules(), us.weekend(), c.d, c.c), c.expected) << iso(c.d);
    }
}

TEST(Calendar, UsSettlementHolidaysAndNeighbours) {
    const Calendar& us = builtin("us::SETTLEMENT");
    // These include Fridays and Mondays closed for holidays that fall on a weekend, and 2021-12-31
    // for Saturday 2022-01-01.
    for (Date d : {ymd(2024, 7, 4), ymd(2026, 7, 3), ymd(2027, 7, 5), ymd(2021, 12, 31)})
        EXPECT_TRUE(us.is_holiday(d)) << iso(d);
    EXPECT_EQ(us.first_business_day_of_month(ymd(2022, 1, 20)), ymd(2022, 1, 3));
    EXPECT_EQ(us.last_business_day_of_month(ymd(2021, 12, 5)), ymd(2021, 12, 30));
    // July 2024 has 23 weekdays, and removing the 4th leaves 22. The end, 1 August, is excluded.
    EXPECT_EQ(us.business_days(ymd(2024, 7, 1), ymd(2024, 8, 1)).size(), 22u);
    // The holiday list includes Sunday the 4th itself, a weekend day, as well as Monday the 5th.
    EXPECT_EQ(us.holidays(ymd(2021, 7, 1), ymd(2021, 7, 8)), (std::vector<Date>{ymd(2021, 7, 4), ymd(2021, 7, 5)}));
    EXPECT_EQ(us.business_days(ymd(2021, 7, 1), ymd(2021, 7, 8)),
              (std::vector<Date>{ymd(2021, 7, 1), ymd(2021, 7, 2), ymd(2021, 7, 6), ymd(2021, 7, 7)}));
    // An empty range and a reversed range both give an empty list.
    EXPECT_TRUE(us.holidays(ymd(2021, 7, 4), ymd(2021, 7, 4)).empty());
    EXPECT_TRUE(us.holidays(ymd(2021, 7, 8), ymd(2021, 7, 1)).empty());
    // The end is excluded, so a scan can never reach past 2199-12-30.
    EXPECT_EQ(us.holidays(ymd(2199, 12, 1), Date{kMaxDay}), (std::vector<Date>{ymd(2199, 12, 25)}));
}

// On us::FEDERAL_RESERVE, a Saturday 1 January leaves the previous Friday open, while a Sunday 1
// January closes the Monday. On uk::SETTLEMENT, 25 December 2021 is a Saturday and both 27 and 28
// December close. In 2022 the 25th is a Sunday and only the 27th closes.
TEST(Calendar, ShiftsComparedAcrossCalendars) {
    EXPECT_TRUE(builtin("us::FEDERAL_RESERVE").is_business_day(ymd(2021, 12, 31)));
    EXPECT_TRUE(builtin("us::FEDERAL_RESERVE").is_holiday(ymd(2023, 1, 2)));
    const Calendar& uk = builtin("uk::SETTLEMENT");
    EXPECT_TRUE(uk.is_holiday(ymd(2021, 12, 27)));
    EXPECT_TRUE(uk.is_holiday(ymd(2021, 12, 28)));
    EXPECT_TRUE(uk.is_holiday(ymd(2022, 12, 27)));
    EXPECT_TRUE(uk.is_business_day(ymd(2022, 12, 28)));
}

TEST(Calendar, Advance) {
    const Calendar& us = builtin("us::SETTLEMENT");
    // Both a one-day step and a zero-day step from the holiday land on Friday 5 July, so a zero
    // count still adjusts.
    EXPECT_EQ(us.advance(ymd(2024, 7, 3), PeriodUnit::Days, 1, BDC::Following, false), ymd(2024, 7, 5));
    EXPECT_EQ(us.advance(ymd(2024, 7, 4), PeriodUnit::Days, 0, BDC::Following, false), ymd(2024, 7, 5));
    // With the end-of-month flag, 29 February goes to 31 March, a Sunday, and Following then gives
    // 1 April. Without the flag the result is Friday 29 March.
    EXPECT_EQ(us.advance(ymd(2024, 2, 29), PeriodUnit::Months, 1, BDC::Following, true), ymd(2024, 4, 1));
    EXPECT_EQ(us.advance(ymd(2024, 2, 29), PeriodUnit::Months, 1, BDC::Following, false), ymd(2024, 3, 29));
    // Steps that leave the span either way fail with DateOutOfRange, and so does a week count far
    // beyond it.
    EXPECT_EQ(us.advance(Date{kMaxDay}, PeriodUnit::Days, 1, BDC::Unadjusted, false), fail(TimeError::DateOutOfRange));
    EXPECT_EQ(us.advance(Date{0}, PeriodUnit::Months, -1, BDC::Following, false), fail(TimeError::DateOutOfRange));
    EXPECT_EQ(us.advance(ymd(2024, 7, 3), PeriodUnit::Weeks, 306783379, BDC::Following, false),
              fail(TimeError::DateOutOfRange));
}

TEST(CalendarBuilder, EditsAndTableSharing) {
    const Calendar& us = builtin("us::SETTLEMENT");
    // Copies with the same rules and weekend share one day table, which the address comparison
    // shows.
    const Calendar copy = us.to_builder().build();
    EXPECT_EQ(copy.name(), "US settlement");
    EXPECT_EQ(copy.weekend(), kSatSun);
    EXPECT_TRUE(std::ranges::equal(copy.rules(), us.rules()));
    EXPECT_EQ(&copy.day_table(), &us.day_table());

    const Calendar renamed = us.to_builder().with_name("Y").build();
    EXPECT_EQ(renamed.name(), "Y");
    // Renaming, or setting the same weekend again, keeps the shared table.
    EXPECT_EQ(&renamed.day_table(), &us.day_table());
    EXPECT_EQ(&us.to_builder().with_weekend(kSatSun).build().day_table(), &us.day_table());

    const Calendar no_weekend = us.to_builder().with_weekend(Weekend{}).build();
    // An empty weekend needs its own table and makes Saturday 6 July 2024 a business day.
    EXPECT_NE(&no_weekend.day_table(), &us.day_table());
    EXPECT_TRUE(no_weekend.is_business_day(ymd(2024, 7, 6)));
    // A second with_weekend replaces the first, so Sunday 7 July 2024 is a business day under a
    // Monday-only weekend.
    EXPECT_TRUE(us.to_builder().with_weekend(Weekend{kSat}).with_weekend(Weekend{kMon}).build().is_business_day(ymd(2024, 7, 7)));

    // A one-off rule is appended last, and the built-in it was copied from is left unchanged.
    const Calendar extra = us.to_builder().with_rule(make_one_off(ymd(2026, 8, 3))).build();
    EXPECT_FALSE(extra.is_business_day(ymd(2026, 8, 3)));
    EXPECT_TRUE(us.is_business_day(ymd(2026, 8, 3)));
    EXPECT_EQ(extra.rules().size(), us.rules().size() + 1);
    EXPECT_EQ(extra.rules().back(), make_one_off(ymd(2026, 8, 3)));
}

TEST(CalendarBuilder, Union) {
    const Calendar& us = builtin("us::SETTLEMENT");
    const Calendar& fr = builtin("france::SETTLEMENT");
    // A union appends the second calendar's rules after the first's and joins the names.
    const Calendar u = us.to_builder().union_with(fr).build();
    EXPECT_EQ(u.name(), "US settlement + France settlement");
    EXPECT_TRUE(u.is_holiday(ymd(2026, 7, 14)));
    EXPECT_TRUE(u.is_holiday(ymd(2026, 7, 3)));
    ASSERT_EQ(u.rules().size(), us.rules().size() + fr.rules().size());
    EXPECT_TRUE(std::ranges::equal(u.rules().subspan(us.rules().size()), fr.rules()));

    CalendarBuilder fri("Fri", Weekend{kFri});
    fri.with_rule(fixed(1, 1));
    // Weekends are joined as well: a Friday weekend and a Sunday weekend give both days.
    const Calendar joined = CalendarBuilder("Sun", Weekend{kSun}).union_with(fri).build();
    EXPECT_EQ(joined.weekend(), (Weekend{kFri, kSun}));
    EXPECT_EQ(joined.weekend().bits(), 0x50);
    EXPECT_EQ(joined.name(), "Sun + Fri");

    // A union with itself doubles every rule and the name.
    CalendarBuilder self = us.to_builder();
    // Joining a builder with itself doubles its rules and repeats its name.
    self.union_with(self);
    EXPECT_EQ(self.name(), "US settlement + US settlement");
    EXPECT_EQ(self.rules().size(), 2 * us.rules().size());

    // Unions of unions stay flat: parts in order, names joined left to right.
    const Calendar nested =
        us.to_builder().union_with(fr.to_builder().union_with(builtin("uk::SETTLEMENT"))).build();
    // Three names joined left to right show the nested union was flattened in order.
    EXPECT_EQ(nested.name(), "US settlement + France settlement + UK settlement");
}

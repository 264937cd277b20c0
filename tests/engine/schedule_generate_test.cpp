// Generation end to end: the walk, adjustment through a calendar and validation.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "calendar.hpp"
#include "calendar_test_support.hpp"
#include "daycount.hpp"
#include "rule.hpp"
#include "schedule.hpp"

using namespace quelt;

namespace {

// Builds a Date from year, month and day through Date::from_ymd, so case tables read as calendar
// dates rather than day numbers.
constexpr Date D(std::uint32_t y, std::uint32_t m, std::uint32_t d) { return Date::from_ymd(y, m, d); }
using Dates = std::vector<Date>;
// Shorthand for an absent reference or stub date in the case tables below.
constexpr auto none = std::nullopt;
using BDC = BusinessDayConvention;
using Rule_ = DateGenerationRule;

// A calendar with the given weekend and one-off holidays.
struct TestCalendar {
    // The calendar that Schedule::generate receives; tests pass the .cal member.
    Calendar cal;
    // Builds a calendar from a weekend and a list of one-off holidays.
    TestCalendar(Weekend weekend, const Dates& holidays) : cal(build(weekend, holidays)) {}
    // Fetches a named calendar through test::builtin instead of building one.
    explicit TestCalendar(std::string_view builtin) : cal(test::builtin(builtin)) {}
    // Each holiday becomes a one-off rule on a builder named "test"; the builder is moved into
    // build(), so it is not used afterwards.
    static Calendar build(Weekend weekend, const Dates& holidays) {
        CalendarBuilder b("test", weekend);
        for (const Date d : holidays) b.with_rule(make_one_off(d));
        return std::move(b).build();
    }
};
// Shared calendars built once at namespace scope and reused by every test in this file.
const TestCalendar kWeekendsOnly("WEEKENDS_ONLY");
const TestCalendar kNull("NULL_CALENDAR");
const TestCalendar kGovernmentBond("us::GOVERNMENT_BOND");

// Sets only the dates and the tenor, so the rule, the conventions, the stub dates and end_of_month
// keep their ScheduleParams defaults; the cases labelled backward rely on the default rule.
ScheduleParams terms(Date effective, Date termination, Period tenor) {
    ScheduleParams p;
    p.effective = effective;
    p.termination = termination;
    p.tenor = tenor;
    return p;
}

// One row of the generation table: the terms, the calendar to adjust with, and the expected
// adjusted dates and references.
struct Case {
    const char* name;
    ScheduleParams params;
    const TestCalendar* calendar;
    Dates dates;
    std::optional<Date> front, back;
};

// Takes the params by value and applies the editing lambda to that copy, so one set of base terms
// can yield variants without changing the original.
ScheduleParams with(ScheduleParams p, auto&& edit) {
    edit(p);
    return p;
}

}  // namespace

// Each case runs full generation and checks the adjusted dates, both references and the generation
// record against hand-worked values.
TEST(ScheduleGenerate, AdjustsEveryDateAndReference) {
    // Saturday–Sunday weekends plus 25 and 26 December 2025, so a date on the 25th cannot reach
    // the 26th and must move past both holidays and the weekend after them.
    const TestCalendar christmas(kSatSun, {D(2025, 12, 25), D(2025, 12, 26)});
    // Closes 30 May 2025 so that a month end near the end of May has to roll backwards under
    // ModifiedFollowing.
    const TestCalendar may_end(kSatSun, {D(2025, 5, 30)});
    // Changes only the rule; the remaining params keep the values terms gave them.
    const auto forward = [](ScheduleParams& p) { p.rule = Rule_::Forward; };
    // Compare these with the unadjusted walk cases in schedule_test.cpp: the same terms with the
    // 15 March 2025 stub give 17 March and a front reference of 16 December here, because weekend
    // dates are adjusted. The year near 2199 gives an unadjusted reference of 30 June 2198, which
    // becomes 29 June here.
    const Case cases[] = {
        {"quarterly backward, Saturday termination unadjusted", terms(D(2025, 1, 31), D(2026, 1, 31), Period::months(3)),
         &kGovernmentBond, {D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)}, none, none},
        {"short front stub", terms(D(2025, 2, 14), D(2026, 1, 31), Period::months(3)), &kWeekendsOnly,
         {D(2025, 2, 14), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)}, D(2025, 1, 31), none},
        {"short back stub", with(terms(D(2025, 1, 15), D(2026, 3, 15), Period::months(6)), forward), &kWeekendsOnly,
         {D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15), D(2026, 3, 15)}, none, D(2026, 7, 15)},
        {"long back stub, forward",
         with(terms(D(2025, 1, 15), D(2026, 3, 15), Period::months(6)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.next_to_last_date = D(2025, 7, 15); }),
         &kWeekendsOnly, {D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)}, none, D(2026, 1, 15)},
        {"long back stub, backward",
         with(terms(D(2025, 1, 15), D(2026, 3, 15), Period::months(6)),
              [](ScheduleParams& p) { p.next_to_last_date = D(2025, 7, 15); }),
         &kWeekendsOnly, {D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)}, none, D(2026, 1, 15)},
        {"explicit front stub rolled, forward",
         with(terms(D(2025, 1, 10), D(2025, 9, 15), Period::months(3)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.first_date = D(2025, 3, 15); }),
         &kWeekendsOnly, {D(2025, 1, 10), D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)}, D(2024, 12, 16), none},
        {"explicit front stub rolled, backward",
         with(terms(D(2025, 1, 10), D(2025, 9, 15), Period::months(3)),
              [](ScheduleParams& p) { p.first_date = D(2025, 3, 15); }),
         &kWeekendsOnly, {D(2025, 1, 10), D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)}, D(2024, 12, 16), none},
        {"month ends, snapping off",
         with(terms(D(2024, 1, 31), D(2024, 5, 31), Period::months(1)), forward), &kNull,
         {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31)}, none, none},
        {"month ends, snapping on",
         with(terms(D(2024, 1, 31), D(2024, 5, 31), Period::months(1)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.end_of_month = true; }),
         &kNull, {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31)}, none, none},
        {"from 29 February, snapping on",
         with(terms(D(2024, 2, 29), D(2024, 6, 30), Period::months(1)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.end_of_month = true; }),
         &kNull, {D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31), D(2024, 6, 30)}, none, none},
        {"from 29 February, snapping off", with(terms(D(2024, 2, 29), D(2024, 6, 30), Period::months(1)), forward),
         &kNull, {D(2024, 2, 29), D(2024, 3, 29), D(2024, 4, 29), D(2024, 5, 29), D(2024, 6, 29), D(2024, 6, 30)},
         none, D(2024, 7, 29)},
        {"front reference rolled back into its month",
         terms(D(2199, 1, 1), D(2199, 6, 30), Period::years(1)), &kWeekendsOnly, {D(2199, 1, 1), D(2199, 6, 30)},
         D(2198, 6, 29), none},
        // Holidays: Following rolls 25 December over the 26th and the weekend.
        {"over Christmas, Following",
         with(terms(D(2025, 6, 25), D(2026, 6, 25), Period::months(6)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.convention = BDC::Following; }),
         &christmas, {D(2025, 6, 25), D(2025, 12, 29), D(2026, 6, 25)}, none, none},
        {"over Christmas, Preceding",
         with(terms(D(2025, 6, 25), D(2026, 6, 25), Period::months(6)),
              [](ScheduleParams& p) { p.convention = BDC::Preceding; }),
         &christmas, {D(2025, 6, 25), D(2025, 12, 24), D(2026, 6, 25)}, none, none},
        {"over Christmas, no calendar holidays", terms(D(2025, 6, 25), D(2026, 6, 25), Period::months(6)),
         &kWeekendsOnly, {D(2025, 6, 25), D(2025, 12, 25), D(2026, 6, 25)}, none, none},
        // ModifiedFollowing stays in May: past the weekend and the holiday on the 30th.
        {"month end held by ModifiedFollowing",
         with(terms(D(2025, 1, 31), D(2025, 7, 31), Period::months(1)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.end_of_month = true; }),
         &may_end,
         {D(2025, 1, 31), D(2025, 2, 28), D(2025, 3, 31), D(2025, 4, 30), D(2025, 5, 29), D(2025, 6, 30),
          D(2025, 7, 31)},
         none, none},
        // The termination convention governs the last date and the back reference.
        {"termination convention",
         with(terms(D(2025, 2, 15), D(2025, 12, 20), Period::months(3)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.termination_convention = BDC::Preceding; }),
         &kWeekendsOnly, {D(2025, 2, 17), D(2025, 5, 15), D(2025, 8, 15), D(2025, 11, 17), D(2025, 12, 19)}, none,
         D(2026, 2, 13)},
        {"ModifiedPreceding on a first-of-month weekend",
         with(terms(D(2025, 2, 1), D(2025, 8, 1), Period::months(3)),
              [](ScheduleParams& p) { p.convention = BDC::ModifiedPreceding; }),
         &kWeekendsOnly, {D(2025, 2, 3), D(2025, 5, 1), D(2025, 8, 1)}, none, none},
    };
    // Every case is checked, even after an earlier one fails, and SCOPED_TRACE labels each failure
    // with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = Schedule::generate(c.params, c.calendar->cal);
        // ASSERT stops the case before the Expected is dereferenced, and it prints the error kind
        // as an integer.
        ASSERT_TRUE(s) << "kind " << static_cast<int>(s.error());
        EXPECT_EQ(Dates(s->dates().begin(), s->dates().end()), c.dates);
        EXPECT_EQ(s->front_reference(), c.front);
        EXPECT_EQ(s->back_reference(), c.back);
        // The generation records the requested tenor and end_of_month flag whatever stubs the case
        // has.
        EXPECT_EQ(s->generation(), (Generation{c.params.tenor, c.params.end_of_month}));
    }
}

// Under the Zero rule the schedule is a single period. 15 February and 15 November 2025 are
// Saturdays, so each is adjusted to the following Monday, the 17th.
TEST(ScheduleGenerate, ZeroRuleIsOnePeriod) {
    auto p = terms(D(2025, 2, 15), D(2025, 11, 15), Period::days(0));
    p.rule = Rule_::Zero;
    p.termination_convention = BDC::Following;
    const auto plain = Schedule::generate(p, kWeekendsOnly.cal);
    ASSERT_TRUE(plain);
    EXPECT_EQ(Dates(plain->dates().begin(), plain->dates().end()), (Dates{D(2025, 2, 17), D(2025, 11, 17)}));
    // A Zero-rule schedule carries no references and no generation, so all three must be absent.
    EXPECT_FALSE(plain->front_reference() || plain->back_reference() || plain->generation());
    // Stub dates strictly inside the range and a negative tenor leave a Zero-rule result
    // unchanged. Stub dates outside the range are still refused, as shown in the Refusals test.
    p.first_date = D(2025, 5, 1);
    p.next_to_last_date = D(2025, 8, 1);
    p.tenor = Period::months(-3);
    EXPECT_EQ(Schedule::generate(p, kWeekendsOnly.cal), plain);
}

// Each row must make generate fail with exactly the listed TimeError, so the table also pins down
// which check wins when several apply.
TEST(ScheduleGenerate, Refusals) {
    struct Refusal {
        const char* name;
        ScheduleParams params;
        const TestCalendar* calendar;
        TimeError kind;
    };
    // The effective and termination dates, one year apart, that the stub rows use.
    const Date a = D(2025, 1, 15), b = D(2026, 1, 15);
    // Quarterly terms between a and b with the given stub dates and rule; this isolates the checks
    // on stub dates.
    const auto stub = [&](std::optional<Date> first, std::optional<Date> ntl, Rule_ rule) {
        auto p = terms(a, b, Period::months(3));
        p.first_date = first;
        p.next_to_last_date = ntl;
        p.rule = rule;
        return p;
    };
    // A calendar with no weekend days whose only holiday is the last representable day, so
    // Following on a termination at kMaxDay has no later date to move to.
    const TestCalendar last_day_closed(Weekend{}, {Date{kMaxDay}});
    // Monday 6 to Friday 10 January 2025 are holidays. With the weekends, that closes 4 to 12
    // January.
    const TestCalendar week_off(kSatSun, {D(2025, 1, 6), D(2025, 1, 7), D(2025, 1, 8), D(2025, 1, 9), D(2025, 1, 10)});
    // The first row has both a repeated date and a zero tenor, and the error must be
    // EffectiveNotBeforeTermination, so the date order is checked first. In the Following row,
    // Saturday 6 and Sunday 7 January 2024 both become Monday 8, which repeats a date. In the last
    // row, the weekly front reference 6 January rolls to 13 January, which is the stub's own end.
    const Refusal cases[] = {
        {"effective equal to termination, before the zero tenor", terms(a, a, Period::days(0)), &kNull,
         TimeError::EffectiveNotBeforeTermination},
        {"effective after termination", terms(b, a, Period::months(3)), &kNull, TimeError::EffectiveNotBeforeTermination},
        {"zero tenor, backward", terms(a, b, Period::months(0)), &kNull, TimeError::ZeroTenor},
        {"zero weeks, forward", with(terms(a, b, Period::weeks(0)), [](ScheduleParams& p) { p.rule = Rule_::Forward; }),
         &kNull, TimeError::ZeroTenor},
        {"first date on effective", stub(a, none, Rule_::Backward), &kNull, TimeError::StubDateOutOfRange},
        {"first date on effective, zero rule", stub(a, none, Rule_::Zero), &kNull, TimeError::StubDateOutOfRange},
        {"next-to-last on termination", stub(none, b, Rule_::Forward), &kNull, TimeError::StubDateOutOfRange},
        {"next-to-last outside", stub(none, D(2026, 2, 1), Rule_::Zero), &kNull, TimeError::StubDateOutOfRange},
        {"equal stub dates", stub(D(2025, 6, 1), D(2025, 6, 1), Rule_::Forward), &kNull, TimeError::StubDateOutOfRange},
        {"equal stub dates, zero rule", stub(D(2025, 6, 1), D(2025, 6, 1), Rule_::Zero), &kNull,
         TimeError::StubDateOutOfRange},
        {"stub dates out of order", stub(D(2025, 7, 1), D(2025, 6, 1), Rule_::Zero), &kNull,
         TimeError::StubDateOutOfRange},
        {"days collapse under Following",
         with(terms(D(2024, 1, 5), D(2024, 1, 9), Period::days(1)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.convention = BDC::Following; }),
         &kWeekendsOnly, TimeError::NotStrictlyMonotonic},
        {"first grid date past 2199",
         with(terms(D(2199, 1, 1), D(2199, 6, 30), Period::years(1)), [](ScheduleParams& p) { p.rule = Rule_::Forward; }),
         &kWeekendsOnly, TimeError::DateOutOfRange},
        {"negative tenor, forward",
         with(terms(a, b, Period::months(-3)), [](ScheduleParams& p) { p.rule = Rule_::Forward; }), &kNull,
         TimeError::DateOutOfRange},
        {"negative tenor, backward", terms(a, b, Period::months(-3)), &kNull, TimeError::DateOutOfRange},
        {"adjustment past 2199",
         with(terms(D(2199, 1, 1), Date{kMaxDay}, Period::months(6)),
              [](ScheduleParams& p) { p.termination_convention = BDC::Following; }),
         &last_day_closed, TimeError::DateOutOfRange},
        {"front reference rolled onto the stub's end",
         with(terms(D(2025, 1, 2), D(2025, 1, 27), Period::weeks(1)),
              [](ScheduleParams& p) { p.rule = Rule_::Forward; p.first_date = D(2025, 1, 13); p.convention = BDC::Following; }),
         &week_off, TimeError::InvalidReferencePeriod},
    };
    // Each refused case must return an error rather than a value, and its kind must match the
    // table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = Schedule::generate(c.params, c.calendar->cal);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), c.kind);
    }
}

// One-day and one-week tenors over the whole range, both directions: the
// walk ends on termination with no stub, and daily ACT/ACT ICMA over it is
// one 1/365 per day.  A negative one-day tenor runs off the range instead.
TEST(ScheduleGenerate, ShortTenorsOverTheWholeRange) {
    // The same checks run for both walk directions; the trace records the rule as an integer.
    for (const Rule_ rule : {Rule_::Forward, Rule_::Backward}) {
        SCOPED_TRACE(static_cast<int>(rule));
        // A one-day tenor across every representable day, from Date{0} to kMaxDay, on a calendar
        // with no closed days.
        auto p = terms(Date{0}, Date{kMaxDay}, Period::days(1));
        p.rule = rule;
        const auto daily = Schedule::generate(p, kNull.cal);
        ASSERT_TRUE(daily);
        // Every day in the range appears once.
        ASSERT_EQ(daily->size(), kDayCount);
        // The dates start at 0 and step by one, so each index equals its day value.
        EXPECT_EQ((*daily)[12345], Date{12345});
        // The one-day steps land exactly on both ends, so no stub is created and no reference is
        // needed.
        EXPECT_FALSE(daily->front_reference() || daily->back_reference());
        // The year fraction is computed with this schedule bound.
        const auto all = DayCount::act_act_icma(Frequency::Daily).year_fraction(Date{0}, Date{kMaxDay}, &*daily);
        ASSERT_TRUE(all);
        // There are 109207 one-day periods, each worth 1/365, so the total is 109207/365.
        EXPECT_EQ(*all, *Fraction::make(109207, 365));
        // Weekends roll Saturday and Sunday onto Monday.
        EXPECT_EQ(Schedule::generate(with(p, [](ScheduleParams& q) { q.convention = BDC::Following; }), kWeekendsOnly.cal)
                      .error(),
                  TimeError::NotStrictlyMonotonic);

        // The range divides into exactly 15601 weeks, so the walk lands on both ends and makes
        // 15601 + 1 = 15602 dates.
        p.tenor = Period::weeks(1);  // 109207 = 7 * 15601
        const auto weekly = Schedule::generate(p, kNull.cal);
        ASSERT_TRUE(weekly);
        EXPECT_EQ(weekly->size(), 15602u);
        EXPECT_FALSE(weekly->front_reference() || weekly->back_reference());

        // A backward step from the start leaves the range at once, so the walk reports
        // DateOutOfRange rather than running on.
        p.tenor = Period::days(-1);
        EXPECT_EQ(Schedule::generate(p, kNull.cal).error(), TimeError::DateOutOfRange);
    }
}

// Sweeps terms over rules, tenors, stubs and conventions: every generation
// either refuses or yields a value whose invariants hold and whose bound
// ACT/ACT ICMA is additive over any split of an accrual.
TEST(ScheduleGenerate, SweepKeepsInvariantsAndIcmaIsAdditive) {
    // A deterministic linear congruential generator, so the sweep repeats exactly from run to run.
    // Unsigned overflow wraps by definition, and the shift drops the weak low bits. next(n) needs
    // n > 0; every call below passes a positive bound.
    std::uint32_t x = 2024;
    const auto next = [&](std::uint32_t n) {
        x = x * 1103515245u + 12345u;
        return (x >> 8) % n;
    };
    // Tenors and frequencies are paired by index. months(12) and years(1) both pair with Annual,
    // so equal lengths are tested in both units.
    const Period tenors[] = {Period::months(1), Period::months(3), Period::months(6), Period::years(1),
                             Period::weeks(2),  Period::days(7),   Period::months(12)};
    const Frequency freqs[] = {Frequency::Monthly, Frequency::Quarterly, Frequency::Semiannual, Frequency::Annual,
                               Frequency::Biweekly, Frequency::Weekly, Frequency::Annual};
    // The sweep adjusts with a holiday calendar, so adjustment can move dates and make collisions
    // possible.
    const Calendar& cal = kGovernmentBond.cal;
    int generated = 0;
    // The sweep makes 3000 draws, each with independent random terms.
    for (int i = 0; i < 3000; ++i) {
        const std::size_t t = next(7);
        // The effective date falls within about 55 years from 1990. The termination passed here is
        // a placeholder, replaced on the next line.
        auto p = terms(Date{D(1990, 1, 1).value + next(20000)}, Date{}, tenors[t]);
        // Index 4 and above (two weeks, seven days, twelve months) gets at most 400 days, and the
        // rest get up to 4000. The termination is always after the effective date.
        p.termination = Date{p.effective.value + 1 + next(t >= 4 ? 400 : 4000)};
        // The casts produce rule values 0 to 2 and convention values 0 to 4.
        p.rule = static_cast<Rule_>(next(3));
        p.end_of_month = next(2) == 1;
        p.convention = static_cast<BDC>(next(5));
        p.termination_convention = static_cast<BDC>(next(5));
        const std::uint32_t span = p.termination.value - p.effective.value;
        // Stub dates fall in effective+1 through termination. They can land on termination or out
        // of order; such draws are refused and skipped.
        if (next(3) == 0) p.first_date = Date{p.effective.value + 1 + next(span)};
        if (next(3) == 0) p.next_to_last_date = Date{p.effective.value + 1 + next(span)};

        const auto s = Schedule::generate(p, cal);
        // Refusals are allowed here; only the schedules that are produced are checked.
        if (!s) continue;
        ++generated;
        const auto d = s->dates();
        // A produced schedule has at least two strictly increasing dates.
        ASSERT_GE(d.size(), 2u);
        for (std::size_t k = 1; k < d.size(); ++k) ASSERT_LT(d[k - 1], d[k]);
        // The first date is the effective date under the main convention, and the last is the
        // termination under its own convention.
        EXPECT_EQ(d.front(), *cal.adjust(p.effective, p.convention));
        EXPECT_EQ(d.back(), *cal.adjust(p.termination, p.termination_convention));
        // Each reference must lie strictly beyond the neighbouring inner date; these are the rules
        // validate enforces.
        if (s->front_reference()) {
            EXPECT_LT(*s->front_reference(), d[1]);
        }
        if (s->back_reference()) {
            EXPECT_GT(*s->back_reference(), d[d.size() - 2]);
        }
        // Zero-rule schedules carry no generation, so the day-count check below is skipped for
        // them.
        if (p.rule == Rule_::Zero) continue;

        const DayCount dc = DayCount::act_act_icma(freqs[t]);
        // a falls in [front, back − 1], c in [a, back], and b in [a, c], so a ≤ b ≤ c always
        // holds, and all three may coincide.
        const Date a{d.front().value + next(d.back().value - d.front().value)};
        const Date c{a.value + next(d.back().value - a.value + 1)};
        const Date b{a.value + next(c.value - a.value + 1)};
        // ICMA over a to b plus b to c must equal a to c exactly, since Fraction is exact.
        // Swapping the bounds must negate the result.
        const auto ab = dc.year_fraction(a, b, &*s), bc = dc.year_fraction(b, c, &*s), ac = dc.year_fraction(a, c, &*s);
        ASSERT_TRUE(ab && bc && ac);
        EXPECT_EQ(*Fraction::add(*ab, *bc), *ac);
        EXPECT_EQ(*dc.year_fraction(c, a, &*s), *ac->negated());
    }
    // At least a third of the draws must produce a schedule, so the checks are not run on a
    // near-empty set.
    EXPECT_GT(generated, 1000);
}

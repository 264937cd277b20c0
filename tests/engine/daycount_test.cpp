/*
 * Tests the day-count conventions through worked cases, checking each fraction as a reduced
 * numerator and denominator. kAll, Q and expect_q first check every kind for zero spans and
 * reversal, then each family on its own: actual days over a fixed base, ACT/ACT ISDA split by
 * calendar year, four 30/360 variants, and ACT/ACT ICMA, whether unbound, given an explicit
 * reference period, or bound to a schedule through IcmaGrid. Schedules come from the local
 * schedule helper, which requires valid inputs. The last tests fix the hash stream and the
 * notional period lengths that the bound form relies on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "daycount.hpp"
#include "schedule.hpp"

using namespace quelt;

namespace {

// constexpr, so test tables can be built from it.
constexpr Date D(std::uint32_t y, std::uint32_t m, std::uint32_t d) { return Date::from_ymd(y, m, d); }

// Expected fraction in lowest terms: the numerator carries the sign, and the denominator is
// unsigned.
struct Q {
    std::int64_t n;
    std::uint64_t d;
};

// ASSERT stops the test before an error value is dereferenced, and prints the error kind.
void expect_q(const Expected<Fraction>& f, Q q) {
    ASSERT_TRUE(f.has_value()) << "kind " << static_cast<int>(f.error());
    EXPECT_EQ(f->numerator(), q.n);
    EXPECT_EQ(f->denominator(), q.d);
}

// One value of each kind, in the order NamesInKindOrder checks. The ISDA termination 2025-02-28
// matters only when a later date equals it.
const DayCount kAll[] = {
    DayCount::act_360(),         DayCount::act_365_fixed(),          DayCount::act_act_isda(),
    DayCount::act_act_icma(Frequency::Semiannual), DayCount::thirty_360_bond(), DayCount::thirty_360_us(),
    DayCount::thirty_360_european(), DayCount::thirty_360_isda(D(2025, 2, 28)),
};

// Dereferences the validation result, so every test schedule must pass validation.
Schedule schedule(std::vector<Date> dates, std::optional<Date> front, std::optional<Date> back,
                  std::optional<Generation> g) {
    return *Schedule::validate(std::move(dates), front, back, g);
}

// Six-month tenor without month-end snapping, shared by the bound-schedule tests.
const Generation kSixMonths{Period::months(6), false};
using Dates = std::vector<Date>;

}  // namespace

TEST(DayCount, NamesInKindOrder) {
    const char* names[] = {"Actual/360",          "Actual/365 (Fixed)", "Actual/Actual (ISDA)",
                           "Actual/Actual (ICMA)", "30/360 (Bond Basis)", "30/360 (US)",
                           "30E/360 (Eurobond Basis)", "30E/360 (ISDA)"};
    // Eight kinds, each named at its own index.
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(kAll[i].name(), names[i]);
}

TEST(DayCount, EqualDatesAndReversalUnderEveryKind) {
    const std::pair<Date, Date> spans[] = {
        {D(2025, 1, 1), D(2025, 4, 1)},   {D(2023, 7, 1), D(2024, 7, 1)}, {D(2024, 2, 29), D(2025, 2, 28)},
        {D(2025, 1, 31), D(2025, 3, 31)}, {D(1901, 1, 1), D(2199, 12, 31)},
    };
    for (const auto& dc : kAll) {
        // A zero span gives zero days and 0/1 under every kind.
        EXPECT_EQ(dc.day_count(D(2025, 5, 5), D(2025, 5, 5)), 0) << dc.name();
        expect_q(dc.year_fraction(D(2025, 5, 5), D(2025, 5, 5)), {0, 1});
        for (const auto& [a, b] : spans) {
            const auto fwd = dc.year_fraction(a, b);
            const auto rev = dc.year_fraction(b, a);
            ASSERT_TRUE(fwd && rev);
            // Reversing the dates negates only the numerator; the denominator stays the same.
            EXPECT_EQ(rev->numerator(), -fwd->numerator()) << dc.name();
            EXPECT_EQ(rev->denominator(), fwd->denominator()) << dc.name();
            EXPECT_EQ(dc.day_count(b, a), -dc.day_count(a, b)) << dc.name();
        }
    }
}

TEST(DayCount, ActualFixedDenominators) {
    // 90 days over 360 reduce to 1/4. 2024's 366 days over 365 cannot be reduced. The full span is
    // 109207 days.
    expect_q(DayCount::act_360().year_fraction(D(2025, 1, 1), D(2025, 4, 1)), {1, 4});
    expect_q(DayCount::act_365_fixed().year_fraction(D(2025, 1, 1), D(2026, 1, 1)), {1, 1});
    expect_q(DayCount::act_365_fixed().year_fraction(D(2024, 1, 1), D(2025, 1, 1)), {366, 365});
    expect_q(DayCount::act_360().year_fraction(D(1901, 1, 1), D(2199, 12, 31)), {109207, 360});
    // day_count is the plain day difference, even for ICMA: January's 31 days plus February's 28.
    EXPECT_EQ(DayCount::act_act_icma(Frequency::Monthly).day_count(D(2025, 1, 1), D(2025, 3, 1)), 59);
}

TEST(DayCount, ActActIsdaSplitsByCalendarYear) {
    struct Case {
        Date a, b;
        Q q;
    };
    // 2023-07-01 to 2024-07-01 gives 184/365 + 182/366 = 133774/133590, which reduces by 2 to
    // 66887/66795. A span within one leap year reduces on its own: 182/366 is 91/183.
    const Case cases[] = {
        {D(2024, 1, 1), D(2024, 7, 1), {91, 183}},
        {D(2023, 7, 1), D(2024, 7, 1), {66887, 66795}},        // 184/365 + 182/366
        {D(2023, 12, 31), D(2025, 1, 2), {367, 365}},          // 1/365 + 1 + 1/365
        {D(2024, 7, 1), D(2023, 7, 1), {-66887, 66795}},
        {D(2003, 11, 1), D(2004, 5, 1), {66491, 133590}},      // 61/365 + 121/366
        {D(1999, 2, 1), D(1999, 7, 1), {30, 73}},              // 150/365
        {D(2002, 8, 15), D(2003, 7, 15), {334, 365}},
        {D(2024, 12, 31), D(2025, 1, 1), {1, 366}},            // the leap year's last day
        {D(2000, 1, 1), D(2001, 1, 1), {1, 1}},
        {D(1901, 1, 1), D(2199, 12, 31), {109134, 365}},       // 298 whole years + 364/365
    };
    for (const auto& c : cases) expect_q(DayCount::act_act_isda().year_fraction(c.a, c.b), c.q);
}

TEST(DayCount, ThirtyThreeSixtyCounts) {
    // Columns: Bond Basis, US, Eurobond Basis, ISDA with a termination elsewhere.
    struct Case {
        Date a, b;
        std::int64_t bond, us, euro, isda;
    };
    // 2025-02-28 to 03-31. Bond keeps 28 and 31: 30 + 3 = 33. US raises the February end to 30 and
    // then the 31st to 30, giving 30. Eurobond lowers only the 31st: 30 + 2 = 32. ISDA makes both
    // 30, giving 30.
    const Case cases[] = {
        {D(2025, 1, 31), D(2025, 2, 28), 28, 28, 28, 30},
        {D(2025, 2, 28), D(2025, 3, 31), 33, 30, 32, 30},
        {D(2024, 2, 29), D(2025, 2, 28), 359, 360, 359, 360},
        {D(2025, 3, 29), D(2025, 3, 31), 2, 2, 1, 1},
        {D(2025, 3, 30), D(2025, 3, 31), 0, 0, 0, 0},
        {D(2025, 2, 28), D(2024, 2, 29), -359, -360, -359, -360},
        // Independent cases across month ends and February.
        {D(2024, 1, 30), D(2024, 2, 29), 29, 29, 29, 30},
        {D(2023, 2, 28), D(2023, 3, 31), 33, 30, 32, 30},
        {D(2024, 2, 28), D(2024, 3, 31), 33, 33, 32, 32},   // 28 Feb 2024 is no month end
        {D(2023, 12, 31), D(2024, 1, 31), 30, 30, 30, 30},
        {D(2024, 2, 29), D(2024, 3, 30), 31, 30, 31, 30},
        {D(2024, 2, 15), D(2024, 2, 29), 14, 14, 14, 15},
        {D(2025, 1, 15), D(2025, 7, 15), 180, 180, 180, 180},
        {D(2025, 5, 31), D(2025, 8, 31), 90, 90, 90, 90},
        {D(2025, 5, 30), D(2025, 8, 31), 90, 90, 90, 90},
        {D(2025, 5, 29), D(2025, 8, 31), 92, 92, 91, 91},
        {D(2024, 2, 29), D(2024, 8, 31), 182, 180, 181, 180},
        {D(2023, 2, 28), D(2024, 2, 29), 361, 360, 361, 360},
        {D(1901, 1, 1), D(2199, 12, 31), 107640, 107640, 107639, 107639},
    };
    // No case's later date equals this termination, so the ISDA column shows every February end
    // raised to 30: 2024-02-15 to 02-29 counts 15.
    const Date elsewhere = D(2199, 12, 31);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.value << ".." << c.b.value);
        EXPECT_EQ(DayCount::thirty_360_bond_days(c.a, c.b), c.bond);
        EXPECT_EQ(DayCount::thirty_360_us_days(c.a, c.b), c.us);
        EXPECT_EQ(DayCount::thirty_360_european_days(c.a, c.b), c.euro);
        EXPECT_EQ(DayCount::thirty_360_isda_days(elsewhere, c.a, c.b), c.isda);
        // Swapping the dates negates the ISDA count as well.
        EXPECT_EQ(DayCount::thirty_360_isda_days(elsewhere, c.b, c.a), -c.isda);
    }
}

TEST(DayCount, ThirtyIsdaExemptsOnlyTheLaterDateAtTermination) {
    const Date t = D(2025, 2, 28);
    // As the later date, the termination keeps its 28, while January's 31st becomes 30: 28 - 30 +
    // 30 = 28.
    EXPECT_EQ(DayCount::thirty_360_isda_days(t, D(2025, 1, 31), t), 28);
    // 2024-02-29 becomes 30 and the termination stays 28: 360 - 2 = 358.
    EXPECT_EQ(DayCount::thirty_360_isda_days(t, D(2024, 2, 29), t), 358);
    EXPECT_EQ(DayCount::thirty_360_isda_days(t, t, D(2024, 2, 29)), -358);
    // As the earlier date the termination still becomes day 30.
    EXPECT_EQ(DayCount::thirty_360_isda_days(t, t, D(2025, 3, 31)), 30);
    const DayCount dc = DayCount::thirty_360_isda(t);
    EXPECT_EQ(dc.day_count(D(2024, 2, 29), t), 358);
    // 358/360 reduces to 179/180.
    expect_q(dc.year_fraction(D(2024, 2, 29), t), {179, 180});
    // Six 30-day months over 360 give 1/2.
    expect_q(DayCount::thirty_360_bond().year_fraction(D(2025, 1, 1), D(2025, 7, 1)), {1, 2});
}

TEST(DayCount, IcmaUnboundIsOnePeriodWhateverTheDistance) {
    const Date a = D(2025, 1, 1), b = D(2025, 1, 2);
    // With no schedule and no reference, any span is one period of 1/f; Daily counts 365 periods a
    // year.
    expect_q(DayCount::act_act_icma(Frequency::Semiannual).year_fraction(a, b), {1, 2});
    expect_q(DayCount::act_act_icma(Frequency::Monthly).year_fraction(a, b), {1, 12});
    expect_q(DayCount::act_act_icma(Frequency::Daily).year_fraction(a, b), {1, 365});
    expect_q(DayCount::act_act_icma(Frequency::Daily).year_fraction(b, a), {-1, 365});
    // Even 298 years apart, the span is still one annual period.
    expect_q(DayCount::act_act_icma(Frequency::Annual).year_fraction(D(1901, 1, 1), D(2199, 1, 1)), {1, 1});
}

TEST(DayCount, IcmaAgainstAnExplicitReferencePeriod) {
    struct Case {
        Frequency f;
        Date a, b, rs, re;
        Q q;
    };
    // The reference period 2025-01-15 to 07-15 has 181 days.
    const Date rs = D(2025, 1, 15), re = D(2025, 7, 15);
    // 2025-03-01 to 07-15 is 136 days: 136/362 = 68/181. From 2024-11-01, the 75 days before rs
    // fall in the notional period 2024-07-15..2025-01-15 of 184 days, so the result is 75/368 +
    // 1/2 = 259/368.
    const Case cases[] = {
        {Frequency::Semiannual, D(2025, 3, 1), re, rs, re, {68, 181}},
        {Frequency::Semiannual, D(2024, 11, 1), re, rs, re, {259, 368}},
        {Frequency::Semiannual, re, D(2024, 11, 1), rs, re, {-259, 368}},
        {Frequency::Semiannual, rs, re, rs, re, {1, 2}},
        {Frequency::Semiannual, D(2025, 8, 1), D(2026, 2, 1), rs, re, {33355, 66608}},
        {Frequency::Monthly, D(2025, 1, 10), D(2025, 3, 15), D(2025, 2, 15), D(2025, 3, 15), {67, 372}},
        // The standard's examples: a short first period (annual), a long first
        // period (semiannual) and a long final period (quarterly, month ends).
        {Frequency::Annual, D(1999, 2, 1), D(1999, 7, 1), D(1998, 7, 1), D(1999, 7, 1), {30, 73}},
        {Frequency::Semiannual, D(2002, 8, 15), D(2003, 7, 15), D(2003, 1, 15), D(2003, 7, 15), {337, 368}},
        {Frequency::Quarterly, D(1999, 11, 30), D(2000, 4, 30), D(1999, 11, 30), D(2000, 2, 29), {153, 368}},
        {Frequency::Semiannual, D(2003, 11, 1), D(2004, 5, 1), D(2003, 11, 1), D(2004, 5, 1), {1, 2}},
        // Far from the reference period on both sides: whole periods add 1/f each.
        {Frequency::Annual, D(2001, 1, 15), D(2031, 1, 15), D(2025, 1, 15), D(2026, 1, 15), {30, 1}},
        {Frequency::Weekly, D(2025, 1, 1), D(2025, 1, 29), D(2025, 3, 5), D(2025, 3, 12), {1, 13}},
        {Frequency::Daily, D(2025, 1, 1), D(2025, 1, 3), D(2025, 6, 1), D(2025, 6, 2), {2, 365}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.value << ".." << c.b.value);
        expect_q(DayCount::act_act_icma_with_reference(c.f, c.a, c.b, c.rs, c.re), c.q);
    }
}

TEST(DayCount, IcmaReferenceRefusals) {
    const Frequency f = Frequency::Semiannual;
    const Date a = D(2025, 3, 1);
    // A reference that ends before it starts, or one of zero length, is refused.
    EXPECT_EQ(DayCount::act_act_icma_with_reference(f, a, a, D(2025, 7, 15), D(2025, 1, 15)).error(),
              TimeError::InvalidReferencePeriod);
    EXPECT_EQ(DayCount::act_act_icma_with_reference(f, a, a, a, a).error(), TimeError::InvalidReferencePeriod);
    // The notional period before 1901-02-15 starts on 1900-12-15.
    EXPECT_EQ(DayCount::act_act_icma_with_reference(Frequency::Monthly, D(1901, 1, 1), D(1901, 3, 15),
                                                    D(1901, 2, 15), D(1901, 3, 15))
                  .error(),
              TimeError::DateOutOfRange);
    // A notional period after the reference would end past the last day of the range.
    EXPECT_EQ(DayCount::act_act_icma_with_reference(Frequency::Annual, D(2199, 1, 1), D(2199, 12, 31),
                                                    D(2198, 6, 1), D(2199, 6, 1))
                  .error(),
              TimeError::DateOutOfRange);
    // A step that never advances is refused rather than walked forever.
    EXPECT_EQ(DayCount::icma_accrual(f, D(2024, 1, 1), D(2026, 1, 1), D(2025, 1, 15), D(2025, 7, 15),
                                     StepPeriod{PeriodUnit::Months, 0, true})
                  .error(),
              TimeError::InvalidReferencePeriod);
    // A negative count is refused the same way as a zero one.
    EXPECT_EQ(DayCount::icma_accrual(f, D(2024, 1, 1), D(2026, 1, 1), D(2025, 1, 15), D(2025, 7, 15),
                                     StepPeriod{PeriodUnit::Months, -6, true})
                  .error(),
              TimeError::InvalidReferencePeriod);
}

TEST(DayCount, IcmaNotionalPeriodsFollowTheReferenceDates) {
    // Monthly periods before 2025-02-28: month ends with snapping, the 28th without.
    const Date rs = D(2025, 2, 28), re = D(2025, 3, 28);
    // With snapping, one month back from the month end 2025-02-28 lands on 2025-01-31, so the
    // accrual covers that whole period.
    const auto eom = DayCount::icma_accrual(Frequency::Monthly, D(2025, 1, 31), rs, rs, re,
                                            StepPeriod{PeriodUnit::Months, 1, true});
    expect_q(eom, {1, 12});  // exactly the period 2025-01-31..2025-02-28
    // Without snapping, the step back keeps the 28th and lands on 2025-01-28, a period of 31 days.
    const auto plain = DayCount::icma_accrual(Frequency::Monthly, D(2025, 1, 31), rs, rs, re,
                                              StepPeriod{PeriodUnit::Months, 1, false});
    expect_q(plain, {7, 93});  // 28 of the 31 days of 2025-01-28..2025-02-28, over 12
}

TEST(IcmaGrid, BindingCheck) {
    // Three dates six months apart; only the tenor varies, so only frequency against tenor is
    // checked.
    const std::vector<Date> three = {D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15)};
    const auto with = [&](Period tenor) { return schedule(three, std::nullopt, std::nullopt, Generation{tenor, false}); };
    // Equal lengths in different units match: 12 months or 1 year, 7 days or 1 week.
    EXPECT_TRUE(IcmaGrid::make(Frequency::Annual, with(Period::months(12))));
    EXPECT_TRUE(IcmaGrid::make(Frequency::Annual, with(Period::years(1))));
    EXPECT_TRUE(IcmaGrid::make(Frequency::Weekly, with(Period::days(7))));
    EXPECT_TRUE(IcmaGrid::make(Frequency::Weekly, with(Period::weeks(1))));
    // Any other length, a negative one, or zero is a mismatch.
    EXPECT_EQ(IcmaGrid::make(Frequency::Semiannual, with(Period::months(3))).error(), TimeError::FrequencyTenorMismatch);
    EXPECT_EQ(IcmaGrid::make(Frequency::Semiannual, with(Period::months(-6))).error(), TimeError::FrequencyTenorMismatch);
    EXPECT_EQ(IcmaGrid::make(Frequency::Daily, with(Period::days(0))).error(), TimeError::FrequencyTenorMismatch);

    // A schedule with fewer than two dates has no period to refer to.
    const auto one = *Schedule::from_dates({D(2025, 1, 15)});
    EXPECT_EQ(IcmaGrid::make(Frequency::Annual, one).error(), TimeError::InvalidReferencePeriod);
    EXPECT_EQ(IcmaGrid::make(Frequency::Annual, Schedule{}).error(), TimeError::InvalidReferencePeriod);

    const auto list = *Schedule::from_dates({D(2025, 1, 15), D(2025, 2, 3)});
    const auto g = IcmaGrid::make(Frequency::Quarterly, list);
    ASSERT_TRUE(g);
    // A listed schedule has no tenor, so the step comes from the frequency, with month-end
    // snapping on.
    EXPECT_EQ(g->step(), (StepPeriod{PeriodUnit::Months, 3, true}));
    // A generated schedule steps by its own tenor and flag.
    const auto y = IcmaGrid::make(Frequency::Annual, with(Period::years(1)));
    // A generated schedule keeps its own unit and flag: years rather than months, and no snapping.
    EXPECT_EQ(y->step(), (StepPeriod{PeriodUnit::Years, 1, false}));
}

TEST(DayCount, IcmaBoundToASchedule) {
    struct Case {
        Date a, b;
        Q q;
    };
    const DayCount semi = DayCount::act_act_icma(Frequency::Semiannual);

    // A short first stub against its notional period 2025-01-15..2025-07-15.
    const auto front = schedule({D(2025, 3, 1), D(2025, 7, 15), D(2026, 1, 15), D(2026, 7, 15)}, D(2025, 1, 15),
                                std::nullopt, kSixMonths);
    // Front stub 2025-03-01 to 07-15 gives 136/362 = 68/181, and two full halves make 249/181. For
    // 2025-05-01 to 09-01: 75/362 in the stub's notional period, plus 48 of the 184 days of
    // 2025-07-15..2026-01-15, 48/368, summing to 2811/8326.
    const Case front_cases[] = {
        {D(2025, 3, 1), D(2026, 7, 15), {249, 181}},
        {D(2024, 1, 1), D(2027, 1, 1), {249, 181}},  // clipped to the span
        {D(2025, 5, 1), D(2025, 9, 1), {2811, 8326}},
        {D(2026, 7, 15), D(2025, 3, 1), {-249, 181}},
        {D(2020, 1, 1), D(2025, 3, 1), {0, 1}},  // wholly before
        {D(2026, 7, 15), D(2027, 1, 1), {0, 1}},  // wholly after
    };
    // The schedule is passed by pointer; the bound form takes its periods and references from it.
    for (const auto& c : front_cases) expect_q(semi.year_fraction(c.a, c.b, &front), c.q);

    // A long last stub, reference date inside it.
    const auto back = schedule({D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 1)}, std::nullopt, D(2026, 1, 15),
                               kSixMonths);
    // Two full halves, plus 2026-01-15 to 03-01: 45 days of the 181-day notional period after it,
    // 45/362, so 1 + 45/362 = 407/362.
    expect_q(semi.year_fraction(D(2025, 1, 15), D(2026, 3, 1), &back), {407, 362});
    expect_q(semi.year_fraction(D(2026, 3, 1), D(2025, 1, 15), &back), {-407, 362});

    // A list of dates: each period is its own reference.
    const auto list = *Schedule::from_dates({D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1), D(2025, 10, 1), D(2026, 1, 1)});
    // Each quarter is its own reference: 45/360 before 04-01, two full quarters, and 45 of the 92
    // days from 10-01, 45/368. 46/368 + 184/368 + 45/368 = 275/368.
    expect_q(DayCount::act_act_icma(Frequency::Quarterly).year_fraction(D(2025, 2, 15), D(2025, 11, 15), &list),
             {275, 368});

    // A bound frequency that does not match is refused at use as well.
    EXPECT_EQ(DayCount::act_act_icma(Frequency::Quarterly).year_fraction(D(2025, 3, 1), D(2025, 4, 1), &front).error(),
              TimeError::FrequencyTenorMismatch);
    // Other kinds ignore a schedule.
    expect_q(DayCount::act_360().year_fraction(D(2025, 1, 1), D(2025, 4, 1), &front), {1, 4});
}

TEST(DayCount, IcmaBoundOnePeriodTakesBothReferences) {
    // With two dates the one period is both the first and the last: a front
    // reference, a back reference, or both at once widen its reference period.
    struct Case {
        const char* name;
        Date d0, d1;
        std::optional<Date> front, back;
        Q q;
    };
    const Case cases[] = {
        {"short front stub", D(2025, 3, 1), D(2025, 7, 15), D(2025, 1, 15), std::nullopt, {68, 181}},   // 136/362
        {"short back stub", D(2025, 1, 15), D(2025, 3, 15), std::nullopt, D(2025, 7, 15), {59, 362}},   // 59/362
        {"both references", D(2025, 3, 1), D(2025, 5, 1), D(2025, 1, 15), D(2025, 7, 15), {61, 362}},  // 61/362
    };
    const DayCount semi = DayCount::act_act_icma(Frequency::Semiannual);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reversed accrual must give the negated fraction.
        const auto s = schedule({c.d0, c.d1}, c.front, c.back, kSixMonths);
        expect_q(semi.year_fraction(c.d0, c.d1, &s), c.q);
        expect_q(semi.year_fraction(c.d1, c.d0, &s), {-c.q.n, c.q.d});
    }
}

TEST(DayCount, IcmaBoundLongStubStepsWithTheScheduleFlag) {
    // Monthly, long first stub 2025-01-10..2025-03-31 against 2025-02-28..2025-03-31.
    // Snapping: notional periods 2025-01-31..02-28 and 2024-12-31..2025-01-31, so the
    // stub is 1/12 + 1/12 + 21/372; without it 2025-01-28..02-28 and
    // 2024-12-28..2025-01-28, so 1/12 + 1/12 + 18/372.  The regular last period adds 1/12.
    const Dates dates = {D(2025, 1, 10), D(2025, 3, 31), D(2025, 4, 30)};
    const DayCount monthly = DayCount::act_act_icma(Frequency::Monthly);
    const auto snapping = schedule(dates, D(2025, 2, 28), std::nullopt, Generation{Period::months(1), true});
    const auto plain = schedule(dates, D(2025, 2, 28), std::nullopt, Generation{Period::months(1), false});
    expect_q(monthly.year_fraction(dates.front(), dates.back(), &snapping), {19, 62});  // 114/372
    expect_q(monthly.year_fraction(dates.front(), dates.back(), &plain), {37, 124});    // 111/372
    expect_q(monthly.year_fraction(D(2025, 1, 10), D(2025, 1, 31), &snapping), {7, 124});  // 21/372
    expect_q(monthly.year_fraction(D(2025, 1, 10), D(2025, 1, 28), &plain), {3, 62});      // 18/372
}

TEST(DayCount, IcmaAtTheEdgesOfTheRangeStepsOnlyWhenItMust) {
    // Each accrual ends on (or starts at) a reference date at the edge of the
    // range; the notional period beyond it would leave the range and is never needed.
    expect_q(DayCount::act_act_icma_with_reference(Frequency::Annual, D(2199, 6, 1), D(2199, 12, 31), D(2198, 12, 31),
                                                   D(2199, 12, 31)),
             {213, 365});
    expect_q(DayCount::act_act_icma_with_reference(Frequency::Annual, D(2199, 12, 31), D(2199, 6, 1), D(2198, 12, 31),
                                                   D(2199, 12, 31)),
             {-213, 365});
    // From 1901-01-01, the first day, the reference period starts there, so no earlier notional
    // period is stepped: 181/365.
    expect_q(DayCount::act_act_icma_with_reference(Frequency::Annual, D(1901, 1, 1), D(1901, 7, 1), D(1901, 1, 1),
                                                   D(1902, 1, 1)),
             {181, 365});
    const DayCount semi = DayCount::act_act_icma(Frequency::Semiannual);
    const auto first = schedule({D(1901, 3, 1), D(1901, 7, 1)}, D(1901, 1, 1), std::nullopt, kSixMonths);
    expect_q(semi.year_fraction(D(1901, 1, 1), D(1901, 7, 1), &first), {61, 181});  // 122/362
    const auto last = schedule({D(2199, 7, 1), D(2199, 10, 1)}, std::nullopt, D(2199, 12, 31), kSixMonths);
    expect_q(semi.year_fraction(D(2199, 7, 1), D(2199, 12, 31), &last), {46, 183});  // 92/366
}

TEST(DayCount, IcmaBoundFailsRatherThanUnderstating) {
    // A long first stub whose notional period before 1901-02-15 would start
    // on 1900-12-15: the stub cannot be accrued, so the whole fraction fails
    // instead of silently counting the stub as zero.
    const auto s = schedule({D(1901, 1, 1), D(1901, 3, 15), D(1901, 4, 15), D(1901, 5, 15)}, D(1901, 2, 15),
                            std::nullopt, Generation{Period::months(1), false});
    const DayCount monthly = DayCount::act_act_icma(Frequency::Monthly);
    // Reversed, the accrual fails the same way.
    EXPECT_EQ(monthly.year_fraction(D(1901, 1, 1), D(1901, 5, 15), &s).error(), TimeError::DateOutOfRange);
    EXPECT_EQ(monthly.year_fraction(D(1901, 5, 15), D(1901, 1, 1), &s).error(), TimeError::DateOutOfRange);
    // Accruals that avoid the stub are unaffected.
    expect_q(monthly.year_fraction(D(1901, 3, 15), D(1901, 5, 15), &s), {1, 6});
}

TEST(DayCount, HashStreams) {
    // Kind alone for the plain kinds; parameters where they identify the value.
    EXPECT_EQ(DayCount::act_360().hash(), DayCount::act_360().hash());
    // Hashes differ by kind, and by parameter for ISDA's termination and ICMA's frequency.
    EXPECT_NE(DayCount::act_360().hash(), DayCount::act_365_fixed().hash());
    EXPECT_NE(DayCount::thirty_360_isda(D(2025, 1, 1)).hash(), DayCount::thirty_360_isda(D(2025, 1, 2)).hash());
    EXPECT_NE(DayCount::act_act_icma(Frequency::Annual).hash(), DayCount::act_act_icma(Frequency::Monthly).hash());
    const auto list = *Schedule::from_dates({D(2025, 1, 1), D(2025, 7, 1)});
    // Binding a schedule changes the hash of the same day count.
    EXPECT_NE(DayCount::act_act_icma(Frequency::Annual).hash(&list), DayCount::act_act_icma(Frequency::Annual).hash());

    // The stream for bound ICMA, written word by word: a leading word, the frequency's display
    // name, two more words, then each schedule date as a little-endian 32-bit value. Any change to
    // the order or widths breaks the equality.
    SipHasher13 h;
    h.write_u64(3);
    h.write_str("Semiannual");
    h.write_u64(1);
    h.write_u64(2);
    h.write_le<std::uint32_t>(D(2025, 1, 1).value);
    h.write_le<std::uint32_t>(D(2025, 7, 1).value);
    EXPECT_EQ(DayCount::act_act_icma(Frequency::Semiannual).hash(&list), h.finish_py());

    // Equality separates frequencies as the hash does.
    EXPECT_EQ(DayCount::act_act_icma(Frequency::Annual), DayCount::act_act_icma(Frequency::Annual));
    EXPECT_NE(DayCount::act_act_icma(Frequency::Annual), DayCount::act_act_icma(Frequency::Monthly));
    EXPECT_EQ(DayCount::thirty_360_bond(), (DayCount{DayCountKind::Thirty360Bond, Frequency::Daily, D(2030, 1, 1)}));
}

// The premise of the bound that lets the bound schedule skip its whole
// periods: every notional period a frequency's tenor steps, from any anchor
// (each day of a leap and of a common year stands for every day of the month
// it names, with its month-end status), with or without end of month, across
// the whole span, is as long as icma_notional_lengths says, and both ends of
// the range occur.
TEST(DayCount, IcmaNotionalLengthsHoldForEveryAnchor) {
    // For every frequency, steps are taken from each anchor day of 2000, a leap year, and of 2001,
    // a common one.
    for (const Frequency f : values_of<Frequency>) {
        const StepPeriod step = StepPeriod::of(f);
        const NotionalLengths want = icma_notional_lengths(f);
        std::uint32_t lo = kDayCount, hi = 0;
        for (std::uint32_t a = Year::literal(2000).start(); a < Year::literal(2002).start(); ++a) {
            for (const bool eom : {false, true}) {
                // Boundaries straight from the anchor, as the accrual steps them.
                std::optional<Date> prev;
                // Day and week steps have one fixed length, so a short reach is enough; 4000 month
                // steps exceed the 3588 months of the span.
                const bool constant = step.unit == PeriodUnit::Days || step.unit == PeriodUnit::Weeks;
                const std::int32_t reach = constant ? 800 : 4000;  // constant steps need no more
                for (std::int32_t n = -reach; n <= reach; ++n) {
                    const auto b = Date{a}.step(step.unit, n * step.count, eom);
                    if (!b) {
                        // Once a forward step is refused, every later one also leaves the range;
                        // backward steps are refused until they come back into it.
                        if (n > 0) break;
                        continue;
                    }
                    if (prev) {
                        // Each length is the gap between consecutive boundaries stepped straight
                        // from the anchor, so clamping never builds up from one boundary to the
                        // next.
                        const std::uint32_t len = b->value - prev->value;
                        lo = std::min(lo, len);
                        hi = std::max(hi, len);
                    }
                    prev = *b;
                }
            }
        }
        // Both lengths must actually occur, not merely bound the gaps.
        EXPECT_EQ(lo, want.min) << display_name(f);
        EXPECT_EQ(hi, want.max) << display_name(f);
    }
}

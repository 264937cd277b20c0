// The schedule value: the unadjusted walk, validation, date lists, searches
// and cuts.  Generation through a calendar: schedule_generate_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "schedule.hpp"

using namespace quelt;

namespace {

// Builds a Date from year, month and day through Date::from_ymd.
constexpr Date D(std::uint32_t y, std::uint32_t m, std::uint32_t d) { return Date::from_ymd(y, m, d); }
using Dates = std::vector<Date>;
// Shorthand for an absent stub date or reference.
constexpr auto none = std::nullopt;

// One walk case: the stub dates, tenor, end-of-month flag, ends and rule, with the expected
// unadjusted dates and references.
struct Walk {
    const char* name;
    std::optional<Date> first_date, next_to_last;
    Period tenor;
    bool eom;
    Date effective, termination;
    DateGenerationRule rule;
    Dates dates;
    std::optional<Date> front, back;
};

// The walk as generation runs it for each rule.
Expected<UnadjustedDates> walk(const Walk& w) {
    // Forward starts at effective and meets first_date before next_to_last.
    if (w.rule == DateGenerationRule::Forward) {
        return Schedule::generate_unadjusted({w.effective, w.termination, w.first_date, w.next_to_last, w.tenor, w.eom,
                                              WalkDirection::Forward});
    }
    // Any rule other than Forward walks from termination towards effective. The anchors are
    // swapped so that next_to_last is the first anchor met.
    return Schedule::generate_unadjusted({w.termination, w.effective, w.next_to_last, w.first_date, w.tenor, w.eom,
                                          WalkDirection::Backward});
}

// Short names that keep the case rows to one rule token.
constexpr auto Fwd = DateGenerationRule::Forward;
constexpr auto Bwd = DateGenerationRule::Backward;

}  // namespace

// Backward from 30 April 2024 with month ends off gives 30 March, 29 February and 30 January. The
// clamp to 29 in February is not carried into January, because each step counts from the anchor.
// With snapping on, each of those dates becomes its month's last day.
TEST(ScheduleWalk, RulesStubsAndMonthEnds) {
    const Walk cases[] = {
        {"backward, clamped month ends", none, none, Period::months(3), false, D(2025, 1, 31), D(2026, 1, 31), Bwd,
         {D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)}, none, none},
        {"forward, no stub", none, none, Period::months(3), false, D(2025, 1, 31), D(2026, 1, 31), Fwd,
         {D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)}, none, none},
        {"short front stub", none, none, Period::months(3), false, D(2025, 2, 14), D(2026, 1, 31), Bwd,
         {D(2025, 2, 14), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)}, D(2025, 1, 31), none},
        {"short back stub", none, none, Period::months(6), false, D(2025, 1, 15), D(2026, 3, 15), Fwd,
         {D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15), D(2026, 3, 15)}, none, D(2026, 7, 15)},
        {"long back stub, forward", none, D(2025, 7, 15), Period::months(6), false, D(2025, 1, 15), D(2026, 3, 15),
         Fwd, {D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)}, none, D(2026, 1, 15)},
        {"long back stub, backward", none, D(2025, 7, 15), Period::months(6), false, D(2025, 1, 15),
         D(2026, 3, 15), Bwd, {D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)}, none, D(2026, 1, 15)},
        {"explicit front stub, forward", D(2025, 3, 15), none, Period::months(3), false, D(2025, 1, 10),
         D(2025, 9, 15), Fwd, {D(2025, 1, 10), D(2025, 3, 15), D(2025, 6, 15), D(2025, 9, 15)}, D(2024, 12, 15), none},
        {"explicit front stub, backward", D(2025, 3, 15), none, Period::months(3), false, D(2025, 1, 10),
         D(2025, 9, 15), Bwd, {D(2025, 1, 10), D(2025, 3, 15), D(2025, 6, 15), D(2025, 9, 15)}, D(2024, 12, 15), none},
        {"long front stub, backward", D(2025, 6, 15), none, Period::months(3), false, D(2025, 1, 10),
         D(2025, 12, 15), Bwd, {D(2025, 1, 10), D(2025, 6, 15), D(2025, 9, 15), D(2025, 12, 15)}, D(2025, 3, 15), none},
        {"both stubs, backward", D(2025, 2, 1), D(2025, 8, 1), Period::months(2), false,
         D(2025, 1, 1), D(2025, 9, 20), Bwd,
         {D(2025, 1, 1), D(2025, 2, 1), D(2025, 4, 1), D(2025, 6, 1), D(2025, 8, 1), D(2025, 9, 20)},
         D(2024, 12, 1), D(2025, 10, 1)},
        {"stub dates on the grid still set references", D(2025, 4, 1), none, Period::months(3), false,
         D(2025, 1, 1), D(2025, 10, 1), Fwd, {D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1), D(2025, 10, 1)},
         D(2025, 1, 1), none},
        {"month ends, snapping off", none, none, Period::months(1), false, D(2024, 1, 31), D(2024, 5, 31), Fwd,
         {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31)}, none, none},
        {"month ends, snapping on", none, none, Period::months(1), true, D(2024, 1, 31), D(2024, 5, 31), Fwd,
         {D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31)}, none, none},
        {"from 29 February, snapping on", none, none, Period::months(1), true, D(2024, 2, 29), D(2024, 6, 30), Fwd,
         {D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31), D(2024, 6, 30)}, none, none},
        {"from 29 February, snapping off", none, none, Period::months(1), false, D(2024, 2, 29), D(2024, 6, 30),
         Fwd, {D(2024, 2, 29), D(2024, 3, 29), D(2024, 4, 29), D(2024, 5, 29), D(2024, 6, 29), D(2024, 6, 30)},
         none, D(2024, 7, 29)},
        {"backward from a month end, snapping on", none, none, Period::months(1), true, D(2024, 1, 15),
         D(2024, 4, 30), Bwd, {D(2024, 1, 15), D(2024, 1, 31), D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30)},
         D(2023, 12, 31), none},
        {"backward from a month end, snapping off", none, none, Period::months(1), false, D(2024, 1, 15),
         D(2024, 4, 30), Bwd, {D(2024, 1, 15), D(2024, 1, 30), D(2024, 2, 29), D(2024, 3, 30), D(2024, 4, 30)},
         D(2023, 12, 30), none},
        {"weeks", none, none, Period::weeks(2), false, D(2025, 1, 1), D(2025, 2, 5), Fwd,
         {D(2025, 1, 1), D(2025, 1, 15), D(2025, 1, 29), D(2025, 2, 5)}, none, D(2025, 2, 12)},
        {"a year near the end of the range", none, none, Period::years(1), false, D(2199, 1, 1), D(2199, 6, 30), Bwd,
         {D(2199, 1, 1), D(2199, 6, 30)}, D(2198, 6, 30), none},
    };
    // Every case must produce a value; the error kind is printed if one does not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = walk(c);
        ASSERT_TRUE(r) << "kind " << static_cast<int>(r.error());
        EXPECT_EQ(r->dates, c.dates);
        EXPECT_EQ(r->front_reference, c.front);
        EXPECT_EQ(r->back_reference, c.back);
    }
}

TEST(ScheduleWalk, NearlyTheWholeRange) {
    // Designated initializers leave both anchors absent and end-of-month at its default.
    const auto r = Schedule::generate_unadjusted({.start = D(2199, 12, 31),
                                                  .end = D(1902, 1, 1),
                                                  .tenor = Period::years(1),
                                                  .direction = WalkDirection::Backward});
    ASSERT_TRUE(r);
    ASSERT_EQ(r->dates.size(), 299u);  // 1902-01-01, then 31 December of 1902..2199
    EXPECT_EQ(r->dates[0], D(1902, 1, 1));
    EXPECT_EQ(r->dates[1], D(1902, 12, 31));
    EXPECT_EQ(r->dates.back(), D(2199, 12, 31));
    // The step before the effective date, 1901-12-31, is still in range, so it becomes the front
    // reference. Starting at 1901-01-01, as the Refusals table shows, the walk would need a date
    // in 1900 and fails.
    EXPECT_EQ(r->front_reference, D(1901, 12, 31));
}

// Each row must make generate_unadjusted fail with the listed error.
TEST(ScheduleWalk, Refusals) {
    struct Case {
        const char* name;
        std::optional<Date> first_anchor, last_anchor;
        Period tenor;
        Date start, end;
        bool backward;
        TimeError kind;
    };
    // In the reference rows, the step beyond the anchor lands in November 1900 or February 2200,
    // so it cannot be made.
    const Case cases[] = {
        {"first grid date past 2199", none, none, Period::years(1), D(2199, 1, 1), D(2199, 6, 30), false,
         TimeError::DateOutOfRange},
        {"negative tenor, forward", none, none, Period::months(-3), D(2025, 1, 1), D(2026, 1, 1), false,
         TimeError::DateOutOfRange},
        {"negative tenor, backward", none, none, Period::months(-3), D(2026, 1, 1), D(2025, 1, 1), true,
         TimeError::DateOutOfRange},
        {"a tenor longer than the range", none, none, Period::days(INT32_MAX), D(2025, 1, 1), D(2026, 1, 1), false,
         TimeError::DateOutOfRange},
        {"most negative tenor", none, none, Period::months(INT32_MIN), D(2025, 1, 1), D(2026, 1, 1), false,
         TimeError::DateOutOfRange},
        {"reference before 1901", D(1901, 2, 1), none, Period::months(3), D(1901, 1, 1), D(1902, 1, 1), false,
         TimeError::DateOutOfRange},
        {"reference past 2199", none, D(2199, 11, 1), Period::months(3), D(2199, 1, 1), D(2199, 12, 1), false,
         TimeError::DateOutOfRange},
        // The walk stops only on a date it cannot make, even when no such
        // date belongs in the schedule.
        {"whole range backward", none, none, Period::years(1), D(2199, 12, 31), D(1901, 1, 1), true,
         TimeError::DateOutOfRange},
        {"whole range forward", none, none, Period::years(1), D(1901, 1, 1), D(2199, 12, 31), false,
         TimeError::DateOutOfRange},
        {"zero tenor would never end", none, none, Period::months(0), D(2025, 1, 1), D(2026, 1, 1), false,
         TimeError::ZeroTenor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields are filled in declaration order: start, end, first anchor, last anchor,
        // tenor, end-of-month and direction. End-of-month is always false here.
        const auto r = Schedule::generate_unadjusted({c.start, c.end, c.first_anchor, c.last_anchor, c.tenor, false,
                                                      c.backward ? WalkDirection::Backward : WalkDirection::Forward});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.kind);
    }
}

// validate accepts a front reference only strictly before the second date, and a back reference
// only strictly after the second-to-last date.
TEST(Schedule, ValidateChecksOrderThenReferences) {
    const Dates three = {D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1)};
    EXPECT_TRUE(Schedule::validate(three, D(2024, 10, 1), D(2025, 10, 1), none));
    // References inside the outer periods, making long stubs, are accepted as long as the strict
    // bounds hold.
    EXPECT_TRUE(Schedule::validate(three, D(2025, 3, 31), D(2025, 4, 2), none));  // long stubs
    EXPECT_EQ(Schedule::validate(three, D(2025, 4, 1), none, none).error(), TimeError::InvalidReferencePeriod);
    EXPECT_EQ(Schedule::validate(three, none, D(2025, 4, 1), none).error(), TimeError::InvalidReferencePeriod);
    // With one date there is no second date, so any front reference is refused; an empty list
    // refuses a back reference.
    EXPECT_EQ(Schedule::validate({D(2025, 1, 1)}, D(2024, 1, 1), none, none).error(),
              TimeError::InvalidReferencePeriod);
    EXPECT_EQ(Schedule::validate({}, none, D(2024, 1, 1), none).error(), TimeError::InvalidReferencePeriod);
    // Order is judged first.
    EXPECT_EQ(Schedule::validate({D(2025, 4, 1), D(2025, 4, 1)}, D(2026, 1, 1), none, none).error(),
              TimeError::NotStrictlyMonotonic);
}

// from_dates needs strictly increasing dates, and it accepts empty and one-date lists.
TEST(Schedule, FromDates) {
    EXPECT_TRUE(Schedule::from_dates({}));
    EXPECT_TRUE(Schedule::from_dates({D(2025, 1, 31)}));
    EXPECT_EQ(Schedule::from_dates({D(2025, 1, 31), D(2025, 1, 31)}).error(), TimeError::NotStrictlyMonotonic);
    EXPECT_EQ(Schedule::from_dates({D(2025, 2, 1), D(2025, 1, 31)}).error(), TimeError::NotStrictlyMonotonic);
    const auto s = *Schedule::from_dates({D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31)});
    EXPECT_EQ(s.size(), 3u);
    EXPECT_FALSE(s.front_reference() || s.back_reference() || s.generation());
    // There is one period fewer than there are dates.
    EXPECT_EQ(s.period_count(), 2u);
    EXPECT_EQ(s.period(1), (DatePair{D(2025, 4, 30), D(2025, 7, 31)}));
    // With no references, a reference period is the period itself.
    EXPECT_EQ(s.reference_period(1), s.period(1));
}

// lower_bound must find the first date at or after the probe, next_date the first date strictly
// after, and previous_date the last date strictly before.
TEST(Schedule, SearchesAgreeWithALinearScan) {
    const Dates lists[] = {
        {}, {D(2025, 1, 10)}, {D(2025, 1, 10), D(2025, 1, 12)},
        {D(2025, 1, 1), D(2025, 1, 3), D(2025, 1, 4), D(2025, 1, 8), D(2025, 1, 9), D(2025, 1, 15), D(2025, 1, 20)},
        {Date{0}, Date{1}, Date{kMaxDay - 1}, Date{kMaxDay}},
    };
    for (const auto& list : lists) {
        const auto s = *Schedule::from_dates(list);
        // The probes include both ends of the range, to reach the lists that sit there.
        std::vector<Date> probes = {Date{0}, Date{1}, Date{2}, Date{kMaxDay - 1}, Date{kMaxDay}};
        // Every day from shortly before the first listed dates to shortly after them is probed,
        // covering hits, gaps and runs of adjacent dates.
        for (std::uint32_t v = D(2024, 12, 30).value; v <= D(2025, 1, 22).value; ++v) probes.push_back(Date{v});
        for (const Date day : probes) {
            std::optional<Date> lb, next, prev;
            for (const Date d : list) {
                if (!lb && d >= day) lb = d;
                if (!next && d > day) next = d;
                if (d < day) prev = d;
            }
            EXPECT_EQ(s.lower_bound(day), lb) << day.value;
            EXPECT_EQ(s.next_date(day), next) << day.value;
            EXPECT_EQ(s.previous_date(day), prev) << day.value;
        }
    }
}

TEST(Schedule, SearchesAndCuts) {
    // The generation that every cut below must keep unchanged.
    const Generation g{Period::months(3), false};
    const auto s = *Schedule::validate({D(2025, 1, 10), D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)},
                                       D(2024, 12, 16), none, g);
    EXPECT_EQ(s.lower_bound(D(2025, 3, 17)), D(2025, 3, 17));
    EXPECT_EQ(s.next_date(D(2025, 3, 17)), D(2025, 6, 16));
    EXPECT_EQ(s.previous_date(D(2025, 3, 17)), D(2025, 1, 10));
    EXPECT_EQ(s.previous_date(D(2025, 1, 10)), none);
    EXPECT_EQ(s.lower_bound(D(2025, 9, 16)), none);

    // after keeps the dates on or after the cutoff. The first date is removed, so the front
    // reference goes with it.
    const auto a = s.after(D(2025, 3, 17));
    EXPECT_EQ(Dates(a.dates().begin(), a.dates().end()), (Dates{D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)}));
    EXPECT_EQ(a.front_reference(), none);
    EXPECT_EQ(a.generation(), g);

    // A cutoff before every date removes nothing, so the value is unchanged and the reference
    // stays.
    EXPECT_EQ(s.after(D(2025, 1, 1)), s);
    // Cutting every date still keeps the generation.
    const auto empty = s.after(D(2026, 1, 1));
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.generation(), g);
    EXPECT_EQ(empty.lower_bound(D(2025, 1, 1)), none);

    // until keeps the dates on or before the cutoff. The first date survives, so the front
    // reference stays.
    const auto u = s.until(D(2025, 6, 16));
    EXPECT_EQ(u.size(), 3u);
    EXPECT_EQ(u.front_reference(), D(2024, 12, 16));
    // The first reference period starts at the front reference, not at the first date.
    EXPECT_EQ(u.reference_period(0), (DatePair{D(2024, 12, 16), D(2025, 3, 17)}));
    EXPECT_EQ(s.until(D(2025, 9, 15)), s);
    // A cutoff before the first date leaves an empty schedule.
    EXPECT_TRUE(s.until(D(2025, 1, 9)).empty());

    // A back reference survives an until only when nothing was cut.
    const auto b = *Schedule::validate({D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)}, none, D(2026, 7, 15), none);
    // A back reference survives until only when the cutoff keeps the last date.
    EXPECT_EQ(b.until(D(2026, 3, 15)).back_reference(), D(2026, 7, 15));
    EXPECT_EQ(b.until(D(2026, 3, 14)).back_reference(), none);
    EXPECT_EQ(b.after(D(2025, 7, 15)).back_reference(), D(2026, 7, 15));
    // The last reference period ends at the back reference, not at the last date.
    EXPECT_EQ(b.reference_period(1), (DatePair{D(2025, 7, 15), D(2026, 7, 15)}));
    // A surviving flag may outlive its dates: cuts do not validate again.
    EXPECT_EQ(b.after(D(2026, 3, 15)).back_reference(), D(2026, 7, 15));
}

// Equality compares the dates, the references and the generation. Tenors are compared by their
// unit, so twelve months does not equal one year.
TEST(Schedule, EqualityAndHash) {
    const Dates dates = {D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15)};
    const auto plain = *Schedule::from_dates(dates);
    const auto generated = *Schedule::validate(dates, none, none, Generation{Period::months(6), false});
    const auto yearly = *Schedule::validate(dates, none, none, Generation{Period::years(1), false});
    const auto twelve = *Schedule::validate(dates, none, none, Generation{Period::months(12), false});
    const auto stub = *Schedule::validate(dates, D(2025, 1, 1), none, none);
    EXPECT_NE(plain, generated);
    EXPECT_NE(yearly, twelve);
    EXPECT_NE(plain, stub);
    EXPECT_EQ(plain, *Schedule::from_dates(dates));
    // The hash sees the dates alone.
    EXPECT_EQ(plain.hash(), generated.hash());
    EXPECT_EQ(plain.hash(), stub.hash());
    // The expected hash is SipHash-1-3 over the date count as a u64, then each date as a
    // little-endian u32, finished with finish_py.
    SipHasher13 h;
    h.write_u64(3);
    for (const Date d : dates) h.write_le<std::uint32_t>(d.value);
    EXPECT_EQ(plain.hash(), h.finish_py());
    // The empty schedule's hash differs from that of the three-date schedule.
    EXPECT_NE(Schedule{}.hash(), plain.hash());

    // The Generation hash does distinguish twelve months from one year.
    EXPECT_NE(Generation({Period::months(12), false}).hash(), Generation({Period::years(1), false}).hash());
    SipHasher13 gh;
    gh.write_u64(1);
    // The tenor count of −2 is written as its 32-bit two's-complement pattern, and the
    // end-of-month flag as one byte, after the leading u64.
    gh.write_le<std::uint32_t>(static_cast<std::uint32_t>(-2));
    gh.write_u8(1);
    EXPECT_EQ((Generation{Period::weeks(-2), true}).hash(), gh.finish_py());
}

// The precomputed day tables against the reference decision, on every day of
// the span, for the built-in calendars and for random ones.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "calendar_reference.hpp"
#include "calendar_test_support.hpp"

using namespace quelt;
using namespace quelt::test;

namespace {


// Stateless predicates for random Custom rules, some with a marker.
bool every_ninth(Date d) { return d.value % 9 == 4; }
// Both predicates without a marker decide day by day; this one accepts Mondays only for years 2000
// through 2009 inclusive.
bool mondays_of_the_2000s(Date d) {
    const auto y = d.to_ymd().year;
    return d.weekday() == Weekday::Mon && y >= 2000 && y <= 2009;
}
// The marker functions set exactly the days their predicates accept: both ends of the span here,
// and below the 13th of every month from kFirstYear to kLastYear.
bool ends_of_the_span(Date d) { return d.value == 0 || d.value == kMaxDay; }
void mark_ends_of_the_span(DayBits& b) {
    b.set(0);
    b.set(kMaxDay);
}
bool thirteenths(Date d) { return d.to_ymd().day == 13; }
void mark_thirteenths(DayBits& b) {
    for (std::uint32_t y = kFirstYear; y <= kLastYear; ++y)
        for (std::uint32_t m = 1; m <= 12; ++m) b.set(Date::from_ymd(y, m, 13).value);
}
// Two entries carry a marker and two carry nullptr; case 8 of add_rules picks one of the four
// uniformly.
const CustomRule kCustomRules[] = {
    {every_ninth, nullptr},
    {mondays_of_the_2000s, nullptr},
    {ends_of_the_span, mark_ends_of_the_span},
    {thirteenths, mark_thirteenths},
};

// Every choice comes from one seeded mt19937, so a seed always rebuilds the same calendar.
// Reordering any pick changes what each seed produces.
class RandomCalendars {
public:
    explicit RandomCalendars(unsigned seed) : rng_(seed) {}

    // One draw in four joins three parts as A + (B + C), which tests a union nested inside a
    // union. Half of those then replace the weekend with a fresh draw.
    Calendar make() {
        if (pick(0, 3) == 0) {  // a union of unions
            CalendarBuilder a = part("A"), b = part("B"), c = part("C");
            b.union_with(c);
            a.union_with(b);
            if (pick(0, 1)) a.with_weekend(weekend());
            return std::move(a).build();
        }
        return part("R").build();
    }

private:
    // Both bounds are inclusive, as uniform_int_distribution defines them, so pick(0, 3) has four
    // outcomes.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    template <class T>
    T pick_as(int lo, int hi) { return static_cast<T>(pick(lo, hi)); }

    // One draw in six takes any mask from 0 to 0x7f. Otherwise an entry of the 11-entry table is
    // chosen, and 0x60 appears there three times, so it is drawn three times as often as any
    // single entry.
    Weekend weekend() {
        constexpr std::uint8_t masks[] = {0, 0x7f, 0x60, 0x60, 0x60, 0x30, 0x40, 0x20, 0x41, 0x3f, 0x60 | 0x01};
        if (pick(0, 5) == 0) return Weekend::from_bits(pick_as<std::uint8_t>(0, 0x7f));
        return Weekend::from_bits(masks[pick(0, std::size(masks) - 1)]);
    }

    // Case 0 orders two random years, so 2150 and 1999 give {1999, 2150}. Case 1 gives only an
    // upper bound. Cases 2 and 3 fall to default, so half the draws leave the bounds empty.
    YearBounds years() {
        switch (pick(0, 3)) {
        case 0: {
            const auto a = pick_as<std::uint16_t>(1901, 2199), b = pick_as<std::uint16_t>(1901, 2199);
            return {std::min(a, b), std::max(a, b)};
        }
        case 1: return {std::nullopt, pick_as<std::uint16_t>(1901, 2199)};
        default: return {};
        }
    }

    // The result of make_fixed is dereferenced unchecked, so every caller passes a month-day pair
    // that can occur.
    Rule fixed_near(std::uint8_t month, std::uint8_t day) {
        return *make_fixed(month, day, pick_as<WeekendShift>(0, 3), years());
    }

    // Between 0 and 12 rules are added. Cases 0 and 1 together make a plain fixed date twice as
    // likely as any other kind.
    void add_rules(CalendarBuilder& b) {
        const int n = pick(0, 12);
        for (int i = 0; i < n; ++i) {
            switch (pick(0, 9)) {
            case 0:
            case 1: {
                const auto month = pick_as<std::uint8_t>(1, 12);
                // Month lengths come from 2000, a leap year, so February can yield the 29th.
                b.with_rule(fixed_near(month, pick_as<std::uint8_t>(1, static_cast<int>(month_length(2000, month)))));
                break;
            }
            case 2: {  // a run of days around the turn of the year
                static constexpr std::uint8_t turn[][2] = {{12, 29}, {12, 30}, {12, 31}, {1, 1}, {1, 2}, {1, 3}};
                const int start = pick(0, 5), len = pick(1, 3);
                // The run is clipped at the table's end: start 4 and len 3 add only 2 and 3
                // January.
                for (int k = start; k < std::min(6, start + len); ++k) b.with_rule(fixed_near(turn[k][0], turn[k][1]));
                break;
            }
            case 3: {  // adjacent days that can crowd one weekend
                const auto month = pick_as<std::uint8_t>(1, 12);
                // The day is capped at 26 so that day + k never passes 29: day 26 with len 4 adds
                // 26 through 29.
                const auto day = pick_as<std::uint8_t>(1, 26);
                for (int k = 0, len = pick(2, 4); k < len; ++k)
                    b.with_rule(fixed_near(month, static_cast<std::uint8_t>(day + k)));
                break;
            }
            case 4:
                b.with_rule(*make_nth_weekday(pick_as<std::uint8_t>(1, 5), pick_as<Weekday>(1, 7),
                                              pick_as<std::uint8_t>(1, 12), years()));
                break;
            case 5:
                b.with_rule(*make_last_weekday(pick_as<Weekday>(1, 7), pick_as<std::uint8_t>(1, 12), years()));
                break;
            case 6:
                b.with_rule(*make_easter(pick_as<std::int16_t>(-130, 300), pick_as<EasterMethod>(0, 1), years()));
                break;
            case 7: {
                // Seven of the eight candidates sit at the ends of the span, and the last one is
                // any day in it.
                const std::uint32_t days[] = {0, 1, 2, 3, kMaxDay, kMaxDay - 1, kMaxDay - 3,
                                              pick_as<std::uint32_t>(0, kMaxDay)};
                b.with_rule(make_one_off(Date{days[pick(0, std::size(days) - 1)]}));
                break;
            }
            case 8:
                b.with_rule(Rule{kCustomRules[pick(0, std::size(kCustomRules) - 1)]});
                break;
            // Case 9 adds the 1st of a random month, shifted Forward and with no year bounds.
            default:
                b.with_rule(*make_fixed(pick_as<std::uint8_t>(1, 12), 1, WeekendShift::Forward));
                break;
            }
        }
    }

    CalendarBuilder part(const char* name) {
        // The weekend is drawn before the rules, so this order is part of what a seed reproduces.
        CalendarBuilder b(name, weekend());
        add_rules(b);
        return b;
    }

    std::mt19937 rng_;
};

// Fails the test with a few examples once `count` passes.
struct Mismatches {
    std::size_t count = 0;
    // Returns true only for the first five mismatches, which limits the failure messages. The
    // count keeps rising, and the final EXPECT_EQ catches the rest.
    bool note() { return ++count <= 5; }
};

// First checks each day's holiday and business status against the reference, and records the
// reference answers. It then derives neighbours from those answers, and runs sampled searches,
// month ends, advances and range scans against them.
void compare(const Calendar& cal) {
    const auto rules = cal.rules();
    const Weekend weekend = cal.weekend();
    std::vector<char> holiday(kDayCount), business(kDayCount);
    Mismatches m;
    for (std::uint32_t d = 0; d < kDayCount; ++d) {
        const Date day{d};
        holiday[d] = reference::is_holiday(rules, weekend, day);
        business[d] = reference::is_business_day(rules, weekend, day);
        if (cal.is_holiday(day) != bool(holiday[d]) && m.note()) ADD_FAILURE() << "is_holiday " << iso(day);
        if (cal.is_business_day(day) != bool(business[d]) && m.note()) ADD_FAILURE() << "is_business_day " << iso(day);
    }

    // Neighbours, from the reference's answers.
    std::vector<std::optional<Date>> next(kDayCount), prev(kDayCount);
    // The sweep runs backward: d starts at kDayCount - 2, and the last day keeps nullopt. If day
    // 10 is the only business day, next[9] and next[8] are both 10.
    for (std::uint32_t d = kDayCount - 1; d-- > 0;) next[d] = business[d + 1] ? Date{d + 1} : next[d + 1];
    // The sweep runs forward from day 1, so prev[0] stays nullopt.
    for (std::uint32_t d = 1; d < kDayCount; ++d) prev[d] = business[d - 1] ? Date{d - 1} : prev[d - 1];
    std::uint32_t widest_gap = 0;
    for (std::uint32_t d = 0; d < kDayCount; ++d) {
        if (cal.next_business_day(Date{d}) != next[d] && m.note()) ADD_FAILURE() << "next_business_day " << iso(Date{d});
        if (cal.prev_business_day(Date{d}) != prev[d] && m.note()) ADD_FAILURE() << "prev_business_day " << iso(Date{d});
        // When no later business day exists, the gap runs to the end of the span. The widest gap
        // bounds how far the reference's day-by-day searches must walk.
        const std::uint32_t gap = next[d] ? next[d]->value - d : kDayCount - d;
        widest_gap = std::max(widest_gap, gap);
    }

    // The reference's own searches walk day by day: every day where that is
    // cheap, a sample (both ends of the span included) where it is not.
    std::vector<std::uint32_t> days;
    // With gaps of 40 days or less, every day is checked. Otherwise only the first 400 days, the
    // last 400 and every 4099th day are kept.
    for (std::uint32_t d = 0; d < kDayCount; ++d)
        if (widest_gap <= 40 || d < 400 || d + 400 >= kDayCount || d % 4099 == 0) days.push_back(d);
    for (std::uint32_t d : days) {
        const Date day{d};
        if (widest_gap <= 40 || d % 16 == 0) {
            if (cal.next_business_day(day) != reference::next_business_day(rules, weekend, day) && m.note())
                ADD_FAILURE() << "reference next " << iso(day);
            if (cal.prev_business_day(day) != reference::prev_business_day(rules, weekend, day) && m.note())
                ADD_FAILURE() << "reference prev " << iso(day);
        }
        // Adjustment is compared only on non-business days.
        if (business[d]) continue;
        for (BDC c : kConventions)
            if (cal.adjust(day, c) != reference::adjust(rules, weekend, day, c) && m.note())
                ADD_FAILURE() << "adjust " << iso(day) << " convention " << int(c);
    }

    // Months.
    for (std::uint32_t y = kFirstYear; y <= kLastYear; ++y)
        for (std::uint32_t mo = 1; mo <= 12; ++mo) {
            // The 15th stands for its month, so each month of the span is asked once for its first
            // and last business day.
            const Date mid = Date::from_ymd(y, mo, 15);
            if (cal.first_business_day_of_month(mid) != reference::first_business_day_of_month(rules, weekend, mid) &&
                m.note())
                ADD_FAILURE() << "first_business_day_of_month " << iso(mid);
            if (cal.last_business_day_of_month(mid) != reference::last_business_day_of_month(rules, weekend, mid) &&
                m.note())
                ADD_FAILURE() << "last_business_day_of_month " << iso(mid);
        }

    // Advancing, on a sample of steps.
    std::mt19937 rng(cal.rules().size() * 31 + weekend.bits());
    for (int i = 0; i < 3000; ++i) {
        const Date day{std::uniform_int_distribution<std::uint32_t>(0, kMaxDay)(rng)};
        const auto unit = static_cast<PeriodUnit>(rng() % 4);
        // Counts run from -30 to 30, so zero and negative steps are covered.
        const auto count = static_cast<std::int32_t>(rng() % 61) - 30;
        const BDC c = kConventions[rng() % 5];
        const bool eom = rng() % 2;
        if (cal.advance(day, unit, count, c, eom) != reference::advance(rules, weekend, day, unit, count, c, eom) &&
            m.note())
            ADD_FAILURE() << "advance " << iso(day);
    }

    // Range scans, whole and in pieces.
    auto expect_scan = [&](std::uint32_t s, std::uint32_t e) {
        std::vector<Date> h, b;
        for (std::uint32_t d = s; d < e; ++d) {
            if (holiday[d]) h.push_back(Date{d});
            if (business[d]) b.push_back(Date{d});
        }
        if (cal.holidays(Date{s}, Date{e}) != h && m.note()) ADD_FAILURE() << "holidays " << s << ".." << e;
        if (cal.business_days(Date{s}, Date{e}) != b && m.note()) ADD_FAILURE() << "business_days " << s << ".." << e;
        // The stored list's slice: the same days, each with its own fields.
        const auto entries = cal.holiday_entries(Date{s}, Date{e});
        bool same = entries.size() == h.size();
        for (std::size_t i = 0; same && i < h.size(); ++i)
            same = entries[i].day == h[i] && entries[i].ymd == h[i].to_ymd();
        if (!same && m.note()) ADD_FAILURE() << "holiday_entries " << s << ".." << e;
    };
    // These three cover the span minus its last day, the whole span, and the last day alone.
    // kDayCount is one past the last index used above.
    expect_scan(0, kMaxDay);
    expect_scan(0, kDayCount);
    expect_scan(kMaxDay, kDayCount);
    // A range whose start equals its end must give no entries.
    for (const std::uint32_t d : {0u, 1u, kMaxDay})
        if (!cal.holiday_entries(Date{d}, Date{d}).empty() && m.note()) ADD_FAILURE() << "holiday_entries empty " << d;
    if (!cal.holiday_entries(Date{kMaxDay}, Date{0}).empty() && m.note()) ADD_FAILURE() << "holiday_entries reversed";
    for (int i = 0; i < 200; ++i) {
        const auto a = std::uniform_int_distribution<std::uint32_t>(0, kMaxDay)(rng);
        const auto len = std::uniform_int_distribution<std::uint32_t>(0, 200)(rng);
        // A window length of 0 gives an empty window, and the end is clipped at kMaxDay.
        expect_scan(a, std::min(a + len, kMaxDay));
    }
    EXPECT_EQ(m.count, 0u);
}

class BuiltinDifferential : public ::testing::TestWithParam<std::size_t> {};

TEST_P(BuiltinDifferential, TableMatchesReference) { compare(builtin_calendars()[GetParam()].calendar()); }

INSTANTIATE_TEST_SUITE_P(AllBuiltins, BuiltinDifferential,
                         ::testing::Range<std::size_t>(0, builtin_calendars().size()),
                         [](const auto& instance) {
                             // Test names may hold only letters, digits and underscores, so
                             // "us::NYSE" becomes "us__NYSE".
                             std::string s(builtin_calendars()[instance.param].path);
                             for (char& ch : s)
                                 if (ch == ':') ch = '_';
                             return s;
                         });

class RandomDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(RandomDifferential, TableMatchesReference) { compare(RandomCalendars(GetParam()).make()); }

// The end is exclusive, so seeds 1 to 40 run.
INSTANTIATE_TEST_SUITE_P(Seeds, RandomDifferential, ::testing::Range(1u, 41u));

// Two built-ins joined: substitutes over the joined list, weekend of both.
TEST(UnionDifferential, BuiltinUnionsMatchReference) {
    // The last part is itself a union, so the join is nested one level on the right.
    const Calendar u = builtin("uk::SETTLEMENT")
                           .to_builder()
                           .union_with(builtin("us::NYSE"))
                           .union_with(builtin("us::GOVERNMENT_BOND").to_builder().union_with(builtin("TARGET")))
                           .build();
    compare(u);
}

}  // namespace

// The closed form of ACT/ACT ICMA over a bound schedule against the plain
// walk over every period, value and error kind alike, on random schedules
// (generated ones with stubs and month-end snapping, and date lists with
// references) and random accruals, the ends of the date range included.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "calendar.hpp"
#include "daycount.hpp"
#include "daycount_reference.hpp"
#include "schedule.hpp"

using namespace quelt;

namespace {

constexpr Frequency kFrequencies[] = {
    Frequency::Annual,  Frequency::Semiannual, Frequency::EveryFourthMonth, Frequency::Quarterly,
    Frequency::Bimonthly, Frequency::Monthly, Frequency::EveryFourthWeek, Frequency::Biweekly,
    Frequency::Weekly,  Frequency::Daily,
};

struct Sample {
    Schedule schedule;
    Frequency frequency;
};

class Sampler {
public:
    explicit Sampler(std::uint32_t seed) : rng_(seed) {}

    std::uint32_t below(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }
    // Days near either end of the range a quarter of the time, so that
    // notional periods beyond the schedule leave it.
    Date day() {
        switch (below(4)) {
        case 0: return Date{below(900)};
        case 1: return Date{kMaxDay - below(900)};
        default: return Date{below(kDayCount)};
        }
    }

    std::optional<Sample> generated() {
        const Frequency f = kFrequencies[below(std::size(kFrequencies))];
        const Period tenor = Period::from_frequency(f);
        const Date effective = day();
        const std::int64_t span_days = std::int64_t{1} + below(below(2) ? 400 : 6000);
        const auto termination = Date::checked(std::int64_t{effective.value} + span_days);
        if (!termination) return std::nullopt;
        ScheduleParams p;
        p.tenor = tenor;
        p.effective = effective;
        p.termination = *termination;
        p.end_of_month = below(2) == 0;
        p.rule = below(2) ? DateGenerationRule::Backward : DateGenerationRule::Forward;
        p.convention = static_cast<BusinessDayConvention>(below(5));
        if (below(3) == 0) p.first_date = Date{effective.value + 1 + below(static_cast<std::uint32_t>(span_days))};
        if (below(3) == 0) p.next_to_last_date = Date{effective.value + 1 + below(static_cast<std::uint32_t>(span_days))};
        auto s = Schedule::generate(p, calendar_);
        if (!s || s->size() < 2) return std::nullopt;
        return Sample{std::move(*s), f};
    }

    std::optional<Sample> listed() {
        std::vector<Date> dates;
        std::uint32_t d = day().value;
        const std::uint32_t n = 2 + below(12);
        for (std::uint32_t i = 0; i < n && d <= kMaxDay; ++i) {
            dates.push_back(Date{d});
            d += 1 + below(below(2) ? 40 : 400);
        }
        if (dates.size() < 2) return std::nullopt;
        std::optional<Date> front, back;
        if (below(2) == 0 && dates[1].value > 0) front = Date{below(dates[1].value)};
        if (below(2) == 0 && dates[dates.size() - 2].value < kMaxDay) {
            const std::uint32_t lo = dates[dates.size() - 2].value + 1;
            back = Date{lo + below(kDayCount - lo)};
        }
        const Frequency f = kFrequencies[below(std::size(kFrequencies))];
        // With a generation the grid steps by the tenor; without, by the frequency.
        std::optional<Generation> g;
        if (below(2) == 0) g = Generation{Period::from_frequency(f), below(2) == 0};
        auto s = Schedule::validate(std::move(dates), front, back, g);
        if (!s) return std::nullopt;
        return Sample{std::move(*s), f};
    }

    // An accrual: around the schedule's dates most of the time, anywhere otherwise.
    Date near(const Schedule& s) {
        if (below(4) == 0) return day();
        const std::int64_t base = s[below(static_cast<std::uint32_t>(s.size()))].value;
        const std::int64_t jitter = static_cast<std::int64_t>(below(61)) - 30;
        return Date::checked(base + (below(2) ? jitter : 0)).value_or(Date{static_cast<std::uint32_t>(base)});
    }

private:
    std::mt19937 rng_;
    Calendar calendar_ = CalendarBuilder("weekends", kSatSun).build();
};

void expect_same(const Expected<Fraction>& fast, const Expected<Fraction>& walk) {
    ASSERT_EQ(fast.has_value(), walk.has_value());
    if (fast) {
        EXPECT_EQ(fast->numerator(), walk->numerator());
        EXPECT_EQ(fast->denominator(), walk->denominator());
    } else {
        EXPECT_EQ(fast.error(), walk.error());
    }
}

TEST(IcmaBoundClosedForm, MatchesTheWalkOnRandomSchedules) {
    Sampler r(20261215);
    int compared = 0, failures = 0;
    for (int i = 0; i < 3000; ++i) {
        auto sample = (i % 2) ? r.generated() : r.listed();
        if (!sample) continue;
        auto grid = IcmaGrid::make(sample->frequency, sample->schedule);
        ASSERT_TRUE(grid.has_value());
        for (int j = 0; j < 20; ++j) {
            Date a = r.near(sample->schedule), b = r.near(sample->schedule);
            if (b < a) std::swap(a, b);
            if (!(a < b)) continue;
            SCOPED_TRACE(testing::Message() << "schedule " << i << ", accrual " << a.value << ".." << b.value);
            const auto walk = reference::act_act_icma_over_schedule(*grid, a, b);
            expect_same(DayCount::act_act_icma_over_schedule(*grid, a, b), walk);
            ++compared;
            failures += walk.has_value() ? 0 : 1;
        }
    }
    // The samples must reach both outcomes, or the comparison proves little.
    EXPECT_GT(compared, 20000);
    EXPECT_GT(failures, 50);
}

TEST(IcmaBoundClosedForm, WholeSchedulesOfEveryFrequency) {
    // Every frequency over long generated schedules, accrued from and to every
    // kind of point: the first date, mid-period, a date of the schedule, the last.
    const Calendar cal = CalendarBuilder("weekends", kSatSun).build();
    for (const Frequency f : kFrequencies) {
        ScheduleParams p;
        p.tenor = Period::from_frequency(f);
        p.effective = Date::from_ymd(2001, 3, 31);
        p.termination = Date::from_ymd(f == Frequency::Daily ? 2004 : 2040, 2, 29);
        p.end_of_month = true;
        p.convention = BusinessDayConvention::Unadjusted;  // daily dates must not collapse
        const auto s = Schedule::generate(p, cal);
        ASSERT_TRUE(s.has_value());
        const auto grid = IcmaGrid::make(f, *s);
        ASSERT_TRUE(grid.has_value());
        const Date points[] = {(*s)[0], Date{(*s)[0].value + 3}, (*s)[s->size() / 2], Date{(*s)[s->size() / 2].value + 1},
                               Date{s->dates().back().value - 2}, s->dates().back()};
        for (const Date a : points) {
            for (const Date b : points) {
                if (!(a < b)) continue;
                SCOPED_TRACE(testing::Message() << "frequency " << static_cast<int>(f) << ", " << a.value << ".."
                                                << b.value);
                expect_same(DayCount::act_act_icma_over_schedule(*grid, a, b),
                            reference::act_act_icma_over_schedule(*grid, a, b));
            }
        }
    }
}

}  // namespace

// Schedule::cut against after/until applied one at a time: dates, both
// references and the generation, on random schedules and random cut lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "schedule.hpp"

using namespace quelt;

namespace {

Schedule one_at_a_time(Schedule s, const std::vector<ScheduleCut>& cuts) {
    for (const ScheduleCut& c : cuts) s = c.kind == ScheduleCut::Kind::After ? s.after(c.cutoff) : s.until(c.cutoff);
    return s;
}

class RandomSchedules {
public:
    explicit RandomSchedules(unsigned seed) : rng_(seed) {}

    // Up to a dozen ascending dates, sometimes at the ends of the range, with
    // the references and the generation each present or not.
    Schedule schedule() {
        std::vector<Date> dates;
        const int n = pick(0, 12);
        const std::uint32_t base = pick(0, 3) == 0 ? 0 : static_cast<std::uint32_t>(pick(0, 100000));
        std::uint32_t d = base;
        for (int i = 0; i < n && d <= kMaxDay; ++i) {
            dates.push_back(Date{d});
            d += static_cast<std::uint32_t>(pick(1, 40));
        }
        std::optional<Date> front, back;
        if (dates.size() >= 2 && pick(0, 1)) front = Date{dates[1].value - 1};
        if (dates.size() >= 2 && pick(0, 1)) back = Date{dates[dates.size() - 2].value + 1};
        std::optional<Generation> gen;
        if (pick(0, 1)) gen = Generation{Period{PeriodUnit::Months, 3}, pick(0, 1) == 1};
        return *Schedule::validate(std::move(dates), front, back, gen);
    }

    // Cutoffs on, between and beyond the dates, both ends of the range included.
    std::vector<ScheduleCut> cuts(const Schedule& s) {
        std::vector<ScheduleCut> out;
        for (int i = 0, n = pick(0, 8); i < n; ++i) {
            std::uint32_t c;
            switch (pick(0, 4)) {
            case 0: c = pick(0, 1) ? 0 : kMaxDay; break;
            case 1:
            case 2:
                if (!s.empty()) {
                    const Date on = s[static_cast<std::size_t>(pick(0, static_cast<int>(s.size()) - 1))];
                    c = static_cast<std::uint32_t>(
                        std::clamp<std::int64_t>(std::int64_t{on.value} + pick(-1, 1), 0, kMaxDay));
                    break;
                }
                [[fallthrough]];
            default: c = static_cast<std::uint32_t>(pick(0, static_cast<int>(kMaxDay)));
            }
            out.push_back({pick(0, 1) ? ScheduleCut::Kind::After : ScheduleCut::Kind::Until, Date{c}});
        }
        return out;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::mt19937 rng_;
};

TEST(ScheduleCuts, MatchOneAtATime) {
    RandomSchedules gen(20261215);
    for (int i = 0; i < 20000; ++i) {
        const Schedule s = gen.schedule();
        const auto cuts = gen.cuts(s);
        const Schedule want = one_at_a_time(s, cuts);
        const Schedule got = s.cut(cuts);
        ASSERT_EQ(got, want) << "case " << i;  // dates, both references, generation
        ASSERT_EQ(got.front_reference(), want.front_reference());
        ASSERT_EQ(got.back_reference(), want.back_reference());
    }
}

TEST(ScheduleCuts, ReferencesOutliveTheirDatesAsSingleCutsLeaveThem) {
    // Emptied by an until that cut nothing at the front: the front reference stays, as with single cuts.
    const Schedule s = *Schedule::validate({Date{10}, Date{20}, Date{30}}, Date{15}, Date{25}, std::nullopt);
    const std::vector<ScheduleCut> cuts = {{ScheduleCut::Kind::Until, Date{5}}, {ScheduleCut::Kind::After, Date{40}}};
    const Schedule got = s.cut(cuts);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(got.front_reference(), Date{15});
    EXPECT_EQ(got.back_reference(), std::nullopt);
    EXPECT_EQ(got, one_at_a_time(s, cuts));
    EXPECT_EQ(s.cut({}), s);
}

}  // namespace

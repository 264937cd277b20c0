// UnionReplay against the level-by-level replay it stands in for: every
// nested calendar replayed into a builder of its own and joined into its
// parent with union_with.  Random recipes, shallow and bushy or deep and thin.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "union_replay.hpp"

using namespace quelt;

namespace {

// A weekend from its mask form, bit (ISO weekday - 1).
Weekend weekend_of(std::uint8_t bits) { return Weekend::from_bits(bits); }

struct Recipe;

struct Step {
    enum Kind { Name, Weekend_, Rule_, Union } kind;
    std::string name;
    Weekend weekend = weekend_of(0);
    Rule rule = make_one_off(Date{0});
    std::unique_ptr<Recipe> other;
};

struct Recipe {
    const BuiltinCalendar* builtin = nullptr;  // or the custom origin below
    std::string name;
    Weekend weekend = weekend_of(0);
    std::vector<Rule> rules;
    std::vector<Step> steps;
};

CalendarBuilder origin_of(const Recipe& r) {
    if (r.builtin) return r.builtin->calendar().to_builder();
    return CalendarBuilder(r.name, r.weekend, r.rules);
}

// The replay as the recipe reads: each union replays its calendar on its own.
CalendarBuilder literal(const Recipe& r) {
    CalendarBuilder b = origin_of(r);
    for (const Step& s : r.steps) {
        switch (s.kind) {
        case Step::Name: b.with_name(s.name); break;
        case Step::Weekend_: b.with_weekend(s.weekend); break;
        case Step::Rule_: b.with_rule(s.rule); break;
        case Step::Union: b.union_with(literal(*s.other)); break;
        }
    }
    return b;
}

void drive(UnionReplay& u, const Recipe& r) {
    for (const Step& s : r.steps) {
        switch (s.kind) {
        case Step::Name: u.with_name(s.name); break;
        case Step::Weekend_: u.with_weekend(s.weekend); break;
        case Step::Rule_: u.with_rule(s.rule); break;
        case Step::Union: {
            const Recipe& o = *s.other;
            if (o.builtin) {
                const Calendar& c = o.builtin->calendar();
                u.open(c.name(), c.weekend(), c.rules());
            } else {
                u.open(o.name, o.weekend, o.rules);
            }
            drive(u, o);
            u.close();
            break;
        }
        }
    }
}

CalendarBuilder fast(const Recipe& r) {
    UnionReplay u(origin_of(r));
    drive(u, r);
    EXPECT_EQ(u.open_parts(), 0u);
    return std::move(u).finish();
}

class RandomRecipes {
public:
    explicit RandomRecipes(unsigned seed) : rng_(seed) {}

    // Up to `depth` levels of unions, a few steps per level.
    std::unique_ptr<Recipe> bushy(int depth) {
        auto r = origin();
        for (int i = 0, n = pick(0, 5); i < n; ++i) {
            if (depth > 0 && pick(0, 2) == 0) r->steps.push_back(union_of(bushy(depth - 1)));
            else r->steps.push_back(simple());
        }
        return r;
    }

    // A chain of `depth` unions, each level with steps before and after its union.
    std::unique_ptr<Recipe> chain(int depth) {
        auto r = origin();
        for (int i = 0, n = pick(0, 2); i < n; ++i) r->steps.push_back(simple());
        if (depth > 0) r->steps.push_back(union_of(chain(depth - 1)));
        for (int i = 0, n = pick(0, 2); i < n; ++i) r->steps.push_back(simple());
        return r;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    Weekend weekend() {
        constexpr std::uint8_t masks[] = {0, 0x60, 0x60, 0x30, 0x7f, 0x40};
        return weekend_of(masks[pick(0, std::size(masks) - 1)]);
    }

    Rule rule() {
        if (pick(0, 1)) return make_one_off(Date{static_cast<std::uint32_t>(pick(0, 109207))});
        return *make_fixed(static_cast<std::uint8_t>(pick(1, 12)), static_cast<std::uint8_t>(pick(1, 28)),
                           static_cast<WeekendShift>(pick(0, 3)));
    }

    std::string name() {
        static const char* const names[] = {"", "A", "Bb", "x y", "long name of a calendar"};
        return names[pick(0, std::size(names) - 1)];
    }

    std::unique_ptr<Recipe> origin() {
        auto r = std::make_unique<Recipe>();
        if (pick(0, 2) == 0) {
            const auto all = builtin_calendars();
            r->builtin = &all[static_cast<std::size_t>(pick(0, static_cast<int>(all.size()) - 1))];
        } else {
            r->name = name();
            r->weekend = weekend();
            for (int i = 0, n = pick(0, 3); i < n; ++i) r->rules.push_back(rule());
        }
        return r;
    }

    Step simple() {
        switch (pick(0, 2)) {
        case 0: return Step{Step::Name, name(), weekend_of(0), make_one_off(Date{0}), nullptr};
        case 1: return Step{Step::Weekend_, {}, weekend(), make_one_off(Date{0}), nullptr};
        default: return Step{Step::Rule_, {}, weekend_of(0), rule(), nullptr};
        }
    }

    static Step union_of(std::unique_ptr<Recipe> other) {
        return Step{Step::Union, {}, weekend_of(0), make_one_off(Date{0}), std::move(other)};
    }

    std::mt19937 rng_;
};

void expect_same(const Recipe& r) {
    const CalendarBuilder want = literal(r);
    const CalendarBuilder got = fast(r);
    EXPECT_EQ(got.name(), want.name());
    EXPECT_EQ(got.weekend(), want.weekend());
    EXPECT_TRUE(std::ranges::equal(got.rules(), want.rules())) << got.rules().size() << " vs " << want.rules().size();
    const Calendar a = want.build(), b = got.build();
    EXPECT_EQ(b.day_table().holidays(), a.day_table().holidays());
    if (r.builtin) {
        // The outer built-in's table is shared by both or by neither.
        const DayTable* entry = &r.builtin->calendar().day_table();
        EXPECT_EQ(&b.day_table() == entry, &a.day_table() == entry);
    }
}

TEST(UnionReplay, MatchesLevelByLevelReplayOnBushyRecipes) {
    RandomRecipes gen(20261215);
    for (int i = 0; i < 300; ++i) expect_same(*gen.bushy(4));
}

TEST(UnionReplay, MatchesLevelByLevelReplayOnDeepChains) {
    RandomRecipes gen(7);
    for (int depth : {1, 2, 3, 10, 100, 150}) expect_same(*gen.chain(depth));
}

TEST(UnionReplay, NamesAndWeekendsOfNestedParts) {
    // TARGET.union(Calendar("A", [sat]).union(Calendar("B", [sun])).with_name("AB").with_weekend([mon])),
    // then one more union with no rules and the same weekend, which keeps the entry's table.
    const BuiltinCalendar& target = *find_builtin_calendar("TARGET");
    UnionReplay u(target.calendar().to_builder());
    u.open("A", weekend_of(0x20), {});
    u.open("B", weekend_of(0x40), {});
    u.with_name("inner");  // renames B alone
    u.close();
    EXPECT_EQ(u.open_parts(), 1u);
    u.with_name("AB");  // replaces "A + inner"
    u.close();
    u.with_rule(make_one_off(Date{5}));
    CalendarBuilder b = std::move(u).finish();
    EXPECT_EQ(b.name(), "TARGET + AB");
    EXPECT_EQ(b.weekend(), weekend_of(0x60));  // TARGET's Saturday and Sunday, A's and inner's already among them
    EXPECT_EQ(b.rules().size(), target.rules.size() + 1);

    UnionReplay shared(target.calendar().to_builder());
    shared.with_name("T");
    shared.open("nothing", target.weekend, {});
    CalendarBuilder s = std::move(shared).finish();  // finish closes the open part
    EXPECT_EQ(s.name(), "T + nothing");
    EXPECT_EQ(&s.build().day_table(), &target.calendar().day_table());
}

}  // namespace

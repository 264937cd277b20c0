#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "builtin_calendars.hpp"
#include "calendar_test_support.hpp"

using namespace quelt;
using namespace quelt::test;

TEST(BuiltinCalendars, TableOrderNamesWeekendsAndRuleCounts) {
    struct Row {
        std::string_view path, name;
        Weekend weekend;
        std::size_t rules;
    };
    const Row rows[] = {
        {"NULL_CALENDAR", "Null calendar", 0, 0},
        {"TARGET", "TARGET", kSatSun, 9},
        {"WEEKENDS_ONLY", "Weekends only", kSatSun, 0},
        {"france::EXCHANGE", "France exchange", kSatSun, 8},
        {"france::SETTLEMENT", "France settlement", kSatSun, 11},
        {"uk::SETTLEMENT", "UK settlement", kSatSun, 27},
        {"us::FEDERAL_RESERVE", "Federal Reserve Bankwire System", kSatSun, 15},
        {"us::GOVERNMENT_BOND", "US government bond market", kSatSun, 20},
        {"us::NERC", "North American Energy Reliability Council", kSatSun, 7},
        {"us::NYSE", "New York stock exchange", kSatSun, 40},
        {"us::SETTLEMENT", "US settlement", kSatSun, 15},
        {"us::SOFR", "SOFR fixing calendar", kSatSun, 19},
    };
    const auto table = builtin_calendars();
    ASSERT_EQ(table.size(), std::size(rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const BuiltinCalendar& e = table[i];
        EXPECT_EQ(e.path, rows[i].path);
        EXPECT_EQ(e.name, rows[i].name);
        EXPECT_EQ(e.weekend, rows[i].weekend) << e.path;
        EXPECT_EQ(e.rules.size(), rows[i].rules) << e.path;
        const Calendar& c = e.calendar();
        EXPECT_EQ(c.name(), e.name);
        EXPECT_EQ(c.weekend(), e.weekend);
        EXPECT_TRUE(std::ranges::equal(c.rules(), e.rules)) << e.path;
        EXPECT_EQ(&c, &e.calendar()) << "built once";
        const auto found = find_builtin_calendar(e.path);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, &e);
    }
}

TEST(BuiltinCalendars, LookupIsExact) {
    for (std::string_view bad : {"us::nyse", "us.NYSE", "US::NYSE", " us::NYSE", "us::NYSE ", "us::NYS", "",
                                 "us::NYSE\n", "NULL_CALENDAR_"}) {
        const auto r = find_builtin_calendar(bad);
        EXPECT_FALSE(r.has_value()) << bad;
    }
    EXPECT_FALSE(find_builtin_calendar(std::string_view("TARGET\0", 7)).has_value());
    EXPECT_EQ(find_builtin_calendar("us.NYSE").error(), "no built-in calendar named \"us.NYSE\"");
    EXPECT_EQ(find_builtin_calendar("a\"b\\c\td").error(), "no built-in calendar named \"a\\\"b\\\\c\\td\"");
}

// Days that must be closed (true) or open (false) in the named calendar.
TEST(BuiltinCalendars, KnownDays) {
    struct Case {
        std::string_view path;
        Date day;
        bool holiday;
    };
    const Case cases[] = {
        {"TARGET", ymd(1998, 5, 1), false},
        {"TARGET", ymd(1999, 4, 2), false},
        {"TARGET", ymd(2001, 5, 1), true},
        {"TARGET", ymd(2000, 4, 21), true},
        {"TARGET", ymd(2001, 12, 31), true},
        {"france::EXCHANGE", ymd(2024, 12, 24), true},
        {"france::SETTLEMENT", ymd(2024, 12, 24), false},
        {"france::SETTLEMENT", ymd(2025, 7, 14), true},
        {"france::SETTLEMENT", ymd(2025, 5, 29), true},
        {"france::SETTLEMENT", ymd(2025, 6, 9), true},
        {"france::EXCHANGE", ymd(2025, 7, 14), false},
        {"france::EXCHANGE", ymd(2025, 5, 29), false},
        {"france::EXCHANGE", ymd(2025, 6, 9), false},
        {"uk::SETTLEMENT", ymd(2020, 5, 4), false},
        {"uk::SETTLEMENT", ymd(2020, 5, 8), true},
        {"uk::SETTLEMENT", ymd(2002, 5, 27), false},
        {"uk::SETTLEMENT", ymd(2002, 6, 3), true},
        {"uk::SETTLEMENT", ymd(2002, 6, 4), true},
        {"uk::SETTLEMENT", ymd(2022, 5, 30), false},
        {"uk::SETTLEMENT", ymd(2022, 6, 2), true},
        {"uk::SETTLEMENT", ymd(2022, 6, 3), true},
        {"uk::SETTLEMENT", ymd(2022, 9, 19), true},
        {"uk::SETTLEMENT", ymd(2021, 12, 27), true},
        {"uk::SETTLEMENT", ymd(2021, 12, 28), true},
        // The special bank holidays of 1977, 1981 and 2011.
        {"uk::SETTLEMENT", ymd(1977, 6, 7), true},
        {"uk::SETTLEMENT", ymd(1981, 7, 29), true},
        {"uk::SETTLEMENT", ymd(2011, 4, 29), true},
        {"us::NYSE", ymd(2001, 9, 11), true},
        {"us::NYSE", ymd(2001, 9, 14), true},
        {"us::NYSE", ymd(2001, 9, 17), false},
        {"us::NYSE", ymd(2012, 10, 29), true},
        {"us::NYSE", ymd(2012, 10, 30), true},
        {"us::NYSE", ymd(1968, 6, 12), true},
        {"us::NYSE", ymd(1968, 12, 25), true},
        {"us::NYSE", ymd(1968, 6, 5), false},
        {"us::NYSE", ymd(1969, 1, 8), false},
        {"us::NYSE", ymd(1976, 11, 2), true},
        {"us::NYSE", ymd(1968, 11, 5), true},
        {"us::NYSE", ymd(1977, 11, 1), false},
        {"us::NYSE", ymd(1984, 11, 6), false},
        // Election Day is the Tuesday after the first Monday: 8 November 1960,
        // not Tuesday 1 November 1966 (the 8th was).
        {"us::NYSE", ymd(1960, 11, 8), true},
        {"us::NYSE", ymd(1966, 11, 1), false},
        {"us::NYSE", ymd(1966, 11, 8), true},
        {"us::NYSE", ymd(1998, 1, 19), true},
        {"us::NYSE", ymd(1997, 1, 20), false},
        {"us::SETTLEMENT", ymd(1997, 1, 20), true},
        {"us::NYSE", ymd(2025, 1, 9), true},
        {"us::NYSE", ymd(2024, 10, 14), false},
        {"us::NYSE", ymd(2026, 4, 3), true},
        {"us::GOVERNMENT_BOND", ymd(1995, 4, 14), true},
        {"us::GOVERNMENT_BOND", ymd(1997, 3, 28), true},
        {"us::GOVERNMENT_BOND", ymd(1996, 4, 5), false},
        {"us::GOVERNMENT_BOND", ymd(2026, 4, 3), false},
        {"us::SOFR", ymd(2026, 4, 3), true},
        {"us::SETTLEMENT", ymd(2021, 12, 31), true},
        {"us::FEDERAL_RESERVE", ymd(2021, 12, 31), false},
        {"us::SETTLEMENT", ymd(2026, 7, 3), true},
        {"us::NERC", ymd(2026, 7, 3), false},
        {"us::SETTLEMENT", ymd(2022, 6, 20), true},
        {"us::NERC", ymd(2022, 6, 20), false},
        {"us::SETTLEMENT", ymd(2024, 10, 14), true},
        {"us::NERC", ymd(2024, 10, 14), false},
        {"WEEKENDS_ONLY", ymd(2024, 12, 25), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(builtin(c.path).is_holiday(c.day), c.holiday) << c.path << " " << iso(c.day);
}

// Martin Luther King Day, first observed on 20 January 1986.
TEST(BuiltinCalendars, MartinLutherKingDayFrom1986) {
    for (std::string_view path : {"us::FEDERAL_RESERVE", "us::GOVERNMENT_BOND", "us::SETTLEMENT", "us::SOFR"}) {
        const Calendar& c = builtin(path);
        EXPECT_TRUE(c.is_business_day(ymd(1983, 1, 17))) << path;
        EXPECT_TRUE(c.is_business_day(ymd(1985, 1, 21))) << path;
        EXPECT_TRUE(c.is_holiday(ymd(1986, 1, 20))) << path;
        EXPECT_TRUE(c.is_holiday(ymd(2026, 1, 19))) << path;
    }
    EXPECT_TRUE(builtin("us::NYSE").is_business_day(ymd(1986, 1, 20)));
}

TEST(BuiltinCalendars, WeekendOnlyCalendars) {
    const Calendar& null = builtin("NULL_CALENDAR");
    const Calendar& weekends = builtin("WEEKENDS_ONLY");
    EXPECT_TRUE(null.is_business_day(ymd(2024, 7, 6)));
    EXPECT_EQ(null.business_days(Date{0}, Date{kMaxDay}).size(), kMaxDay);
    for (std::uint32_t d = ymd(2024, 1, 1).value; d < ymd(2025, 1, 1).value; ++d) {
        const Date day{d};
        EXPECT_EQ(weekends.is_business_day(day), day.weekday() < 6) << iso(day);
    }
}

TEST(BuiltinCalendars, CustomPredicates) {
    EXPECT_TRUE(nyse_november_tuesday(ymd(1960, 11, 8)));
    EXPECT_TRUE(nyse_november_tuesday(ymd(1980, 11, 4)));
    EXPECT_FALSE(nyse_november_tuesday(ymd(1977, 11, 8)));  // 1977 is not a presidential year
    EXPECT_FALSE(nyse_november_tuesday(ymd(1984, 11, 6)));
    EXPECT_FALSE(nyse_november_tuesday(ymd(1960, 11, 1)));
    EXPECT_FALSE(nyse_wednesdays_1968(ymd(1968, 6, 5)));
    EXPECT_TRUE(nyse_wednesdays_1968(ymd(1968, 6, 12)));
    EXPECT_TRUE(nyse_wednesdays_1968(ymd(1968, 12, 25)));
    EXPECT_FALSE(nyse_wednesdays_1968(ymd(1968, 6, 13)));
    EXPECT_TRUE(government_bond_good_friday(ymd(1997, 3, 28)));
    EXPECT_FALSE(government_bond_good_friday(ymd(1996, 4, 5)));
    EXPECT_FALSE(government_bond_good_friday(ymd(1995, 4, 14)));
    EXPECT_FALSE(government_bond_good_friday(ymd(1997, 3, 27)));
}

// Built once per process even when many threads ask first at the same time.
TEST(BuiltinCalendars, FirstUseFromManyThreads) {
    constexpr std::size_t kThreads = 16;
    std::array<std::array<const Calendar*, 12>, kThreads> seen{};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            const auto table = builtin_calendars();
            for (std::size_t i = 0; i < table.size(); ++i) {
                const std::size_t k = (i + t) % table.size();
                seen[t][k] = &table[k].calendar();
            }
        });
    for (auto& th : threads) th.join();
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    EXPECT_TRUE(seen[0][9]->is_holiday(ymd(2025, 1, 9)));
}

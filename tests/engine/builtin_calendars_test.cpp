/*
 * Checks the built-in calendar table: each entry's position, path, name, weekend and rule count,
 * and that the Calendar it builds carries the same name, weekend and rules and is the same object
 * on repeated calls. Two tests read files of the source tree through source_file, so that the
 * Python package's path list and the README's count in words stay in step with the table. The
 * other tests judge calendars by behaviour: single days, whole years of weekday closures, the
 * custom predicates, and rule-by-rule differences between the US calendars, written as text by
 * describe and rules_beyond. One test calls calendar() from sixteen threads at once and expects
 * every thread to get the same addresses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_calendars.hpp"
#include "calendar_test_support.hpp"
#include "enum_names.hpp"

using namespace quelt;
using namespace quelt::test;

// Rows are in table order, so a reordered table fails here as surely as a changed field;
// NULL_CALENDAR is the only row whose weekend is empty.
TEST(BuiltinCalendars, TableOrderNamesWeekendsAndRuleCounts) {
    struct Row {
        std::string_view path, name;
        Weekend weekend;
        std::size_t rules;
    };
    const Row rows[] = {
        {"NULL_CALENDAR", "Null calendar", Weekend{}, 0},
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
    // The size is checked with ASSERT first, so the indexed loop below never reads past the end of
    // rows when the table grows.
    ASSERT_EQ(table.size(), std::size(rows));
    for (std::size_t i = 0; i < table.size(); ++i) {
        const BuiltinCalendar& e = table[i];
        EXPECT_EQ(e.path, rows[i].path);
        EXPECT_EQ(e.name, rows[i].name);
        EXPECT_EQ(e.weekend, rows[i].weekend) << e.path;
        EXPECT_EQ(e.rules.size(), rows[i].rules) << e.path;
        // The built calendar must carry exactly the entry's name, weekend and rules; ranges::equal
        // compares element by element, so a reordering of rules fails as well as a missing one.
        const Calendar& c = e.calendar();
        EXPECT_EQ(c.name(), e.name);
        EXPECT_EQ(c.weekend(), e.weekend);
        EXPECT_TRUE(std::ranges::equal(c.rules(), e.rules)) << e.path;
        // calendar() is called twice for each entry, and only equal addresses show that the
        // calendar is built once and handed back rather than rebuilt.
        EXPECT_EQ(&c, &e.calendar()) << "built once";
        // The lookup must return the table entry itself, compared by address, not another entry
        // that happens to have an equal path.
        EXPECT_EQ(find_builtin_calendar(e.path), &e);
    }
}

namespace {

// A file of the source tree, whole; empty when it cannot be read.
std::string source_file(const char* relative) {
    // QUELT_SOURCE_DIR is joined to the slash as an adjacent string literal; when the file cannot
    // be opened, inserting its buffer adds no characters, so the result is empty, which both
    // callers assert against.
    std::ifstream in(std::string(QUELT_SOURCE_DIR "/") + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// python/quelt/calendars.py lists the paths again to make its namespaces;
// the two lists must agree, in table order.
TEST(BuiltinCalendars, PackageListsEveryPath) {
    const std::string source = source_file("python/quelt/calendars.py");
    ASSERT_FALSE(source.empty()) << "cannot read calendars.py";
    // The list is found by its literal opening text, and its end is taken as the first closing
    // parenthesis after it, so no path inside the list may contain one.
    const auto open = source.find("_PATHS = (");
    ASSERT_NE(open, std::string::npos);
    const auto close = source.find(')', open);
    ASSERT_NE(close, std::string::npos);
    std::vector<std::string> listed;
    // Each pass takes the text between one quote and the next, then resumes just after the closing
    // quote, so quotes pair up in order: for ("TARGET", "uk::SETTLEMENT") the first pair yields
    // TARGET and the second uk::SETTLEMENT. Once no quote is left before close, find gives either
    // a position past close or npos, and both end the loop.
    for (auto q = source.find('"', open); q < close; q = source.find('"', q)) {
        const auto end = source.find('"', q + 1);
        listed.push_back(source.substr(q + 1, end - q - 1));
        q = end + 1;
    }
    // The paths are compared as whole ordered lists, so a path missing from either side, an extra
    // one or a swapped pair all fail.
    std::vector<std::string> table;
    for (const BuiltinCalendar& e : builtin_calendars()) table.emplace_back(e.path);
    EXPECT_EQ(listed, table);
}

// The README counts the calendars in words; the count is the table's.
TEST(BuiltinCalendars, ReadmeCountsTheTable) {
    std::string readme;
    // Reading with >> drops every run of spaces and line breaks, and the words are joined again
    // with single spaces, so the phrase is still found when the README wraps it across lines.
    for (std::istringstream in(source_file("README.md")); in;) {  // words, one space apart
        std::string word;
        if (in >> word) readme += (readme.empty() ? "" : " ") + word;
    }
    ASSERT_FALSE(readme.empty()) << "cannot read README.md";
    // The word at index n names the number n, with "no" for zero; the ASSERT below stops the test
    // before indexing once the table reaches twenty-one entries.
    constexpr std::string_view kWords[] = {"no",       "one",      "two",       "three",    "four",
                                           "five",     "six",      "seven",     "eight",    "nine",
                                           "ten",      "eleven",   "twelve",    "thirteen", "fourteen",
                                           "fifteen",  "sixteen",  "seventeen", "eighteen", "nineteen",
                                           "twenty"};
    const std::size_t n = builtin_calendars().size();
    ASSERT_LT(n, std::size(kWords));
    // With the twelve entries checked above, the README must contain "twelve built-in business-day
    // calendars" word for word, so resizing the table without editing the README fails.
    const std::string claim = std::string(kWords[n]) + " built-in business-day calendars";
    EXPECT_NE(readme.find(claim), std::string::npos) << "README.md should say \"" << claim << "\"";
}

TEST(BuiltinCalendars, LookupIsExact) {
    // Each string is near a real path, and none may match: the lookup must not fold case, accept
    // another separator, trim spaces or line breaks, or match a prefix or an extension of a path.
    for (std::string_view bad : {"us::nyse", "us.NYSE", "US::NYSE", " us::NYSE", "us::NYSE ", "us::NYS", "",
                                 "us::NYSE\n", "NULL_CALENDAR_"}) {
        EXPECT_EQ(find_builtin_calendar(bad), nullptr) << bad;
    }
    // A view of seven characters whose last is a NUL: a lookup that stopped at the NUL, as a
    // comparison of C strings would, would wrongly find TARGET.
    EXPECT_EQ(find_builtin_calendar(std::string_view("TARGET\0", 7)), nullptr);
}

// Days that must be closed (true) or open (false) in the named calendar.
TEST(BuiltinCalendars, KnownDays) {
    // Calendars are often paired on the same day, one closed and one open, so that a rule one has
    // and the other lacks is seen from both sides.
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
    // The failure message carries the path and the ISO date, so a failing row can be found in the
    // table above.
    for (const Case& c : cases)
        EXPECT_EQ(builtin(c.path).is_holiday(c.day), c.holiday) << c.path << " " << iso(c.day);
}

// Martin Luther King Day, first observed on 20 January 1986.
TEST(BuiltinCalendars, MartinLutherKingDayFrom1986) {
    // The days before the first observance must be business days and that day and later ones
    // holidays; the NYSE must stay open on it, since its own rule of that kind starts in a later
    // year, as the rule lists below show.
    for (std::string_view path : {"us::FEDERAL_RESERVE", "us::GOVERNMENT_BOND", "us::SETTLEMENT", "us::SOFR"}) {
        const Calendar& c = builtin(path);
        EXPECT_TRUE(c.is_business_day(ymd(1983, 1, 17))) << path;
        EXPECT_TRUE(c.is_business_day(ymd(1985, 1, 21))) << path;
        EXPECT_TRUE(c.is_holiday(ymd(1986, 1, 20))) << path;
        EXPECT_TRUE(c.is_holiday(ymd(2026, 1, 19))) << path;
    }
    EXPECT_TRUE(builtin("us::NYSE").is_business_day(ymd(1986, 1, 20)));
}

namespace {

// Prints a year range as its two ends joined by two dots, so a range from 1901 to 2199 reads
// 1901..2199, as the expected lists write it.
std::string years_text(YearRange y) { return std::to_string(y.from.value) + ".." + std::to_string(y.to.value); }

// A rule as one line of text, so that differences between tables read as they are written.
std::string describe(const Rule& r) {
    // Each RuleKind has a case that returns, and the return after the switch only covers a value
    // outside the enumerators.
    switch (r.kind()) {
    case RuleKind::Fixed: {
        // A fixed rule prints month/day, the shift's display name and its years, for example fixed
        // 7/4 SunForward 1901..2199.
        const auto& f = r.fixed();
        return "fixed " + std::to_string(f.month) + "/" + std::to_string(f.day) + " " +
               std::string(display_name(f.shift)) + " " + years_text(f.years);
    }
    case RuleKind::NthWeekday: {
        const auto& n = r.nth_weekday();
        return "nth " + std::to_string(n.n) + " " + std::string(display_name(n.weekday)) + " of " +
               std::to_string(n.month) + " " + years_text(n.years);
    }
    case RuleKind::LastWeekday: {
        const auto& l = r.last_weekday();
        return "last " + std::string(display_name(l.weekday)) + " of " + std::to_string(l.month) + " " +
               years_text(l.years);
    }
    case RuleKind::Easter: {
        const auto& e = r.easter();
        return "easter " + std::to_string(e.offset) + " " + years_text(e.years);
    }
    case RuleKind::OneOff: return "one_off " + iso(r.one_off().day);
    // A custom rule holds only a predicate, which has no name of its own, so it is matched by
    // address against the three predicates the tables use; any other prints as custom ?.
    case RuleKind::Custom: {
        const auto p = r.custom().predicate;
        if (p == &nyse_november_tuesday) return "custom nyse_november_tuesday";
        if (p == &nyse_wednesdays_1968) return "custom nyse_wednesdays_1968";
        if (p == &government_bond_good_friday) return "custom government_bond_good_friday";
        return "custom ?";
    }
    }
    return "?";
}

// The rules of `a` that `b` lacks, in a's order.
std::vector<std::string> rules_beyond(std::string_view a, std::string_view b) {
    // Each rule of a is searched for in all of b with Rule's equality, so the order of b does not
    // matter, and a rule that occurs twice in a and is absent from b is listed twice.
    const auto ra = builtin(a).rules(), rb = builtin(b).rules();
    std::vector<std::string> out;
    for (const Rule& r : ra)
        if (std::find(rb.begin(), rb.end(), r) == rb.end()) out.push_back(describe(r));
    return out;
}

}  // namespace

// How each US calendar differs from us::SETTLEMENT, rule for rule: what it has
// beyond it and what it lacks.  The comments over the tables say the same.
TEST(BuiltinCalendars, UsCalendarsAgainstSettlement) {
    using List = std::vector<std::string>;
    // The three rules us::SETTLEMENT has that both us::GOVERNMENT_BOND and us::SOFR lack, shared
    // by their two rows below.
    const List settlement_new_year_and_veterans = {"fixed 1/1 SatBackSunForward 1901..2199",
                                                   "fixed 11/11 SatBackSunForward 1901..1970",
                                                   "fixed 11/11 SatBackSunForward 1978..2199"};
    struct Row {
        std::string_view path;
        List beyond, lacks;
    };
    // For each row, beyond is rules_beyond(path, us::SETTLEMENT) and lacks is
    // rules_beyond(us::SETTLEMENT, path), each in the order of the calendar the rules are taken
    // from.
    const Row rows[] = {
        {"us::FEDERAL_RESERVE",
         {"fixed 1/1 SunForward 1901..2199", "fixed 6/19 SunForward 2022..2199", "fixed 7/4 SunForward 1901..2199",
          "fixed 11/11 SunForward 1901..1970", "fixed 11/11 SunForward 1978..2199",
          "fixed 12/25 SunForward 1901..2199"},
         {"fixed 1/1 SatBackSunForward 1901..2199", "fixed 6/19 SatBackSunForward 2022..2199",
          "fixed 7/4 SatBackSunForward 1901..2199", "fixed 11/11 SatBackSunForward 1901..1970",
          "fixed 11/11 SatBackSunForward 1978..2199", "fixed 12/25 SatBackSunForward 1901..2199"}},
        {"us::GOVERNMENT_BOND",
         {"fixed 1/1 SunForward 1901..2199", "easter -2 1901..1995", "custom government_bond_good_friday",
          "fixed 11/11 SunForward 1901..1970", "fixed 11/11 SunForward 1978..2199", "one_off 2004-06-11",
          "one_off 2012-10-30", "one_off 2018-12-05"},
         settlement_new_year_and_veterans},
        {"us::NERC",
         {"fixed 1/1 SunForward 1901..2199", "fixed 7/4 SunForward 1901..2199", "fixed 12/25 SunForward 1901..2199"},
         {"fixed 1/1 SatBackSunForward 1901..2199", "nth 3 Mon of 1 1986..2199", "fixed 2/22 SatBackSunForward 1901..1970",
          "nth 3 Mon of 2 1971..2199", "fixed 6/19 SatBackSunForward 2022..2199",
          "fixed 7/4 SatBackSunForward 1901..2199", "nth 2 Mon of 10 1971..2199",
          "fixed 11/11 SatBackSunForward 1901..1970", "nth 4 Mon of 10 1971..1977",
          "fixed 11/11 SatBackSunForward 1978..2199", "fixed 12/25 SatBackSunForward 1901..2199"}},
        {"us::SOFR",
         {"fixed 1/1 SunForward 1901..2199", "easter -2 1901..2199", "fixed 11/11 SunForward 1901..1970",
          "fixed 11/11 SunForward 1978..2199", "one_off 2004-06-11", "one_off 2012-10-30", "one_off 2018-12-05"},
         settlement_new_year_and_veterans},
    };
    // Both directions are checked, so a rule added to or removed from either calendar breaks one
    // of the two comparisons.
    for (const Row& row : rows) {
        EXPECT_EQ(rules_beyond(row.path, "us::SETTLEMENT"), row.beyond) << row.path;
        EXPECT_EQ(rules_beyond("us::SETTLEMENT", row.path), row.lacks) << row.path;
    }

    // The NYSE: everything it lacks, and what it has beyond Settlement apart
    // from its one-off closings.
    List nyse_beyond = rules_beyond("us::NYSE", "us::SETTLEMENT");
    // The NYSE's one-off closings are counted, not listed: there must be exactly twenty, and they
    // are removed before comparing so the expected list holds only its recurring and single-year
    // rules.
    const auto one_offs = std::count_if(nyse_beyond.begin(), nyse_beyond.end(),
                                        [](const std::string& s) { return s.starts_with("one_off "); });
    std::erase_if(nyse_beyond, [](const std::string& s) { return s.starts_with("one_off "); });
    EXPECT_EQ(one_offs, 20);
    EXPECT_EQ(nyse_beyond, (List{"fixed 1/1 SunForward 1901..2199", "nth 3 Mon of 1 1998..2199",
                                 "easter -2 1901..2199", "custom nyse_november_tuesday", "fixed 10/29 None 2012..2012",
                                 "fixed 10/30 None 2012..2012", "fixed 9/11 None 2001..2001",
                                 "fixed 9/12 None 2001..2001", "fixed 9/13 None 2001..2001",
                                 "fixed 9/14 None 2001..2001", "custom nyse_wednesdays_1968"}));
    // The NYSE lacks us::SETTLEMENT's two October Mondays, its own New Year and Veterans Day
    // rules, and its earlier start of the January Monday.
    EXPECT_EQ(rules_beyond("us::SETTLEMENT", "us::NYSE"),
              (List{"fixed 1/1 SatBackSunForward 1901..2199", "nth 3 Mon of 1 1986..2199",
                    "nth 2 Mon of 10 1971..2199", "fixed 11/11 SatBackSunForward 1901..1970",
                    "nth 4 Mon of 10 1971..1977", "fixed 11/11 SatBackSunForward 1978..2199"}));
}

TEST(BuiltinCalendars, WeekendOnlyCalendars) {
    // The null calendar closes no day at all, so business_days over the whole span from Date{0} to
    // Date{kMaxDay} must number kMaxDay.
    const Calendar& null = builtin("NULL_CALENDAR");
    const Calendar& weekends = builtin("WEEKENDS_ONLY");
    EXPECT_TRUE(null.is_business_day(ymd(2024, 7, 6)));
    EXPECT_EQ(null.business_days(Date{0}, Date{kMaxDay}).size(), kMaxDay);
    // Every day of one year by day number: with a Saturday-and-Sunday weekend and no rules, a day
    // is a business day exactly when its weekday is below Sat, which holds because weekdays are
    // numbered in ISO order, Saturday 6 and Sunday 7.
    for (std::uint32_t d = ymd(2024, 1, 1).value; d < ymd(2025, 1, 1).value; ++d) {
        const Date day{d};
        EXPECT_EQ(weekends.is_business_day(day), day.weekday() < Weekday::Sat) << iso(day);
    }
}

TEST(BuiltinCalendars, CustomPredicates) {
    // The predicates are tested apart from any calendar, on days where each must hold and on
    // nearby days where it must not.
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
    // Each thread starts at a different index and wraps round, so that with twelve entries thread
    // 3 asks 3, 4, ..., 11, 0, 1, 2, and first uses of different entries race from different
    // threads.
    constexpr std::size_t kThreads = 16;
    const auto table = builtin_calendars();
    std::vector<std::vector<const Calendar*>> seen(kThreads, std::vector<const Calendar*>(table.size()));
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, table, t] {
            for (std::size_t i = 0; i < table.size(); ++i) {
                const std::size_t k = (i + t) % table.size();
                seen[t][k] = &table[k].calendar();
            }
        });
    for (auto& th : threads) th.join();
    // Every thread must have got the same address for every entry, and the same as a later call,
    // so no thread got a calendar built apart from the others.
    for (std::size_t t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
    for (std::size_t k = 0; k < table.size(); ++k) EXPECT_EQ(seen[0][k], &table[k].calendar()) << table[k].path;
    // The NYSE's index is its offset from the table's start, found by lookup, so this check on a
    // calendar built during the race does not depend on table order.
    const auto nyse = static_cast<std::size_t>(find_builtin_calendar("us::NYSE") - table.data());
    EXPECT_TRUE(seen[0][nyse]->is_holiday(ymd(2025, 1, 9)));
}

// Every weekday a calendar closes in a whole year, against the published
// lists (bank holidays of England and Wales, NYSE and Federal Reserve
// schedules, the federal holidays, TARGET closing days, French public
// holidays).  Catches spurious closures as well as missing ones.
TEST(BuiltinCalendars, WeekdayClosuresOfWholeYears) {
    // Each case lists, in date order, every Monday-to-Friday date the calendar closes in that
    // year, as ISO strings so a failure shows the dates as written.
    struct Case {
        std::string_view path;
        std::uint32_t year;
        std::vector<std::string> closed;
    };
    const Case cases[] = {
        // Christmas on Saturday and Boxing Day on Sunday give Monday and
        // Tuesday; the millennium holiday is a one-off.
        {"uk::SETTLEMENT", 1999,
         {"1999-01-01", "1999-04-02", "1999-04-05", "1999-05-03", "1999-05-31", "1999-08-30", "1999-12-27",
          "1999-12-28", "1999-12-31"}},
        {"uk::SETTLEMENT", 2011,
         {"2011-01-03", "2011-04-22", "2011-04-25", "2011-04-29", "2011-05-02", "2011-05-30", "2011-08-29",
          "2011-12-26", "2011-12-27"}},
        {"uk::SETTLEMENT", 2012,
         {"2012-01-02", "2012-04-06", "2012-04-09", "2012-05-07", "2012-06-04", "2012-06-05", "2012-08-27",
          "2012-12-25", "2012-12-26"}},
        {"uk::SETTLEMENT", 2020,
         {"2020-01-01", "2020-04-10", "2020-04-13", "2020-05-08", "2020-05-25", "2020-08-31", "2020-12-25",
          "2020-12-28"}},
        {"uk::SETTLEMENT", 2022,
         {"2022-01-03", "2022-04-15", "2022-04-18", "2022-05-02", "2022-06-02", "2022-06-03", "2022-08-29",
          "2022-09-19", "2022-12-26", "2022-12-27"}},
        {"uk::SETTLEMENT", 2023,
         {"2023-01-02", "2023-04-07", "2023-04-10", "2023-05-01", "2023-05-08", "2023-05-29", "2023-08-28",
          "2023-12-25", "2023-12-26"}},
        // New Year 2022 on a Saturday closes nothing in 2021.
        {"us::NYSE", 2021,
         {"2021-01-01", "2021-01-18", "2021-02-15", "2021-04-02", "2021-05-31", "2021-07-05", "2021-09-06",
          "2021-11-25", "2021-12-24"}},
        {"us::NYSE", 2022,
         {"2022-01-17", "2022-02-21", "2022-04-15", "2022-05-30", "2022-06-20", "2022-07-04", "2022-09-05",
          "2022-11-24", "2022-12-26"}},
        {"us::NYSE", 2025,
         {"2025-01-01", "2025-01-09", "2025-01-20", "2025-02-17", "2025-04-18", "2025-05-26", "2025-06-19",
          "2025-07-04", "2025-09-01", "2025-11-27", "2025-12-25"}},
        // Juneteenth and Christmas on Saturdays, Independence Day on a Sunday.
        {"us::NYSE", 2027,
         {"2027-01-01", "2027-01-18", "2027-02-15", "2027-03-26", "2027-05-31", "2027-06-18", "2027-07-05",
          "2027-09-06", "2027-11-25", "2027-12-24"}},
        // Veterans Day 2023 on a Saturday: observed on Friday by the federal
        // government, not by the Federal Reserve.
        {"us::SETTLEMENT", 2023,
         {"2023-01-02", "2023-01-16", "2023-02-20", "2023-05-29", "2023-06-19", "2023-07-04", "2023-09-04",
          "2023-10-09", "2023-11-10", "2023-11-23", "2023-12-25"}},
        {"us::SETTLEMENT", 2024,
         {"2024-01-01", "2024-01-15", "2024-02-19", "2024-05-27", "2024-06-19", "2024-07-04", "2024-09-02",
          "2024-10-14", "2024-11-11", "2024-11-28", "2024-12-25"}},
        {"us::FEDERAL_RESERVE", 2022,
         {"2022-01-17", "2022-02-21", "2022-05-30", "2022-06-20", "2022-07-04", "2022-09-05", "2022-10-10",
          "2022-11-11", "2022-11-24", "2022-12-26"}},
        {"us::FEDERAL_RESERVE", 2023,
         {"2023-01-02", "2023-01-16", "2023-02-20", "2023-05-29", "2023-06-19", "2023-07-04", "2023-09-04",
          "2023-10-09", "2023-11-23", "2023-12-25"}},
        // TARGET holidays never move: 1 January 2000 was a Saturday.
        {"TARGET", 2000, {"2000-04-21", "2000-04-24", "2000-05-01", "2000-12-25", "2000-12-26"}},
        {"TARGET", 2001,
         {"2001-01-01", "2001-04-13", "2001-04-16", "2001-05-01", "2001-12-25", "2001-12-26", "2001-12-31"}},
        {"TARGET", 2024, {"2024-01-01", "2024-03-29", "2024-04-01", "2024-05-01", "2024-12-25", "2024-12-26"}},
        // All Saints' Day 2025 on a Saturday is not moved.
        {"france::SETTLEMENT", 2025,
         {"2025-01-01", "2025-04-21", "2025-05-01", "2025-05-08", "2025-05-29", "2025-06-09", "2025-07-14",
          "2025-08-15", "2025-11-11", "2025-12-25"}},
    };
    for (const Case& c : cases) {
        const Calendar& cal = builtin(c.path);
        std::vector<std::string> closed;
        // Day numbers run from the year's first day up to, but not including, the next year's
        // first, so leap years need no special case; only days up to Fri in ISO order are kept, so
        // weekend closures never appear in the lists.
        for (std::uint32_t d = ymd(c.year, 1, 1).value; d < ymd(c.year + 1, 1, 1).value; ++d)
            if (Date{d}.weekday() <= Weekday::Fri && !cal.is_business_day(Date{d})) closed.push_back(iso(Date{d}));
        EXPECT_EQ(closed, c.closed) << c.path << " " << c.year;
    }
}

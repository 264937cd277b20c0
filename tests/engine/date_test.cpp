/*
 * Checks the Date type against independent references: a civil day-number formula, a walk over the
 * calendar by its own written leap rule, a literal month-adding rule and Gauss's Easter computus.
 * Day numbers count from 1901-01-01 as Date 0, so each reference result is shifted by kEpoch or
 * built from that same origin before comparison. The tests cover every day of the span, every
 * combination of sampled fields for the checked join, and step cases that clamp, snap to month end
 * or leave the range. The Easter tables are checked for their bounds and their weekday, and year
 * by year against both Gauss forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "date.hpp"
#include "easter.hpp"
#include "weekend.hpp"

using namespace quelt;

namespace {

// Howard Hinnant's days_from_civil, as an independent reference for the tables.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Counting the year from March puts the leap day last, so January and February belong to the
    // previous year; for 1901-01-01, y becomes 1900.
    y -= m <= 2;
    // Floor division, so a year before 0 falls in the era below rather than in era 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March is 0, and the 153-day five-month pattern repeats, so the
    // formula needs no table.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Each era is 146097 days; the final constant moves day 0 to 1970-01-01.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}
// Day number of Date 0, so days_from_civil minus kEpoch is directly comparable to Date::value.
const std::int64_t kEpoch = days_from_civil(1901, 1, 1);

Date ymd(unsigned y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// Adding months as the rule is written: the month index by floor division,
// the day clamped to the target month's length, the day number by its fields.
Expected<Date> add_months_literal(Date from, std::int32_t n) {
    const auto s = from.to_ymd();
    std::int32_t k;
    if (__builtin_add_overflow(std::int32_t{s.year} * 12 + (s.month - 1), n, &k)) {
        return fail(TimeError::DateOutOfRange);
    }
    // Floor division for negative month indexes: k = -1 gives y = -1 and m = 12, a December that
    // the range check then refuses, not a truncated year 0.
    const std::int32_t y = k >= 0 ? k / 12 : -((-(k + 1)) / 12) - 1;
    const std::int32_t m = k - y * 12 + 1;
    // The range is checked before month_length sees the year, which is cast to unsigned.
    if (y < kFirstYear || y > kLastYear) return fail(TimeError::DateOutOfRange);
    const auto len = month_length(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(m));
    // The day is clamped to the target month: from 2024-01-31 one month on, the length is 29, so
    // the result is 2024-02-29.
    return Date::from_ymd(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(m), s.day < len ? s.day : len);
}

}  // namespace

TEST(Date, TablesMatchTheProlepticGregorianCalendar) {
    // 1901 has 365 days. 2000 starts after 99 years with 24 leap years (1904 to 1996): 99*365+24 =
    // 36159. 2001 adds 2000's 366 days.
    EXPECT_EQ(Year::literal(1902).start(), 365u);
    EXPECT_EQ(Year::literal(2000).start(), 36159u);
    EXPECT_EQ(Year::literal(2001).start(), 36525u);
    EXPECT_EQ(Year::literal(2199).start(), 108843u);
    for (std::uint32_t d = 0; d < kDayCount; ++d) {
        const auto s = Date{d}.to_ymd();
        // Fields a month can hold, not merely a sum that lands on the day.
        ASSERT_TRUE(s.month >= 1 && s.month <= 12 && s.day >= 1 && s.day <= month_length(s.year, s.month)) << d;
        // The day must match the reference count shifted to Date 0, and joining its fields back
        // must give the same day.
        ASSERT_EQ(days_from_civil(s.year, s.month, s.day) - kEpoch, d) << d;
        ASSERT_EQ(Date::from_ymd(s.year, s.month, s.day).value, d);
    }
}

// The whole public date set against a walk over the calendar as the rule is
// written (this file's own leap rule and month lengths, no table): every day
// of the span, its fields, its month's and its year's span, and the joins.
TEST(Date, EveryDayMatchesTheWalkedCalendar) {
    // The leap rule and month lengths are written out here, so the walk shares no table with the
    // code under test.
    const auto leap = [](std::uint32_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); };
    const auto length = [&](std::uint32_t y, std::uint32_t m) -> std::uint32_t {
        constexpr std::uint32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && leap(y) ? 29 : days[m - 1];
    };
    std::uint32_t d = 0;
    for (std::uint32_t y = kFirstYear; y <= kLastYear; ++y) {
        // Spans are built as start and one past the end, so d plus 365 or 366 is the next year's
        // first day.
        const DaySpan year{d, d + (leap(y) ? 366u : 365u)};
        ASSERT_EQ(Year::literal(static_cast<std::uint16_t>(y)).start(), d);
        for (std::uint32_t m = 1; m <= 12; ++m) {
            const DaySpan month{d, d + length(y, m)};
            ASSERT_EQ(month_length(y, m), length(y, m)) << y << "-" << m;
            // d advances once per day, so after the walk it equals the number of days visited.
            for (std::uint32_t day = 1; day <= month.length(); ++day, ++d) {
                const Date x{d};
                ASSERT_EQ(x.to_ymd(), (YearMonthDay{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),
                                                    static_cast<std::uint8_t>(day)}))
                    << d;
                ASSERT_EQ(x.month_span(), month) << d;
                ASSERT_EQ(x.year_span(), year) << d;
                ASSERT_EQ(x.year_index(), y - kFirstYear) << d;
                ASSERT_EQ(x.is_month_end(), day == month.length()) << d;
                ASSERT_EQ(Date::from_ymd(y, m, day), x);
                const auto joined = Date::from_fields(static_cast<std::int32_t>(y), static_cast<std::int32_t>(m),
                                                      static_cast<std::int32_t>(day));
                ASSERT_TRUE(joined) << d;
                ASSERT_EQ(joined.day, x);
                ASSERT_EQ(joined.month, month) << d;
            }
        }
    }
    // The walk must land exactly on kDayCount: no day of the span is left unclaimed by a year, and
    // none is left over.
    ASSERT_EQ(d, kDayCount);
}

// The checked join refuses exactly the fields that name no day of the span,
// including the out-of-range values a caller's unchecked integers can carry.
TEST(Date, FromFieldsRefusesWhatNamesNoDay) {
    const auto leap = [](std::int64_t y) { return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0); };
    // The reference check works in 64 bits, so the extreme 32-bit inputs compare without overflow.
    const auto valid = [&](std::int64_t y, std::int64_t m, std::int64_t d) {
        constexpr std::int64_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (y < 1901 || y > 2199 || m < 1 || m > 12 || d < 1) return false;
        return d <= (m == 2 && leap(y) ? 29 : days[m - 1]);
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::int32_t years[] = {kMin, -1, 0, 1, 1899, 1900, 1901, 1904, 2000, 2100, 2199, 2200, 9999, kMax};
    // Six extremes and the values 1 to 33 fill 39 of the 40 slots; 32 and 33 exceed every month
    // length.
    std::int32_t fields[40];
    std::size_t n = 0;
    // 256 and 257 would read as 0 and 1 if narrowed to the eight-bit fields of YearMonthDay, so
    // they check that the range is tested before any narrowing.
    for (std::int32_t v : {kMin, -1, 0, kMax, 256, 257}) fields[n++] = v;
    for (std::int32_t v = 1; v <= 33; ++v) fields[n++] = v;
    // 14 years times 39 months times 39 days gives 21294 combinations, each checked against the
    // reference.
    for (std::int32_t y : years) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                const std::int32_t m = fields[i], d = fields[j];
                const auto got = Date::from_fields(y, m, d);
                ASSERT_EQ(static_cast<bool>(got), valid(y, m, d)) << y << "-" << m << "-" << d;
                if (got) {
                    ASSERT_EQ(got.day, Date::from_ymd(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(m),
                                                   static_cast<std::uint32_t>(d)));
                }
            }
        }
    }
}

TEST(Date, SplitsAndWeekdays) {
    EXPECT_EQ(Date{0}.to_ymd(), (YearMonthDay{1901, 1, 1}));
    // Date 36218 is 2000-02-29: 36159 days to the start of 2000, plus January's 31 and 28 more.
    EXPECT_EQ(Date{36218}.to_ymd(), (YearMonthDay{2000, 2, 29}));
    EXPECT_EQ(Date{109207}.to_ymd(), (YearMonthDay{2199, 12, 31}));
    EXPECT_EQ(Date{0}.weekday(), Weekday::Tue);
    EXPECT_EQ(Date{44925}.weekday(), Weekday::Mon);
    EXPECT_EQ(Date{72742}.weekday(), Weekday::Sun);
    // The one-day weekend of Date 0's Tuesday sets only bit 1.
    EXPECT_EQ(Weekend{Date{0}.weekday()}.bits(), 1 << 1);
}

// One step case: eom asks for month-end snapping, and want holds either the date or the
// DateOutOfRange failure.
struct StepCase {
    Date from;
    PeriodUnit unit;
    std::int32_t count;
    bool eom;
    Expected<Date> want;
};

TEST(Date, StepClampsSnapsAndRefuses) {
    const auto bad = fail(TimeError::DateOutOfRange);
    const Date mid = ymd(2050, 6, 15);
    // With eom, a month-end start snaps to the target month's end (2023-02-28 on to 2023-03-31),
    // but 2024-02-28, no month end in a leap year, stays on the 28th. Day and week steps ignore
    // eom. 306783379 weeks is 2147483653 days and 178956971 years is 2147483652 months, each the
    // first count just past the 32-bit maximum.
    const StepCase cases[] = {
        {ymd(2023, 1, 31), PeriodUnit::Months, 1, false, ymd(2023, 2, 28)},
        {ymd(2024, 1, 31), PeriodUnit::Months, 1, false, ymd(2024, 2, 29)},
        {ymd(2024, 2, 29), PeriodUnit::Years, 1, false, ymd(2025, 2, 28)},
        {ymd(2023, 3, 31), PeriodUnit::Months, -1, false, ymd(2023, 2, 28)},
        {ymd(2023, 4, 30), PeriodUnit::Months, 1, false, ymd(2023, 5, 30)},
        {ymd(2023, 2, 28), PeriodUnit::Months, 1, true, ymd(2023, 3, 31)},
        {ymd(2023, 4, 30), PeriodUnit::Months, 1, true, ymd(2023, 5, 31)},
        {ymd(2024, 2, 28), PeriodUnit::Months, 1, true, ymd(2024, 3, 28)},
        {ymd(2024, 2, 29), PeriodUnit::Months, 1, true, ymd(2024, 3, 31)},
        {ymd(2023, 1, 30), PeriodUnit::Months, 1, true, ymd(2023, 2, 28)},
        {ymd(2023, 4, 30), PeriodUnit::Days, 31, true, ymd(2023, 5, 31)},
        {ymd(2023, 2, 28), PeriodUnit::Weeks, 1, true, ymd(2023, 3, 7)},
        {ymd(2024, 2, 29), PeriodUnit::Years, 4, true, ymd(2028, 2, 29)},
        {ymd(1901, 1, 31), PeriodUnit::Months, -1, false, bad},
        {ymd(2199, 12, 15), PeriodUnit::Months, 1, false, bad},
        {ymd(2199, 12, 31), PeriodUnit::Days, 1, false, bad},
        {Date{0}, PeriodUnit::Days, -1, false, bad},
        {mid, PeriodUnit::Weeks, 306783379, false, bad},
        {mid, PeriodUnit::Years, 178956971, false, bad},
        {mid, PeriodUnit::Months, std::numeric_limits<std::int32_t>::max(), false, bad},
        {mid, PeriodUnit::Months, std::numeric_limits<std::int32_t>::min(), false, bad},
        {mid, PeriodUnit::Days, std::numeric_limits<std::int32_t>::min(), false, bad},
    };
    for (const auto& c : cases) {
        // Compared as Expected values, so a refused step must carry the same failure, not merely
        // be absent.
        EXPECT_EQ(c.from.step(c.unit, c.count, c.eom), c.want)
            << c.from.value << " unit " << static_cast<int>(c.unit) << " count " << c.count;
    }
}

// The month table against the rule as written: every day a few months either
// way, every 61st day across the whole span and past both ends, and the
// extreme counts.
TEST(Date, MonthStepsMatchTheLiteralRule) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    for (std::uint32_t d = 0; d < kDayCount; ++d) {
        const Date from{d};
        const auto agree = [&](std::int32_t n) { return from.add_months(n) == add_months_literal(from, n); };
        for (std::int32_t n = -14; n <= 14; ++n) ASSERT_TRUE(agree(n)) << d << " " << n;
        // 3588 is twelve times the 299 years of the span, one month more than the span holds, so
        // these counts and 3589 leave the range from any start.
        for (std::int32_t n : {kMax, kMin, kMax - 1, kMin + 1, 3588, -3588, 3589, -3589})
            ASSERT_TRUE(agree(n)) << d << " " << n;
        // Every 61st day also sweeps counts to 3600 either way in steps of 7, past both ends of
        // the span.
        if (d % 61 == 0) {
            for (std::int32_t n = -3600; n <= 3600; n += 7) ASSERT_TRUE(agree(n)) << d << " " << n;
        }
    }
}

TEST(Date, SubtractingTheMostNegativeLengthIsRefused) {
    for (auto unit : {PeriodUnit::Days, PeriodUnit::Weeks, PeriodUnit::Months, PeriodUnit::Years}) {
        // Negating the most negative 32-bit count would overflow, so each unit must refuse it.
        EXPECT_EQ(ymd(2050, 1, 1).sub_period({unit, std::numeric_limits<std::int32_t>::min()}),
                  fail(TimeError::DateOutOfRange));
    }
    EXPECT_EQ(ymd(2024, 3, 31).sub_period(Period::months(1)), ymd(2024, 2, 29));
}

// Clamping is not undone: back one month and on one from a 31st ends on the 29th.
TEST(Date, MonthStepsDoNotUndoEachOther) {
    const auto back = ymd(2024, 3, 31).sub_period(Period::months(1));
    ASSERT_EQ(back, ymd(2024, 2, 29));
    // The 29th of February moved on one month without eom stays on the 29th.
    EXPECT_EQ(back->add_period(Period::months(1)), ymd(2024, 3, 29));
}

TEST(Easter, TellingValues) {
    struct Row { std::uint16_t year; std::uint8_t western, orthodox; };
    const Row rows[] = {{1901, 98, 105}, {2000, 115, 122}, {2024, 92, 127}, {2025, 111, 111},
                        {2100, 88, 123}, {2199, 105, 112}};
    for (const auto& r : rows) {
        EXPECT_EQ(Year{r.year}.easter_monday(EasterMethod::Western), r.western) << r.year;
        EXPECT_EQ(Year{r.year}.easter_monday(EasterMethod::Orthodox), r.orthodox) << r.year;
    }
    // lo starts high and hi starts low, so the first table entry replaces both.
    std::uint32_t lo[2] = {255, 255}, hi[2] = {0, 0};
    for (std::uint32_t i = 0; i < kYearCount; ++i) {
        for (int m = 0; m < 2; ++m) {
            lo[m] = std::min<std::uint32_t>(lo[m], easter_monday_table[m][i]);
            hi[m] = std::max<std::uint32_t>(hi[m], easter_monday_table[m][i]);
        }
        // Easter Sunday is always a Sunday.
        ASSERT_EQ(easter_sunday_date(Year{static_cast<std::uint16_t>(kFirstYear + i)}, EasterMethod::Western).weekday(), Weekday::Sun);
        ASSERT_EQ(easter_sunday_date(Year{static_cast<std::uint16_t>(kFirstYear + i)}, EasterMethod::Orthodox).weekday(), Weekday::Sun);
    }
    EXPECT_EQ(lo[0], 83u);
    EXPECT_EQ(hi[0], 116u);
    EXPECT_EQ(lo[1], 95u);
    EXPECT_EQ(hi[1], 130u);
}

namespace {

// Gauss's Easter algorithm with its two exceptions: a different computus
// from the tables' own, checked year by year.
Date gauss_western_easter(unsigned y) {
    // a to q are Gauss's cycle terms; k, p and q carry the Gregorian century corrections.
    const unsigned a = y % 19, b = y % 4, c = y % 7, k = y / 100, p = (13 + 8 * k) / 25, q = k / 4;
    const unsigned m = (15 - p + k - q) % 30, n = (4 + k - q) % 7;
    const unsigned d = (19 * a + m) % 30, e = (2 * b + 4 * c + 6 * d + n) % 7;
    // The two exceptions: Easter would fall on April 26, or in the second case on April 25, and is
    // moved back a week.
    if (d == 29 && e == 6) return ymd(y, 4, 19);
    if (d == 28 && e == 6 && (11 * m + 11) % 30 < 19) return ymd(y, 4, 18);
    // Otherwise Easter falls d + e days after March 22, added directly to the day number.
    return Date{ymd(y, 3, 22).value + d + e};
}

// Gauss's Julian Easter, a Julian-calendar date carried over through its
// Julian day number (2415386 is that of 1901-01-01).
Date gauss_orthodox_easter(unsigned y) {
    const unsigned a = y % 19, b = y % 4, c = y % 7;
    const unsigned d = (19 * a + 15) % 30, e = (2 * b + 4 * c + 6 * d + 6) % 7;
    const unsigned j = 22 + d + e;  // day of March, Julian
    // A day of March past 31 spills into April: j = 35 is April 4 in the Julian calendar.
    const unsigned month = j <= 31 ? 3 : 4, day = j <= 31 ? j : j - 31;
    // Julian-calendar day number from a March-based year shifted by 4800, with plain divide-by-4
    // leap years and no century rule.
    const unsigned yy = y + 4800, mm = month - 3;
    const unsigned jdn = day + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - 32083;
    return Date{jdn - 2415386};
}

}  // namespace

// Every year of the span under both methods, against an algorithm independent of the tables.
TEST(Easter, EveryYearAgreesWithGauss) {
    for (unsigned y = kFirstYear; y <= kLastYear; ++y) {
        const Year year{static_cast<std::uint16_t>(y)};
        ASSERT_EQ(easter_sunday_date(year, EasterMethod::Western), gauss_western_easter(y)) << y;
        ASSERT_EQ(easter_sunday_date(year, EasterMethod::Orthodox), gauss_orthodox_easter(y)) << y;
    }
    // The extremes of the tables.
    EXPECT_EQ(easter_sunday_date(Year{1913}, EasterMethod::Western), ymd(1913, 3, 23));
    for (unsigned y : {1943u, 2038u, 2190u})
        EXPECT_EQ(easter_sunday_date(Year{static_cast<std::uint16_t>(y)}, EasterMethod::Western), ymd(y, 4, 25));
    for (unsigned y : {1915u, 2010u})
        EXPECT_EQ(easter_sunday_date(Year{static_cast<std::uint16_t>(y)}, EasterMethod::Orthodox), ymd(y, 4, 4));
    EXPECT_EQ(easter_sunday_date(Year{2173}, EasterMethod::Orthodox), ymd(2173, 5, 9));
}

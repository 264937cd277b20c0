/*
 * Decides holidays and business days from the rules and weekend alone, one date at a time.
 * is_holiday collects the natural dates within a few days of the examined date into a
 * HolidayWindow and reads substitute days off its flags; is_business_day adds the weekend test.
 * The searches call is_business_day day after day, adjust chooses a search by convention, and
 * advance steps the date before adjusting. A search that runs past day 0 or kMaxDay finds nothing,
 * which adjust reports as DateOutOfRange.
 */
#include "calendar_reference.hpp"

namespace quelt::reference {

namespace {

// The scratch of one holiday test: flags for the days d - 3 .. d + 1.
struct HolidayWindow {
    struct Slot {
        std::uint8_t hit = 0;      // some rule's natural date
        std::uint8_t satback = 0;  // a Saturday holiday of shift SatBackSunForward
        // A Forward rule sets 2 over an earlier 1, and a later non-Forward Sunday holiday never
        // lowers 2 back to 1.
        std::uint8_t fwd = 0;      // 1: a forward Sunday holiday; 2: a Forward Saturday or Sunday one
    };
    Slot slots[5];
    // Offset k in -3..1 maps to slots[k + 3]; record drops any k outside lo..hi, which stays
    // inside that range.
    Slot& at(std::int64_t k) { return slots[k + 3]; }
};

bool custom_says(std::span<const Rule> rules, Date d) {
    for (const Rule& r : rules)
        if (r.kind() == RuleKind::Custom && r.custom().predicate(d)) return true;
    return false;
}

}  // namespace

bool is_holiday(std::span<const Rule> rules, Weekend weekend, Date d) {
    if (rules.empty()) return false;

    const Weekday w = d.weekday();
    const bool weekend_day = weekend.contains(w);
    std::int64_t lo = 0, hi = 0;
    bool neighbours = false;
    // Only a working Monday, Tuesday or Friday can take a substitute, so only they widen the
    // window: Monday back to Saturday (-2), Tuesday back to Saturday (-3), Friday ahead to
    // Saturday (+1).
    if (!weekend_day) {
        if (w == Weekday::Mon) lo = -2, neighbours = true;
        else if (w == Weekday::Tue) lo = -3, neighbours = true;
        else if (w == Weekday::Fri) hi = 1, neighbours = true;
    }

    HolidayWindow win;
    bool has_custom = false;
    auto record = [&](const Rule& r, Date n) {
        const std::int64_t k = std::int64_t{n.value} - d.value;
        if (k < lo || k > hi) return;
        auto& slot = win.at(k);
        slot.hit = 1;
        if (r.kind() != RuleKind::Fixed || r.fixed().shift == WeekendShift::None) return;
        const Weekday nw = n.weekday();
        if (!weekend.contains(nw)) return;
        const WeekendShift shift = r.fixed().shift;
        // A Sunday holiday moves forward under any shift, marked 2 for Forward and at least 1
        // otherwise; a Saturday one moves back only under SatBackSunForward and forward only under
        // Forward.
        if (nw == Weekday::Sun) {
            if (shift == WeekendShift::Forward) slot.fwd = 2;
            else if (slot.fwd < 1) slot.fwd = 1;
        } else if (nw == Weekday::Sat) {
            if (shift == WeekendShift::SatBackSunForward) slot.satback = 1;
            else if (shift == WeekendShift::Forward) slot.fwd = 2;
        }
    };

    const YearMonthDay ymd = d.to_ymd();
    const Year y{ymd.year};
    for (const Rule& r : rules) {
        const auto n = r.date_in_year(y);
        // A Custom rule with no date this year is remembered so its predicate is tried on d only
        // when needed.
        if (!n) {
            if (r.kind() == RuleKind::Custom) has_custom = true;
            continue;
        }
        record(r, *n);
    }
    if (neighbours) {
        const std::int64_t doy = std::int64_t{d.value} - y.start() + 1;
        auto record_year = [&](std::uint16_t other) {
            for (const Rule& r : rules)
                if (const auto n = r.date_in_year(Year{other})) record(r, *n);
        };
        // The window can cross a year end: a Tuesday on 1 January has doy 1 and lo -3, so 1 - 3 <=
        // 0 and the previous year's 29-31 December are recorded too.
        if (y.value > kFirstYear && doy + lo <= 0) record_year(static_cast<std::uint16_t>(y.value - 1));
        if (y.value < kLastYear && doy + hi > static_cast<std::int64_t>(y.length()))
            record_year(static_cast<std::uint16_t>(y.value + 1));
    }

    if (win.at(0).hit) return true;
    if (has_custom && custom_says(rules, d)) return true;
    if (weekend_day) return false;
    switch (w) {
    case Weekday::Fri:
        return win.at(1).satback != 0;
    case Weekday::Mon:
        return win.at(-1).fwd != 0 || win.at(-2).fwd != 0;
    case Weekday::Tue: {
        // Only Forward holidays reach Tuesday. With Monday already a holiday, one on Saturday or
        // Sunday rolls on to Tuesday; otherwise Tuesday is taken only when a Forward Sunday
        // holiday follows a Saturday holiday that claims Monday.
        const std::uint8_t sat = win.at(-3).fwd, sun = win.at(-2).fwd;
        if (sat != 2 && sun != 2) return false;
        const bool monday_taken =
            win.at(-1).hit || (has_custom && d.value != 0 && custom_says(rules, Date{d.value - 1}));
        if (monday_taken) return true;
        return sun == 2 && sat != 0;
    }
    default:
        return false;
    }
}

bool is_business_day(std::span<const Rule> rules, Weekend weekend, Date d) {
    return !weekend.contains(d.weekday()) && !is_holiday(rules, weekend, d);
}

std::optional<Date> next_business_day(std::span<const Rule> rules, Weekend weekend, Date d) {
    for (std::uint32_t x = d.value + 1; x <= kMaxDay; ++x)
        if (is_business_day(rules, weekend, Date{x})) return Date{x};
    return std::nullopt;
}

std::optional<Date> prev_business_day(std::span<const Rule> rules, Weekend weekend, Date d) {
    // x-- > 0 tests before decrementing, so the scan runs from d - 1 down to day 0 without
    // unsigned wraparound.
    for (std::uint32_t x = d.value; x-- > 0;)
        if (is_business_day(rules, weekend, Date{x})) return Date{x};
    return std::nullopt;
}

std::optional<Date> first_business_day_of_month(std::span<const Rule> rules, Weekend weekend, Date d) {
    const YearMonthDay ymd = d.to_ymd();
    // Day 1 of d's month: the 17th gives d - 16.
    const std::uint32_t first = d.value - (ymd.day - 1u);
    const std::uint32_t len = month_length(ymd.year, ymd.month);
    for (std::uint32_t x = first; x < first + len; ++x)
        if (is_business_day(rules, weekend, Date{x})) return Date{x};
    return std::nullopt;
}

std::optional<Date> last_business_day_of_month(std::span<const Rule> rules, Weekend weekend, Date d) {
    const YearMonthDay ymd = d.to_ymd();
    const std::uint32_t first = d.value - (ymd.day - 1u);
    // Starts one past the month's last day; the post-decrement makes the last day the first one
    // tested.
    for (std::uint32_t x = first + month_length(ymd.year, ymd.month); x-- > first;)
        if (is_business_day(rules, weekend, Date{x})) return Date{x};
    return std::nullopt;
}

Expected<Date> adjust(std::span<const Rule> rules, Weekend weekend, Date d, BusinessDayConvention c) {
    if (c == BusinessDayConvention::Unadjusted || is_business_day(rules, weekend, d)) return d;
    const auto same_month = [&](Date x) {
        const auto a = d.to_ymd(), b = x.to_ymd();
        return a.year == b.year && a.month == b.month;
    };
    switch (c) {
    case BusinessDayConvention::Following:
        if (const auto n = next_business_day(rules, weekend, d)) return *n;
        return fail(TimeError::DateOutOfRange);
    // The next business day if it stays in d's month, else the previous one; ModifiedPreceding
    // mirrors this.
    case BusinessDayConvention::ModifiedFollowing: {
        const auto n = next_business_day(rules, weekend, d);
        if (!n) return fail(TimeError::DateOutOfRange);
        if (same_month(*n)) return *n;
        if (const auto p = prev_business_day(rules, weekend, d)) return *p;
        return fail(TimeError::DateOutOfRange);
    }
    case BusinessDayConvention::Preceding:
        if (const auto p = prev_business_day(rules, weekend, d)) return *p;
        return fail(TimeError::DateOutOfRange);
    case BusinessDayConvention::ModifiedPreceding: {
        const auto p = prev_business_day(rules, weekend, d);
        if (!p) return fail(TimeError::DateOutOfRange);
        if (same_month(*p)) return *p;
        if (const auto n = next_business_day(rules, weekend, d)) return *n;
        return fail(TimeError::DateOutOfRange);
    }
    default:
        return d;
    }
}

Expected<Date> advance(std::span<const Rule> rules, Weekend weekend, Date d, PeriodUnit unit, std::int32_t count,
                       BusinessDayConvention c, bool end_of_month) {
    const auto stepped = d.step(unit, count, end_of_month);
    // A failed step passes its error through without adjusting.
    if (!stepped) return stepped;
    return adjust(rules, weekend, *stepped, c);
}

}  // namespace quelt::reference

/*
 * Answers a built Calendar's questions by searching the bit sets of its DayTable, which it holds
 * through a shared pointer and never alters. A compile-time set of month-start bits lets the
 * modified conventions check whether a roll stayed in the month without splitting any date.
 * CalendarBuilder holds the name, rules and weekend, and keeps a table shared from a calendar only
 * until its rules or weekend change. build() reuses that table or computes a new one.
 */
#include "calendar.hpp"

#include <algorithm>
#include <utility>

namespace quelt {

namespace {

// Bit d set when day d is the first of its month: whether two days share a
// month is then a scan of the (usually one) word between them, where
// splitting a day into its month is a chain of table reads.
constexpr DayBits make_month_start_bits() {
    DayBits b;
    for (std::uint32_t y = kFirstYear; y <= kLastYear; ++y)
        for (std::uint32_t m = 1; m <= 12; ++m) b.set(Date::from_ymd(y, m, 1).value);
    return b;
}
// A constexpr variable, so the set is filled during compilation, with one bit per month from
// kFirstYear to kLastYear.
constexpr DayBits month_starts = make_month_start_bits();

// a < b: true when no month starts in (a, b].
inline bool same_month(std::uint32_t a, std::uint32_t b) { return month_starts.find_first(a + 1, b + 1) > b; }

std::vector<Date> collect(const DayBits& bits, Date start, Date end) {
    std::vector<Date> out;
    // An end past the span is clamped to kDayCount, so a far end cannot index beyond the bit set.
    const std::uint32_t to = end.value < kDayCount ? end.value : kDayCount;
    if (start.value >= to) return out;
    // Sized by one popcount pass, then written in place: no capacity check per day.
    out.resize(bits.count_in(start.value, to));
    // Writing through a raw pointer relies on count_in and for_each_in visiting exactly the same
    // days.
    Date* next = out.data();
    bits.for_each_in(start.value, to, [&](Date d) { *next++ = d; });
    return out;
}

}  // namespace

std::optional<Date> Calendar::next_business_day(Date d) const {
    // The search covers only days after d, up to the end of the span; after the last business day
    // it finds none.
    return table_->business_days().first_in(d.value + 1, kDayCount);
}

std::optional<Date> Calendar::prev_business_day(Date d) const {
    // Only days before d are searched, so for day 0 the range is empty.
    return table_->business_days().last_in(0, d.value);
}

std::optional<Date> Calendar::first_business_day_of_month(Date d) const {
    // month_span gives d's month as [first, end), so the answer does not depend on d's day.
    const DaySpan m = d.month_span();
    return table_->business_days().first_in(m.first, m.end);
}

std::optional<Date> Calendar::last_business_day_of_month(Date d) const {
    const DaySpan m = d.month_span();
    return table_->business_days().last_in(m.first, m.end);
}

Expected<Date> Calendar::adjust(Date d, BusinessDayConvention c) const {
    const DayBits& bus = table_->business_days();
    // Unadjusted, or a day that is already a business day, returns d unchanged for every
    // convention.
    if (c == BusinessDayConvention::Unadjusted || bus.test(d.value)) return d;
    // Plain day numbers, kDayCount (after) or d (before) meaning none found.
    const auto after = [&] { return bus.find_first(d.value + 1, kDayCount); };
    const auto before = [&] { return bus.find_last(0, d.value); };
    switch (c) {
    case BusinessDayConvention::Following:
        if (const std::uint32_t n = after(); n < kDayCount) return Date{n};
        return fail(TimeError::DateOutOfRange);
    case BusinessDayConvention::ModifiedFollowing: {
        const std::uint32_t n = after();
        if (n >= kDayCount) return fail(TimeError::DateOutOfRange);
        // Example: a holiday on the 31st whose next business day is the 1st of the next month
        // fails this test. The roll then goes back to the last business day before the 31st.
        if (same_month(d.value, n)) return Date{n};
        // When no business day exists before d either, the call fails even though a later one was
        // found.
        if (const std::uint32_t p = before(); p < d.value) return Date{p};
        return fail(TimeError::DateOutOfRange);
    }
    case BusinessDayConvention::Preceding:
        if (const std::uint32_t p = before(); p < d.value) return Date{p};
        return fail(TimeError::DateOutOfRange);
    case BusinessDayConvention::ModifiedPreceding: {
        const std::uint32_t p = before();
        if (p >= d.value) return fail(TimeError::DateOutOfRange);
        // This mirrors ModifiedFollowing: a preceding day in the previous month gives way to the
        // following day.
        if (same_month(p, d.value)) return Date{p};
        if (const std::uint32_t n = after(); n < kDayCount) return Date{n};
        return fail(TimeError::DateOutOfRange);
    }
    // Any other convention value leaves d as it is.
    default:
        return d;
    }
}

Expected<Date> Calendar::advance(Date d, PeriodUnit unit, std::int32_t count, BusinessDayConvention c,
                                 bool end_of_month) const {
    // A failed step is returned as is, without adjusting.
    const auto stepped = d.step(unit, count, end_of_month);
    if (!stepped) return stepped;
    return adjust(*stepped, c);
}

Expected<Date> Calendar::advance(Date d, const YearMonthDay& split, PeriodUnit unit, std::int32_t count,
                                 BusinessDayConvention c, bool end_of_month) const {
    // The caller's split lets a month or year step skip splitting d again.
    const auto stepped = d.step(unit, count, end_of_month, split);
    if (!stepped) return stepped;
    return adjust(*stepped, c);
}

std::vector<Date> Calendar::holidays(Date start, Date end) const {
    return collect(table_->holidays(), start, end);
}

std::span<const HolidayEntry> Calendar::holiday_entries(Date start, Date end) const {
    const std::uint32_t to = end.value < kDayCount ? end.value : kDayCount;
    if (start.value >= to) return {};
    // lower_bound requires the list to be sorted ascending by day; the second search starts at
    // first because to > start.
    const auto list = table_->holiday_list();
    const auto below = [](const HolidayEntry& h, std::uint32_t v) { return h.day.value < v; };
    const auto first = std::lower_bound(list.begin(), list.end(), start.value, below);
    const auto last = std::lower_bound(first, list.end(), to, below);
    return {first, last};
}

std::vector<Date> Calendar::business_days(Date start, Date end) const {
    return collect(table_->business_days(), start, end);
}

CalendarBuilder Calendar::to_builder() const {
    CalendarBuilder b(name_, weekend_);
    b.rules_ = rules_;
    // The copy shares this calendar's table, so building it without edits computes nothing.
    b.table_ = table_;
    return b;
}

CalendarBuilder& CalendarBuilder::with_name(std::string name) {
    name_ = std::move(name);
    return *this;
}

CalendarBuilder& CalendarBuilder::with_weekend(Weekend weekend) {
    // Passing the same weekend keeps the shared table.
    if (weekend != weekend_) table_.reset();
    weekend_ = weekend;
    return *this;
}

CalendarBuilder& CalendarBuilder::with_rule(const Rule& rule) {
    rules_.push_back(rule);
    // Any appended rule drops the table, even a duplicate one.
    table_.reset();
    return *this;
}

void CalendarBuilder::append_rules(std::span<const Rule> rules, Weekend weekend, const std::string& name) {
    name_.reserve(name_.size() + 3 + name.size());
    name_ += " + ";
    name_ += name;
    // The table survives only when nothing is added: no rules and no new weekend bits.
    const Weekend joined = weekend_ | weekend;
    if (!rules.empty() || joined != weekend_) table_.reset();
    weekend_ = joined;
    rules_.insert(rules_.end(), rules.begin(), rules.end());
}

CalendarBuilder& CalendarBuilder::union_with(const CalendarBuilder& other) {
    if (&other == this) {
        const CalendarBuilder copy = other;  // the appends below would read what they write
        append_rules(copy.rules_, copy.weekend_, copy.name_);
        return *this;
    }
    append_rules(other.rules_, other.weekend_, other.name_);
    return *this;
}

CalendarBuilder& CalendarBuilder::union_with(const Calendar& other) {
    append_rules(other.rules_, other.weekend_, other.name_);
    return *this;
}

Calendar CalendarBuilder::build() const& {
    // An lvalue build copies the shared pointer, so the builder and the new calendar share one
    // table.
    auto table = table_ ? table_ : DayTable::build(rules_, weekend_);
    return Calendar(name_, rules_, weekend_, std::move(table));
}

Calendar CalendarBuilder::build() && {
    // The rvalue overload moves the name, rules and table out, so the builder must not be used
    // afterwards.
    auto table = table_ ? std::move(table_) : DayTable::build(rules_, weekend_);
    return Calendar(std::move(name_), std::move(rules_), weekend_, std::move(table));
}

}  // namespace quelt

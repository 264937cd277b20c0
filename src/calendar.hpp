// Business-day calendars: a name, an ordered list of holiday rules and a
// weekend.
//
// CalendarBuilder is the editable form (a replayed recipe edits one step by
// step); build() freezes it into a Calendar, an immutable value that answers
// every question from a DayTable computed at that moment.  A Calendar touches
// nothing but its own memory and the process-wide built-in tables, so its
// questions may run on any thread, with or without the interpreter attached.
//
// Typical use:
//   Calendar c = CalendarBuilder("Acme", Weekend(weekdays), rules).build();
//   Calendar u = us.to_builder().union_with(france).build();  // "US settlement + France settlement"
//   Expected<Date> d = c.adjust(day, BusinessDayConvention::ModifiedFollowing);
// A recipe replays into one builder: a built-in origin through
// find_builtin_calendar(path)->calendar().to_builder() (which keeps sharing
// the process-wide table while nothing but the name changes), a custom origin
// through the constructors, then with_name / with_weekend / with_rule /
// union_with(part builder) per step, and a single build() at the end.  Union
// parts are plain builders, so no table is computed for them; nested unions
// go through UnionReplay (union_replay.hpp), which gives the same builder
// without copying a part once per level.
//
// The decision rule itself is written out, day by day, in
// tests/reference/calendar_reference.hpp; the table reproduces it for every
// day.
#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "date.hpp"
#include "day_table.hpp"
#include "enums.hpp"
#include "period.hpp"
#include "rule.hpp"
#include "time_error.hpp"
#include "weekend.hpp"

namespace quelt {

class CalendarBuilder;

class Calendar {
public:
    const std::string& name() const { return name_; }
    std::span<const Rule> rules() const { return rules_; }
    Weekend weekend() const { return weekend_; }

    // Every Date argument lies in 0..109207.
    bool is_weekend(Date d) const { return weekend_.contains(d.weekday()); }
    // A natural date, a Custom predicate's day, or a substitute day granted
    // for a weekend holiday; a weekend day may be a holiday too.
    bool is_holiday(Date d) const { return table_->holidays().test(d.value); }
    bool is_business_day(Date d) const { return table_->business_days().test(d.value); }

    // The first business day after d / the last before d, within the span.
    std::optional<Date> next_business_day(Date d) const;
    std::optional<Date> prev_business_day(Date d) const;
    // The first / last business day of d's month, if the month has one.
    std::optional<Date> first_business_day_of_month(Date d) const;
    std::optional<Date> last_business_day_of_month(Date d) const;

    // Rolls d onto a business day; a business day stays.  Kind 5 when the
    // search runs off 1901-01-01..2199-12-31.
    Expected<Date> adjust(Date d, BusinessDayConvention c) const;
    // Date::step by count units (kind 5 if it leaves the span), then adjust.
    Expected<Date> advance(Date d, PeriodUnit unit, std::int32_t count, BusinessDayConvention c,
                           bool end_of_month) const;
    // The same for a day its caller has already split: `split` must be d.to_ymd().
    Expected<Date> advance(Date d, const YearMonthDay& split, PeriodUnit unit, std::int32_t count,
                           BusinessDayConvention c, bool end_of_month) const;

    // The holidays / business days in [start, end), ascending; empty when
    // start >= end.  Reads only this calendar; one allocation at most.
    std::vector<Date> holidays(Date start, Date end) const;
    std::vector<Date> business_days(Date start, Date end) const;
    // The holidays in [start, end) as a slice of the day table's list: the
    // same days as holidays(start, end), no allocation, valid while this
    // calendar (or another sharing its table) lives.
    std::span<const HolidayEntry> holiday_entries(Date start, Date end) const;

    // An editable copy: name, rules in order, weekend.  It keeps sharing this
    // calendar's day table until its rules or weekend change.
    CalendarBuilder to_builder() const;

    const DayTable& day_table() const { return *table_; }

private:
    friend class CalendarBuilder;
    Calendar(std::string name, std::vector<Rule> rules, Weekend weekend, std::shared_ptr<const DayTable> table)
        : name_(std::move(name)), rules_(std::move(rules)), weekend_(weekend), table_(std::move(table)) {
        assert(table_ != nullptr);
    }

    std::string name_;
    std::vector<Rule> rules_;
    Weekend weekend_;
    std::shared_ptr<const DayTable> table_;  // never null
};

class CalendarBuilder {
public:
    // A calendar with a name and a weekend and no rules yet.
    CalendarBuilder(std::string name, Weekend weekend) : name_(std::move(name)), weekend_(weekend) {}
    // ... and these rules, in order.
    CalendarBuilder(std::string name, Weekend weekend, std::span<const Rule> rules)
        : name_(std::move(name)), rules_(rules.begin(), rules.end()), weekend_(weekend) {}

    // Replaces the name; rules, weekend and any shared table stay.
    CalendarBuilder& with_name(std::string name);
    // Replaces the whole weekend (old bits are not kept).
    CalendarBuilder& with_weekend(Weekend weekend);
    // Appends one rule after the existing ones; duplicates are kept.
    CalendarBuilder& with_rule(const Rule& rule);
    // The union with another calendar: name "<this> + <other>", weekends
    // OR-ed, the other's rules appended after this one's, nothing merged.
    // Substitute days are then decided over the joined list.
    CalendarBuilder& union_with(const CalendarBuilder& other);
    CalendarBuilder& union_with(const Calendar& other);

    const std::string& name() const { return name_; }
    std::span<const Rule> rules() const { return rules_; }
    Weekend weekend() const { return weekend_; }

    // Freezes a copy / the builder itself into a Calendar, computing its day
    // table unless one is still shared from the calendar this came from.
    Calendar build() const&;
    Calendar build() &&;

private:
    friend class Calendar;
    friend class UnionReplay;  // union_replay.hpp: unites its buffered parts without a builder of their own
    void append_rules(std::span<const Rule> rules, Weekend weekend, const std::string& name);

    std::string name_;
    std::vector<Rule> rules_;
    Weekend weekend_;
    std::shared_ptr<const DayTable> table_;  // set only while it matches rules_ and weekend_
};

}  // namespace quelt

// Coupon schedules: ascending adjusted dates plus the notional dates a stub
// accrues against.  A value is made by generation, from a caller's list, or by
// cutting another value, and never changes afterwards.
//
//   Schedule::generate(params, calendar)  terms + calendar -> schedule
//   Schedule::from_dates(dates)           a list taken as given
//   s.after(d), s.until(d)                cuts (never fail)
//   s.cut(cuts)                           many cuts at once, the same value
//   s.lower_bound/next_date/previous_date searches, O(log n)
//   s.period(i), s.reference_period(i)    the accrual windows, i < period_count()
//   s == t, s.hash()                      value equality and its hash
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "date.hpp"
#include "enums.hpp"
#include "generation.hpp"
#include "period.hpp"
#include "siphash.hpp"
#include "time_error.hpp"

namespace quelt {

class Calendar;  // calendar.hpp; generation only reads it through Calendar::adjust

// The terms of a generated schedule, defaults already applied by the caller
// (the Python layer uses ModifiedFollowing, Unadjusted and Backward).
struct ScheduleParams {
    std::optional<Date> first_date;         // end of an explicit front stub
    std::optional<Date> next_to_last_date;  // start of an explicit back stub
    Period tenor;                           // the regular period, not normalised
    Date effective;                         // first unadjusted date
    Date termination;                       // last unadjusted date
    bool end_of_month = false;              // month-end snapping of Date::step
    DateGenerationRule rule = DateGenerationRule::Backward;
    BusinessDayConvention convention = BusinessDayConvention::ModifiedFollowing;  // all but the last date
    BusinessDayConvention termination_convention = BusinessDayConvention::Unadjusted;
};

// Which way the unadjusted walk runs: Forward from the effective date towards
// the termination, Backward from the termination towards the effective date.
enum class WalkDirection : std::uint8_t { Forward, Backward };

// The terms of one unadjusted walk, in the walk's own order: it starts at
// `start`, then `first_anchor` if given; steps from that anchor (or `start`)
// by whole multiples of the tenor while the date stays short of `last_anchor`
// (or `end`); then appends `last_anchor` and `end`.
struct WalkTerms {
    Date start;
    Date end;
    std::optional<Date> first_anchor = std::nullopt;
    std::optional<Date> last_anchor = std::nullopt;
    Period tenor;
    bool end_of_month = false;  // month-end snapping of Date::step
    WalkDirection direction = WalkDirection::Forward;
};

// The walk's output: ascending unadjusted dates and the schedule's references.
struct UnadjustedDates {
    std::vector<Date> dates;
    std::optional<Date> front_reference;
    std::optional<Date> back_reference;
};

using DatePair = std::pair<Date, Date>;

// One cut: keep the dates on or after (After) or on or before (Until) the cutoff.
struct ScheduleCut {
    enum class Kind : std::uint32_t { After = 0, Until = 1 };
    Kind kind;
    Date cutoff;
};

class Schedule {
public:
    // An empty schedule: no dates, no references, no generation.
    Schedule() = default;

    // Generates and adjusts.  Kinds, first failure deciding: 13 effective not
    // before termination; 14 zero tenor under Forward/Backward; 15 a stub date
    // not strictly inside (effective, termination) or the two not in order;
    // 5 a step or an adjustment leaving the date range; 16 adjusted dates not
    // strictly ascending; 10 a reference date not strictly inside its period.
    static Expected<Schedule> generate(const ScheduleParams& params, const Calendar& calendar);

    // The unadjusted walk, each date stepped from the anchor by a multiple of
    // the tenor.  The result is already in ascending order with the
    // references in schedule terms (front and back).  Kind 5 when a step or a
    // multiple leaves the range, kind 14 for a zero tenor (that walk would
    // never end).
    static Expected<UnadjustedDates> generate_unadjusted(const WalkTerms& walk);

    // Takes the dates over.  Kind 16 unless strictly ascending; then kind 10
    // for a front reference without two dates or not before dates[1], or a
    // back reference without two dates or not after dates[n-2].
    static Expected<Schedule> validate(std::vector<Date> dates, std::optional<Date> front_reference,
                                       std::optional<Date> back_reference, std::optional<Generation> generation);

    // A list taken as given: kind 16 unless strictly ascending (zero or one
    // date passes); no references, no generation, nothing adjusted.
    static Expected<Schedule> from_dates(std::vector<Date> dates);

    std::span<const Date> dates() const { return dates_; }
    std::size_t size() const { return dates_.size(); }
    bool empty() const { return dates_.empty(); }
    Date operator[](std::size_t i) const {
        assert(i < dates_.size());
        return dates_[i];
    }
    // Notional start of the first period / end of the last, when a stub has one.
    std::optional<Date> front_reference() const { return front_reference_; }
    std::optional<Date> back_reference() const { return back_reference_; }
    // None under the Zero rule and for a list of dates; cuts keep it.
    const std::optional<Generation>& generation() const { return generation_; }

    // Smallest date on or after `day`.
    std::optional<Date> lower_bound(Date day) const { return at(count_before(day)); }
    // Smallest date strictly after `day`.
    std::optional<Date> next_date(Date day) const { return at(count_not_after(day)); }
    // Largest date strictly before `day`.
    std::optional<Date> previous_date(Date day) const {
        const std::size_t c = count_before(day);
        return c == 0 ? std::nullopt : at(c - 1);
    }

    // The dates on or after `cutoff`; the front reference survives only when
    // nothing was cut.  No validation: a surviving flag may outlive its dates.
    Schedule after(Date cutoff) const;
    // The dates on or before `cutoff`; the back reference survives only when
    // nothing was cut.
    Schedule until(Date cutoff) const;
    // The value that after/until give applied one at a time in order, in
    // one pass: O(k log n) for k cuts, then one copy of the dates kept.
    Schedule cut(std::span<const ScheduleCut> cuts) const;

    // Windows (dates[i], dates[i+1]); n - 1 of them, none below two dates.
    std::size_t period_count() const { return dates_.size() < 2 ? 0 : dates_.size() - 1; }
    DatePair period(std::size_t i) const {
        assert(i < period_count());
        return {dates_[i], dates_[i + 1]};
    }
    // The same window with the first start replaced by the front reference
    // and the last end by the back reference, where set (both for one period).
    DatePair reference_period(std::size_t i) const {
        assert(i < period_count());
        const Date start = (i == 0 && front_reference_) ? *front_reference_ : dates_[i];
        const Date end = (i + 2 == dates_.size() && back_reference_) ? *back_reference_ : dates_[i + 1];
        return {start, end};
    }

    // Dates, both references and the generation; equal values also hash alike.
    friend bool operator==(const Schedule&, const Schedule&) = default;

    // Identifying bytes of the hash: the date count as 8 bytes, then each day
    // number as 4.  References and generation stay out.
    void hash_dates_into(SipHasher13& h) const {
        h.write_u64(dates_.size());
        for (const Date d : dates_) h.write_le<std::uint32_t>(d.value);
    }
    std::int64_t hash() const {
        SipHasher13 h;
        hash_dates_into(h);
        return h.finish_py();
    }

    // Number of dates strictly before `day` / on or before it.
    std::size_t count_before(Date day) const { return partition(day.value, false); }
    std::size_t count_not_after(Date day) const { return partition(day.value, true); }

private:
    Schedule(std::vector<Date> dates, std::optional<Date> front, std::optional<Date> back,
             std::optional<Generation> generation)
        : dates_(std::move(dates)),
          front_reference_(front),
          back_reference_(back),
          generation_(generation) {
        assert(std::ranges::adjacent_find(dates_, std::ranges::greater_equal{}) == dates_.end());
    }

    std::optional<Date> at(std::size_t i) const {
        if (i >= dates_.size()) return std::nullopt;
        return dates_[i];
    }

    // The partition point of "date < day" (or "<=" when `inclusive`):
    // a branch-free halving.
    std::size_t partition(std::uint32_t day, bool inclusive) const {
        std::size_t len = dates_.size();
        if (len == 0) return 0;
        assert(day <= kMaxDay);
        const std::uint32_t key = day + (inclusive ? 1u : 0u);  // no wrap
        const Date* base = dates_.data();
        while (len > 1) {
            const std::size_t half = len / 2;
            base = (base[half - 1].value < key) ? base + half : base;
            len -= half;
        }
        return static_cast<std::size_t>(base - dates_.data()) + (base->value < key ? 1 : 0);
    }

    std::vector<Date> dates_;
    std::optional<Date> front_reference_;
    std::optional<Date> back_reference_;
    std::optional<Generation> generation_;
};

}  // namespace quelt

#include "schedule.hpp"

#include <algorithm>

namespace quelt {

namespace {

// A capacity that holds the whole walk in one allocation: an upper bound on
// the grid dates between two days, plus the anchors and both ends.
std::size_t walk_capacity(PeriodUnit unit, std::int32_t count, Date a, Date b) {
    const std::uint32_t span = a < b ? b.value - a.value : a.value - b.value;
    const std::uint64_t c = count < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(std::int64_t{count})
                                      : static_cast<std::uint64_t>(count);
    std::uint64_t per;  // fewest days one tenor can span
    switch (unit) {
    case PeriodUnit::Days: per = c; break;
    case PeriodUnit::Weeks: per = 7 * c; break;
    case PeriodUnit::Months: per = 28 * c; break;
    default: per = 365 * c; break;
    }
    if (per == 0) per = 1;
    return static_cast<std::size_t>(span / per + 5);
}

}  // namespace

Expected<UnadjustedDates> Schedule::generate_unadjusted(const WalkTerms& walk) {
    const auto [start, end, first_anchor, last_anchor, tenor, end_of_month, direction] = walk;
    const PeriodUnit unit = tenor.unit;
    const std::int32_t count = tenor.length;
    const bool backward = direction == WalkDirection::Backward;
    if (count == 0) return fail(TimeError::ZeroTenor);
    const std::int32_t s = backward ? -1 : 1;
    const Date anchor = first_anchor.value_or(start);
    const Date limit = last_anchor.value_or(end);
    const auto inside = [&](Date d) { return backward ? d > limit : d < limit; };

    // A negative tenor steps every date further away from the limit, in
    // either direction, so the walk can only end by leaving the range: say so
    // without walking it.
    if (count < 0 && inside(anchor)) return fail(TimeError::DateOutOfRange);

    UnadjustedDates out;
    out.dates.reserve(walk_capacity(unit, count, start, end));
    out.dates.push_back(start);
    if (first_anchor) out.dates.push_back(*first_anchor);

    Date stopped{};  // the stepped date that ended the walk
    for (std::int32_t n = 1;; ++n) {
        std::int32_t k;
        if (__builtin_mul_overflow(n, count, &k) || __builtin_mul_overflow(k, s, &k)) {
            return fail(TimeError::DateOutOfRange);
        }
        auto d = anchor.step(unit, k, end_of_month);
        if (!d) return fail(d.error());
        if (!inside(*d)) {
            stopped = *d;
            break;
        }
        out.dates.push_back(*d);
    }
    if (last_anchor) out.dates.push_back(*last_anchor);
    out.dates.push_back(end);

    std::optional<Date> walk_first, walk_last;
    if (first_anchor) {
        std::int32_t k;
        if (__builtin_mul_overflow(count, -s, &k)) return fail(TimeError::DateOutOfRange);
        auto r = first_anchor->step(unit, k, end_of_month);
        if (!r) return fail(r.error());
        walk_first = *r;
    }
    if (last_anchor) {
        std::int32_t k;
        if (__builtin_mul_overflow(count, s, &k)) return fail(TimeError::DateOutOfRange);
        auto r = last_anchor->step(unit, k, end_of_month);
        if (!r) return fail(r.error());
        walk_last = *r;
    } else if (stopped != end) {
        walk_last = stopped;
    }

    if (backward) {
        std::reverse(out.dates.begin(), out.dates.end());
        out.front_reference = walk_last;
        out.back_reference = walk_first;
    } else {
        out.front_reference = walk_first;
        out.back_reference = walk_last;
    }
    return out;
}

Expected<Schedule> Schedule::validate(std::vector<Date> dates, std::optional<Date> front_reference,
                                      std::optional<Date> back_reference, std::optional<Generation> generation) {
    for (std::size_t i = 1; i < dates.size(); ++i) {
        if (!(dates[i - 1] < dates[i])) return fail(TimeError::NotStrictlyMonotonic);
    }
    const std::size_t n = dates.size();
    if (front_reference && (n < 2 || !(*front_reference < dates[1]))) {
        return fail(TimeError::InvalidReferencePeriod);
    }
    if (back_reference && (n < 2 || !(dates[n - 2] < *back_reference))) {
        return fail(TimeError::InvalidReferencePeriod);
    }
    return Schedule(std::move(dates), front_reference, back_reference, generation);
}

Expected<Schedule> Schedule::from_dates(std::vector<Date> dates) {
    return validate(std::move(dates), std::nullopt, std::nullopt, std::nullopt);
}

Schedule Schedule::after(Date cutoff) const {
    const std::size_t c = count_before(cutoff);
    std::vector<Date> kept(dates_.begin() + static_cast<std::ptrdiff_t>(c), dates_.end());
    return Schedule(std::move(kept), c == 0 ? front_reference_ : std::nullopt, back_reference_, generation_);
}

Schedule Schedule::until(Date cutoff) const {
    const std::size_t c = count_not_after(cutoff);
    std::vector<Date> kept(dates_.begin(), dates_.begin() + static_cast<std::ptrdiff_t>(c));
    return Schedule(std::move(kept), front_reference_, c == dates_.size() ? back_reference_ : std::nullopt,
                    generation_);
}

Schedule Schedule::cut(std::span<const ScheduleCut> cuts) const {
    // The dates kept so far are always dates_[lo, hi): a cut only ever drops
    // a prefix or a suffix of them, and a reference survives only while no
    // cut has dropped a date at its end.
    std::size_t lo = 0, hi = dates_.size();
    for (const ScheduleCut& c : cuts) {
        if (c.kind == ScheduleCut::Kind::After) {
            lo = std::clamp(count_before(c.cutoff), lo, hi);
        } else {
            hi = std::clamp(count_not_after(c.cutoff), lo, hi);
        }
    }
    std::vector<Date> kept(dates_.begin() + static_cast<std::ptrdiff_t>(lo),
                           dates_.begin() + static_cast<std::ptrdiff_t>(hi));
    return Schedule(std::move(kept), lo == 0 ? front_reference_ : std::nullopt,
                    hi == dates_.size() ? back_reference_ : std::nullopt, generation_);
}

}  // namespace quelt

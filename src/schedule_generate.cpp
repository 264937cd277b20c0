/*
 * Turns schedule terms into an adjusted Schedule. check_terms refuses bad terms before any date is
 * made, and generate then picks the unadjusted walk for the rule. It adjusts both references and
 * every date through the calendar, and hands the result to validate, which checks order and
 * references. A Backward walk runs from termination towards effective, so the two stub dates swap
 * anchor roles. The Zero rule makes a single period and records no generation.
 */
#include <utility>

#include "calendar.hpp"
#include "schedule.hpp"

namespace quelt {

namespace {

// Checks that decide the kind before any date is made.
Expected<void> check_terms(const ScheduleParams& p) {
    // The order of these checks decides which kind wins: effective equal to termination gives 13
    // even when the tenor is also zero.
    if (!(p.effective < p.termination)) return fail(TimeError::EffectiveNotBeforeTermination);
    // Only Forward and Backward step by the tenor, so a zero tenor passes under Zero.
    if (p.rule != DateGenerationRule::Zero && p.tenor.length == 0) return fail(TimeError::ZeroTenor);
    const auto inside = [&](Date d) { return p.effective < d && d < p.termination; };
    if (p.first_date && !inside(*p.first_date)) return fail(TimeError::StubDateOutOfRange);
    if (p.next_to_last_date && !inside(*p.next_to_last_date)) return fail(TimeError::StubDateOutOfRange);
    // With both stubs given, they must be strictly ordered; equal dates fail with 15.
    if (p.first_date && p.next_to_last_date && !(*p.first_date < *p.next_to_last_date)) {
        return fail(TimeError::StubDateOutOfRange);
    }
    return {};
}

}  // namespace

Expected<Schedule> Schedule::generate(const ScheduleParams& p, const Calendar& calendar) {
    if (auto ok = check_terms(p); !ok) return fail(ok.error());

    Expected<UnadjustedDates> walk;
    std::optional<Generation> generation;
    switch (p.rule) {
    case DateGenerationRule::Forward:
        walk = generate_unadjusted({.start = p.effective,
                                    .end = p.termination,
                                    .first_anchor = p.first_date,
                                    .last_anchor = p.next_to_last_date,
                                    .tenor = p.tenor,
                                    .end_of_month = p.end_of_month,
                                    .direction = WalkDirection::Forward});
        generation = Generation{p.tenor, p.end_of_month};
        break;
    case DateGenerationRule::Backward:
        // The walk starts at termination, so next_to_last_date is the anchor nearest its start and
        // first_date the one nearest its end. generate_unadjusted reverses the output back to
        // ascending order with front and back references.
        walk = generate_unadjusted({.start = p.termination,
                                    .end = p.effective,
                                    .first_anchor = p.next_to_last_date,
                                    .last_anchor = p.first_date,
                                    .tenor = p.tenor,
                                    .end_of_month = p.end_of_month,
                                    .direction = WalkDirection::Backward});
        generation = Generation{p.tenor, p.end_of_month};
        break;
    // generation stays empty here, which is how a Zero schedule reports none.
    default:  // Zero: one period; tenor, snapping and stub dates play no part
        walk = UnadjustedDates{{p.effective, p.termination}, std::nullopt, std::nullopt};
        break;
    }
    // A walk failure (kind 5 or 14) returns before the calendar is consulted.
    if (!walk) return fail(walk.error());

    // References first, then every date in ascending order; the last date
    // alone takes the termination convention.  Adjusting in place keeps the
    // walk's vector as the result's.
    if (walk->front_reference) {
        auto r = calendar.adjust(*walk->front_reference, p.convention);
        if (!r) return fail(r.error());
        walk->front_reference = *r;
    }
    if (walk->back_reference) {
        // The back reference ends the last period, so it takes the termination convention, like
        // the last date.
        auto r = calendar.adjust(*walk->back_reference, p.termination_convention);
        if (!r) return fail(r.error());
        walk->back_reference = *r;
    }
    std::vector<Date>& dates = walk->dates;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // With three dates, indices 0 and 1 take p.convention and index 2 takes
        // termination_convention.
        auto r = calendar.adjust(dates[i], i + 1 == dates.size() ? p.termination_convention : p.convention);
        if (!r) return fail(r.error());
        dates[i] = *r;
    }
    // Adjustment can roll two dates onto the same business day, or move a reference out of its
    // period; validate refuses these with kind 16 or 10.
    return validate(std::move(dates), walk->front_reference, walk->back_reference, generation);
}

}  // namespace quelt

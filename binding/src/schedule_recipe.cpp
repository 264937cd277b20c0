/*
 * Builds the payload a Python Schedule holds: the engine value plus the recipe that made it.
 * schedule_from_args applies the defaults and generates on the calendar, and schedule_from_dates
 * bounds and validates a given date list. derive and derive_all add cuts to the recipe while
 * cutting the value, so replaying the recipe reaches the same value.
 */
#include "schedule_recipe.hpp"

#include <string>
#include <utility>

namespace quelt::py {

namespace {

// Any kind other than After is taken as Until.
Schedule cut(const Schedule& s, ScheduleOp op) {
    return op.kind == ScheduleOp::Kind::After ? s.after(op.cutoff) : s.until(op.cutoff);
}

}  // namespace

Result<SchedulePayload> schedule_from_args(const ScheduleTerms& t, std::shared_ptr<const CalendarPayload> calendar) {
    ScheduleArgs a;
    a.calendar = std::move(calendar);
    a.first_date = t.first_date;
    a.next_to_last_date = t.next_to_last_date;
    a.tenor = t.tenor;
    a.effective = t.effective;
    a.termination = t.termination;
    a.end_of_month = t.end_of_month;
    // The defaults are stored as concrete values in the recipe, so a pickle writes their names
    // instead of None.
    a.rule = t.rule.value_or(DateGenerationRule::Backward);
    a.convention = t.convention.value_or(BusinessDayConvention::ModifiedFollowing);
    a.termination_convention = t.termination_convention.value_or(BusinessDayConvention::Unadjusted);

    // Generation reads `a` and its calendar before `a` is moved into the recipe; swapping these
    // two steps would generate from a moved-from value.
    QUELT_TRY(value, lift(Schedule::generate(a, a.calendar->built)));
    return SchedulePayload{ScheduleRecipe{std::move(a), {}}, std::move(*value)};
}

Result<SchedulePayload> schedule_from_dates(std::vector<Date> dates) {
    // The size limit is checked before the list is moved into shared storage or validated.
    if (dates.size() > kMaxScheduleDates) {
        return err(Error::quelt("schedule date lists may hold at most " + std::to_string(kMaxScheduleDates) +
                                " dates (one a day from " + std::to_string(kFirstYear) + " to " +
                                std::to_string(kLastYear) + ")"));
    }
    auto origin = std::make_shared<const std::vector<Date>>(std::move(dates));
    // The value is built from the shared list before `origin` is moved into the recipe.
    QUELT_TRY(value, lift(Schedule::from_dates(*origin)));
    return SchedulePayload{ScheduleRecipe{std::move(origin), {}}, std::move(*value)};
}

SchedulePayload derive(const SchedulePayload& parent, ScheduleOp op) {
    ScheduleRecipe recipe = parent.recipe;
    recipe.ops.push_back(op);
    return SchedulePayload{std::move(recipe), cut(parent.value, op)};
}

SchedulePayload derive_all(SchedulePayload&& base, std::vector<ScheduleOp> cuts) {
    // The value is cut with `cuts` before the same cuts are appended, oldest first, to the
    // recipe's ops.
    SchedulePayload out{std::move(base.recipe), base.value.cut(cuts)};
    out.recipe.ops.insert(out.recipe.ops.end(), cuts.begin(), cuts.end());
    return out;
}

}  // namespace quelt::py

// How a Python Schedule was made: an origin (the generation arguments with
// their defaults applied, or a list of dates taken as given) and the cuts
// applied since.  The recipe is what a schedule pickles as; the value is what
// every search, comparison and hash reads.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "calendar.hpp"
#include "calendar_recipe.hpp"
#include "date.hpp"
#include "enums.hpp"
#include "error.hpp"
#include "period.hpp"
#include "schedule.hpp"

namespace quelt::py {

// One cut of the recipe: After (kind 0) or Until (kind 1) a cutoff day.
using ScheduleOp = ScheduleCut;

// The ten generation arguments as kept: the engine's terms and the Calendar
// object's payload (shared_calendar_arg: a pointer into the object that
// holds a reference to it), so that a pickle writes the calendar out without
// replaying its recipe.  The calendar and the origin date list never change
// once made, so copies of a recipe share them.
struct ScheduleArgs : ScheduleParams {
    std::shared_ptr<const CalendarPayload> calendar;  // never null
};

using DateList = std::shared_ptr<const std::vector<Date>>;  // never null
using ScheduleOrigin = std::variant<ScheduleArgs, DateList>;

// The most dates a list taken as given can hold: it must be strictly
// ascending, so at most one date a day of the supported range.
inline constexpr std::size_t kMaxScheduleDates = kDayCount;

// How many items a reader of such a list takes: one past the most, which is
// enough to refuse a longer list, so its remaining items are left unread.
inline constexpr std::size_t kScheduleDateListReadLimit = kMaxScheduleDates + 1;

struct ScheduleRecipe {
    ScheduleOrigin origin;
    std::vector<ScheduleOp> ops;
};

// What a Schedule object holds: the recipe and the value it replays into.
struct SchedulePayload {
    ScheduleRecipe recipe;
    Schedule value;
};

// The constructor's arguments, before the defaults.
struct ScheduleTerms {
    Date effective;
    Date termination;
    Period tenor;
    std::optional<BusinessDayConvention> convention;
    std::optional<BusinessDayConvention> termination_convention;
    std::optional<DateGenerationRule> rule;
    bool end_of_month = false;
    std::optional<Date> first_date;
    std::optional<Date> next_to_last_date;
};

// Fills the defaults (ModifiedFollowing, Unadjusted, Backward) and generates
// on the calendar, which the schedule keeps.  Refusals are QueltError with the
// kind's message.
Result<SchedulePayload> schedule_from_args(const ScheduleTerms& terms,
                                           std::shared_ptr<const CalendarPayload> calendar);

// A list of dates taken as given: QueltError naming the limit for more than
// kMaxScheduleDates of them (a reader stops at kScheduleDateListReadLimit, so
// nothing more is known of a longer list), kind 16 unless strictly ascending.
Result<SchedulePayload> schedule_from_dates(std::vector<Date> dates);

// parent's recipe plus one cut.  Replay is deterministic, so the value is
// parent's value cut once more: no need to regenerate from the origin.
SchedulePayload derive(const SchedulePayload& parent, ScheduleOp op);

// base's recipe plus every cut of `cuts`, in order, with the value that
// deriving one cut at a time reaches, in time linear in the cuts.
SchedulePayload derive_all(SchedulePayload&& base, std::vector<ScheduleOp> cuts);

}  // namespace quelt::py

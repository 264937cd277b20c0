// The calendar's decisions computed from the rules alone, day by day: each
// holiday test looks at the examined day's neighbourhood (the HolidayWindow)
// and every search steps one day at a time.  Slow, and the definition that
// the precomputed DayTable must reproduce; tests and benchmarks compare the
// two, which is why it is built for them alone and not shipped in the engine.
// Every Date argument lies in 0..109207.
#pragma once

#include <optional>
#include <span>

#include "date.hpp"
#include "enums.hpp"
#include "rule.hpp"
#include "time_error.hpp"
#include "weekend.hpp"

namespace quelt::reference {

// A natural date of any rule, a Custom predicate, or a substitute day that
// the weekend holidays of Fixed rules with a shift earn.
bool is_holiday(std::span<const Rule> rules, Weekend weekend, Date d);
bool is_business_day(std::span<const Rule> rules, Weekend weekend, Date d);

std::optional<Date> next_business_day(std::span<const Rule> rules, Weekend weekend, Date d);
std::optional<Date> prev_business_day(std::span<const Rule> rules, Weekend weekend, Date d);
std::optional<Date> first_business_day_of_month(std::span<const Rule> rules, Weekend weekend, Date d);
std::optional<Date> last_business_day_of_month(std::span<const Rule> rules, Weekend weekend, Date d);

Expected<Date> adjust(std::span<const Rule> rules, Weekend weekend, Date d, BusinessDayConvention c);
Expected<Date> advance(std::span<const Rule> rules, Weekend weekend, Date d, PeriodUnit unit, std::int32_t count,
                       BusinessDayConvention c, bool end_of_month);

}  // namespace quelt::reference

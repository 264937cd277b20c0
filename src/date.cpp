#include "date.hpp"

#include <limits>

namespace quelt {

Expected<Date> Date::add_months(std::int32_t n) const {
    const auto ymd = to_ymd();
    // The month index counted from January 1901, in 64 bits so that no n can
    // wrap; the first of the target month and its length come from the table.
    const std::int64_t k = std::int64_t{ymd.year - kFirstYear} * 12 + (ymd.month - 1) + n;
    if (k < 0 || k >= detail::kMonthCount) return fail(TimeError::DateOutOfRange);
    const std::uint32_t first = detail::month_start_table[static_cast<std::size_t>(k)];
    const std::uint32_t len = detail::month_start_table[static_cast<std::size_t>(k) + 1] - first;
    return Date{first + (ymd.day < len ? ymd.day : len) - 1};
}

Expected<Date> Date::step(PeriodUnit unit, std::int32_t count, bool end_of_month) const {
    switch (unit) {
    case PeriodUnit::Days:
        return checked(std::int64_t{value} + count);
    case PeriodUnit::Weeks: {
        std::int32_t days;
        if (__builtin_mul_overflow(count, 7, &days)) return fail(TimeError::DateOutOfRange);
        return checked(std::int64_t{value} + days);
    }
    case PeriodUnit::Months:
    case PeriodUnit::Years: {
        std::int32_t months = count;
        if (unit == PeriodUnit::Years && __builtin_mul_overflow(count, 12, &months)) {
            return fail(TimeError::DateOutOfRange);
        }
        auto r = add_months(months);
        if (!r || !end_of_month || !is_month_end()) return r;
        const auto ymd = r->to_ymd();
        return Date{r->value + month_length(ymd.year, ymd.month) - ymd.day};
    }
    }
    return fail(TimeError::DateOutOfRange);
}

Expected<Date> Date::sub_period(Period p) const {
    if (p.length == std::numeric_limits<std::int32_t>::min()) return fail(TimeError::DateOutOfRange);
    return step(p.unit, -p.length, false);
}

}  // namespace quelt

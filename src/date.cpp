#include "date.hpp"

#include <limits>

namespace quelt {

Expected<Date> Date::add_months(std::int32_t n) const {
    const auto ymd = to_ymd();
    std::int32_t k;
    if (__builtin_add_overflow(std::int32_t{ymd.year} * 12 + (ymd.month - 1), n, &k)) {
        return fail(TimeError::DateOutOfRange);
    }
    // Floor division: month indices of years before 1901 are still positive here,
    // but a negative k must not round towards zero.
    std::int32_t y = k >= 0 ? k / 12 : -((-(k + 1)) / 12) - 1;
    std::int32_t m = k - y * 12 + 1;
    if (y < kFirstYear || y > kLastYear) return fail(TimeError::DateOutOfRange);
    const auto len = month_length(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(m));
    const std::uint32_t d = ymd.day < len ? ymd.day : len;
    return from_ymd(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(m), d);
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

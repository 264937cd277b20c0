#include "date.hpp"

#include <cassert>
#include <limits>

namespace quelt {

namespace detail {

// add_months from a day's fields.
Expected<Date> add_months_to(const YearMonthDay& ymd, std::int32_t n) {
    // The month index counted from January 1901, in 64 bits so that no n can
    // wrap; the first of the target month and its length come from the table.
    const std::int64_t k = std::int64_t{ymd.year - kFirstYear} * 12 + (ymd.month - 1) + n;
    if (k < 0 || k >= kMonthCount) return fail(TimeError::DateOutOfRange);
    const std::uint32_t first = DateTables::month_first[static_cast<std::size_t>(k)];
    const std::uint32_t len = DateTables::month_first[static_cast<std::size_t>(k) + 1] - first;
    return Date{first + (ymd.day < len ? ymd.day : len) - 1};
}

}  // namespace detail

namespace {

using detail::add_months_to;

// step, the day's fields asked of `split()` only by a month step.
template <class Split>
Expected<Date> step_of(Date d, PeriodUnit unit, std::int32_t count, bool end_of_month, Split&& split) {
    switch (unit) {
    case PeriodUnit::Days:
        return Date::checked(std::int64_t{d.value} + count);
    case PeriodUnit::Weeks: {
        std::int32_t days;
        if (__builtin_mul_overflow(count, 7, &days)) return fail(TimeError::DateOutOfRange);
        return Date::checked(std::int64_t{d.value} + days);
    }
    case PeriodUnit::Months:
    case PeriodUnit::Years: {
        std::int32_t months = count;
        if (unit == PeriodUnit::Years && __builtin_mul_overflow(count, 12, &months)) {
            return fail(TimeError::DateOutOfRange);
        }
        const YearMonthDay from = split();
        auto r = add_months_to(from, months);
        if (!r || !end_of_month || from.day != month_length(from.year, from.month)) return r;
        return Date{r->month_span().end - 1};
    }
    }
    return fail(TimeError::DateOutOfRange);
}

}  // namespace

Expected<Date> Date::add_months(std::int32_t n) const { return add_months_to(to_ymd(), n); }

Expected<Date> Date::step(PeriodUnit unit, std::int32_t count, bool end_of_month) const {
    return step_of(*this, unit, count, end_of_month, [this] { return to_ymd(); });
}

Expected<Date> Date::step(PeriodUnit unit, std::int32_t count, bool end_of_month, const YearMonthDay& split) const {
    assert(split == to_ymd());
    return step_of(*this, unit, count, end_of_month, [&split] { return split; });
}

Expected<Date> Date::sub_period(Period p) const {
    if (p.length == std::numeric_limits<std::int32_t>::min()) return fail(TimeError::DateOutOfRange);
    return step(p.unit, -p.length, false);
}

}  // namespace quelt

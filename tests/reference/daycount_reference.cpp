/*
 * Sums ICMA accruals period by period over the part of [start, end) the schedule covers, each
 * period clipped to that range and measured against its own reference period.
 */
#include "daycount_reference.hpp"

#include <algorithm>
#include <cassert>

namespace quelt::reference {

Expected<Fraction> act_act_icma_over_schedule(const IcmaGrid& grid, Date start, Date end) {
    assert(start < end);
    const Schedule& sch = grid.schedule();
    const std::span<const Date> d = sch.dates();
    const std::size_t k = d.size() - 1;  // the grid has at least two dates
    const Date s = std::max(start, d[0]);
    const Date e = std::min(end, d[k]);
    // A range outside the schedule yields the default Fraction, the value the sum starts from.
    if (!(s < e)) return Fraction{};

    Fraction sum;
    for (std::size_t i = 0; i < k && d[i] < e; ++i) {
        const Date a = std::max(d[i], s);
        const Date b = std::min(d[i + 1], e);
        if (!(a < b)) continue;
        const auto [rs, re] = sch.reference_period(i);
        auto term = DayCount::icma_accrual(grid.frequency(), a, b, rs, re, grid.step());
        if (!term) return fail(term.error());
        auto next = Fraction::add(sum, *term);
        if (!next) return fail(next.error());
        sum = *next;
    }
    return sum;
}

}  // namespace quelt::reference

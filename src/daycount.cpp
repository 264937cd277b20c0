#include "daycount.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <numeric>

namespace quelt {

namespace {

bool is_last_of_february(const YearMonthDay& ymd) {
    return ymd.month == 2 && ymd.day == month_length(ymd.year, 2);
}

enum class Thirty { Bond, Us, European, Isda };

// 360·ΔY + 30·ΔM + (D2' - D1') with date 1 the earlier date, negated when
// start is after end.
// `split_start` and `split_end` are start.to_ymd() and end.to_ymd().
std::int64_t thirty_360(Thirty rule, Date start, Date end, const YearMonthDay& split_start,
                        const YearMonthDay& split_end, Date termination) {
    const bool reversed = end < start;
    const Date second = reversed ? start : end;
    const YearMonthDay a = reversed ? split_end : split_start;
    const YearMonthDay b = reversed ? split_start : split_end;
    std::int64_t d1 = a.day;
    std::int64_t d2 = b.day;
    switch (rule) {
    case Thirty::Bond:
        if (d1 == 31) d1 = 30;
        if (d2 == 31 && d1 == 30) d2 = 30;
        break;
    case Thirty::Us:
        if (is_last_of_february(a)) {
            d1 = 30;
            if (is_last_of_february(b) || d2 == 31) d2 = 30;
        } else {
            if (d2 == 31 && (d1 == 30 || d1 == 31)) d2 = 30;
            if (d1 == 31) d1 = 30;
        }
        break;
    case Thirty::European:
        if (d1 == 31) d1 = 30;
        if (d2 == 31) d2 = 30;
        break;
    case Thirty::Isda:
        if (d1 == 31 || is_last_of_february(a)) d1 = 30;
        // The termination exemption concerns the later date only.
        if (d2 == 31 || (is_last_of_february(b) && second != termination)) d2 = 30;
        break;
    }
    const std::int64_t count = 360 * (std::int64_t{b.year} - a.year) + 30 * (std::int64_t{b.month} - a.month) + (d2 - d1);
    return reversed ? -count : count;
}

std::int64_t thirty_360(Thirty rule, Date start, Date end, Date termination) {
    return thirty_360(rule, start, end, start.to_ymd(), end.to_ymd(), termination);
}

std::uint64_t per_year(Frequency f) { return static_cast<std::uint16_t>(f); }

// Why head + whole/f never overflows in act_act_icma_over_schedule, for
// every input the span allows.  The head is one schedule period accrued
// against its reference period [r, d1] (L0 = d1 - r days, L0 <= d1) and,
// before r, notional periods of lengths in icma_notional_lengths(f) = [lo, hi]:
//   - its reduced denominator D divides f·lcm(L0, lo..hi), so D <= f·L0·M
//     with M = lcm(lo..hi);
//   - each term is at most 1/f and at most d1/lo + 1 periods precede r, so
//     f·head <= c = kMaxDay/lo + 2;
//   - the whole periods (>= 1 day each) lie in [d1, kMaxDay]: whole <= kMaxDay - L0.
// Adding them one by one passes through sums with denominators dividing D·f
// and numerators at most D·(f·head + whole) <= f·M·L0·(c + kMaxDay - L0)
// <= f·M·((c + kMaxDay)/2)^2.  The worst frequency is Semiannual (M =
// lcm(181..184) = 554611512): D·f <= 2.5e14 against 2^64 and the numerator
// <= 3.4e18 against 2^63, so no step of the plain walk overflows and one
// reduction decides value and error alike.
constexpr bool icma_whole_periods_fit(Frequency f) {
    using u128 = Fraction::u128;
    const NotionalLengths n = icma_notional_lengths(f);
    u128 m = 1;
    for (std::uint64_t l = n.min; l <= n.max; ++l) m = std::lcm(static_cast<std::uint64_t>(m), l);
    const u128 fq = static_cast<std::uint16_t>(f);
    const u128 c = kMaxDay / n.min + 2;
    const u128 half = (c + kMaxDay) / 2 + 1;
    return fq * fq * m * kMaxDay <= std::numeric_limits<std::uint64_t>::max() &&
           fq * m * half * half <= static_cast<u128>(std::numeric_limits<std::int64_t>::max());
}
static_assert(std::ranges::all_of(values_of<Frequency>, icma_whole_periods_fit));

// Reorders the pair, computes forward, negates: the shape every fallible
// year fraction shares.
template <class Forward>
Expected<Fraction> signed_by_direction(Date start, Date end, Forward&& forward) {
    if (start == end) return Fraction{};
    if (start < end) return forward(start, end);
    auto r = forward(end, start);
    if (!r) return r;
    return r->negated();
}

}  // namespace

// ---- Actual/360, Actual/365 (Fixed), Actual/Actual (ISDA) ------------------

Fraction DayCount::act_360_year_fraction(Date start, Date end) {
    return Fraction::reduced(std::int64_t{end.value} - start.value, 360);
}

Fraction DayCount::act_365_fixed_year_fraction(Date start, Date end) {
    return Fraction::reduced(std::int64_t{end.value} - start.value, 365);
}

Fraction DayCount::act_act_isda_forward(Date start, Date end) {
    assert(start < end);
    const DaySpan a = start.year_span();
    const DaySpan b = end.year_span();
    const std::int64_t l1 = a.length();
    if (a == b) return Fraction::reduced(std::int64_t{end.value} - start.value, static_cast<std::uint64_t>(l1));
    const std::int64_t l2 = b.length();
    const std::int64_t first = std::int64_t{a.end} - start.value;
    const std::int64_t last = std::int64_t{end.value} - b.first;
    const std::int64_t whole = std::int64_t{end.year_index()} - start.year_index() - 1;
    // first/L1 + whole + last/L2 as one fraction; every term is below 2^40.
    return Fraction::reduced((whole * l1 + first) * l2 + last * l1, static_cast<std::uint64_t>(l1 * l2));
}

Fraction DayCount::act_act_isda_year_fraction(Date start, Date end) {
    if (start == end) return Fraction{};
    if (start < end) return act_act_isda_forward(start, end);
    const Fraction f = act_act_isda_forward(end, start);
    return Fraction::reduced(-f.numerator(), f.denominator());
}

// ---- The 30/360 family -----------------------------------------------------

std::int64_t DayCount::thirty_360_bond_days(Date start, Date end) { return thirty_360(Thirty::Bond, start, end, {}); }
std::int64_t DayCount::thirty_360_us_days(Date start, Date end) { return thirty_360(Thirty::Us, start, end, {}); }
std::int64_t DayCount::thirty_360_european_days(Date start, Date end) {
    return thirty_360(Thirty::European, start, end, {});
}
std::int64_t DayCount::thirty_360_isda_days(Date termination, Date start, Date end) {
    return thirty_360(Thirty::Isda, start, end, termination);
}

Fraction DayCount::thirty_360_bond_year_fraction(Date start, Date end) {
    return Fraction::reduced(thirty_360_bond_days(start, end), 360);
}
Fraction DayCount::thirty_360_us_year_fraction(Date start, Date end) {
    return Fraction::reduced(thirty_360_us_days(start, end), 360);
}
Fraction DayCount::thirty_360_european_year_fraction(Date start, Date end) {
    return Fraction::reduced(thirty_360_european_days(start, end), 360);
}
Fraction DayCount::thirty_360_isda_year_fraction(Date termination, Date start, Date end) {
    return Fraction::reduced(thirty_360_isda_days(termination, start, end), 360);
}

// ---- Actual/Actual (ICMA) --------------------------------------------------

Fraction DayCount::act_act_icma_unbound_year_fraction(Frequency f, Date start, Date end) {
    if (start == end) return Fraction{};
    return Fraction::reduced(start < end ? 1 : -1, per_year(f));
}

Expected<Fraction> DayCount::icma_accrual(Frequency f, Date start, Date end, Date ref_start, Date ref_end,
                                          StepPeriod step) {
    if (!(ref_start < ref_end) || step.count <= 0) return fail(TimeError::InvalidReferencePeriod);
    if (!(start < end)) return Fraction{};

    // Boundary n is the start of notional period n: ref_start stepped by
    // n tenors for n <= 0, ref_end stepped by n - 1 tenors for n >= 1, each
    // straight from its reference date so that clamping never drifts.
    const auto boundary = [&](std::int32_t n) -> Expected<Date> {
        if (n == 0) return ref_start;
        if (n == 1) return ref_end;
        std::int32_t k;
        if (__builtin_mul_overflow(n <= 0 ? n : n - 1, step.count, &k)) return fail(TimeError::DateOutOfRange);
        return (n <= 0 ? ref_start : ref_end).step(step.unit, k, step.end_of_month);
    };

    // Back to the first period that starts on or before `start`.
    std::int32_t n = 0;
    Date ps = ref_start;
    Date pe = ref_end;
    while (start < ps) {
        auto b = boundary(n - 1);
        if (!b) return fail(b.error());
        if (!(*b < ps)) return fail(TimeError::InvalidReferencePeriod);  // a step that does not advance
        pe = ps;
        ps = *b;
        --n;
    }

    const std::uint64_t f64 = per_year(f);
    Fraction sum;
    for (;;) {
        const Date lo = std::max(start, ps);
        const Date hi = std::min(end, pe);
        if (lo < hi) {
            const Fraction term = Fraction::reduced(std::int64_t{hi.value} - lo.value,
                                                    f64 * (std::uint64_t{pe.value} - ps.value));
            if (sum == Fraction{}) {
                sum = term;  // 0 + term: nothing to reduce, nothing to overflow
            } else {
                auto s = Fraction::add(sum, term);
                if (!s) return fail(s.error());
                sum = *s;
            }
        }
        if (!(pe < end)) return sum;
        ++n;
        auto b = boundary(n + 1);
        if (!b) return fail(b.error());
        if (!(pe < *b)) return fail(TimeError::InvalidReferencePeriod);
        ps = pe;
        pe = *b;
    }
}

Expected<Fraction> DayCount::act_act_icma_with_reference(Frequency f, Date start, Date end, Date ref_start,
                                                         Date ref_end) {
    if (!(ref_start < ref_end)) return fail(TimeError::InvalidReferencePeriod);
    const StepPeriod step = StepPeriod::of(f);
    return signed_by_direction(start, end, [&](Date s, Date e) { return icma_accrual(f, s, e, ref_start, ref_end, step); });
}

Expected<IcmaGrid> IcmaGrid::make(Frequency frequency, const Schedule& schedule) {
    if (schedule.size() < 2) return fail(TimeError::InvalidReferencePeriod);
    const auto& g = schedule.generation();
    if (!g) return IcmaGrid(schedule, StepPeriod::of(frequency), frequency);
    if (g->tenor.normalized() != Period::from_frequency(frequency).normalized()) {
        return fail(TimeError::FrequencyTenorMismatch);
    }
    return IcmaGrid(schedule, StepPeriod{g->tenor.unit, g->tenor.length, g->end_of_month}, frequency);
}

Expected<Fraction> DayCount::act_act_icma_over_schedule(const IcmaGrid& grid, Date start, Date end) {
    assert(start < end);
    const Schedule& sch = grid.schedule();
    const std::span<const Date> d = sch.dates();
    const std::size_t k = d.size() - 1;  // the grid has at least two dates
    const Date s = std::max(start, d[0]);
    const Date e = std::min(end, d[k]);
    if (!(s < e)) return Fraction{};

    // Only the periods holding s and e can be partial or stubs with their own
    // reference dates; every period strictly between them is whole and is its
    // own reference period, so it adds exactly 1/f.
    const std::size_t first = sch.count_not_after(s) - 1;
    const std::size_t last = sch.count_before(e) - 1;
    const auto term = [&](std::size_t i) {
        const auto [rs, re] = sch.reference_period(i);
        return icma_accrual(grid.frequency(), std::max(d[i], s), std::min(d[i + 1], e), rs, re, grid.step());
    };
    auto head = term(first);
    if (!head || first == last) return head;

    // head + whole/f + tail, reduced once.  Every addition of the walk is
    // exact (kind 11 only when its reduced sum does not fit), so as long as
    // the walk's partial sums all fit, the last one alone decides the result
    // and the error: one reduction gives both.
    using i128 = Fraction::i128;
    using u128 = Fraction::u128;
    i128 num = head->numerator();
    u128 den = head->denominator();
    if (const std::size_t whole = last - first - 1; whole > 0) {
        // Adding the whole periods one by one, as the plain walk does, passes
        // through sums whose denominators divide head's times f and whose
        // numerators are at most head·f + whole·den(head); both fit (see
        // icma_whole_periods_fit), so no step of that walk overflows.
        const std::uint64_t f = per_year(grid.frequency());
        den *= f;
        num = num * static_cast<i128>(f) + static_cast<i128>(whole) * head->denominator();
        assert(den <= std::numeric_limits<std::uint64_t>::max() && num <= std::numeric_limits<std::int64_t>::max());
    }
    auto tail = term(last);
    if (!tail) return tail;
    // |num| < 2^63 and den < 2^64: each product is below 2^127, the
    // denominator below 2^128; only the numerator's sum can pass i128.
    i128 n;
    if (__builtin_add_overflow(num * static_cast<i128>(tail->denominator()),
                               i128{tail->numerator()} * static_cast<i128>(den), &n)) [[unlikely]] {
        auto sum = Fraction::make(num, den);  // fits: icma_whole_periods_fit
        if (!sum) return sum;
        return Fraction::add(*sum, *tail);
    }
    return Fraction::make(n, den * tail->denominator());
}

Expected<Fraction> DayCount::act_act_icma_bound_year_fraction(const IcmaGrid& grid, Date start, Date end) {
    return signed_by_direction(start, end, [&](Date s, Date e) { return act_act_icma_over_schedule(grid, s, e); });
}

// ---- The value -------------------------------------------------------------

std::int64_t DayCount::day_count(Date start, Date end) const {
    switch (kind) {
    case DayCountKind::Thirty360Bond: return thirty_360_bond_days(start, end);
    case DayCountKind::Thirty360Us: return thirty_360_us_days(start, end);
    case DayCountKind::Thirty360European: return thirty_360_european_days(start, end);
    case DayCountKind::Thirty360Isda: return thirty_360_isda_days(termination, start, end);
    default: return std::int64_t{end.value} - start.value;
    }
}

Expected<Fraction> DayCount::year_fraction(Date start, Date end, const Schedule* bound) const {
    switch (kind) {
    case DayCountKind::Act360: return act_360_year_fraction(start, end);
    case DayCountKind::Act365Fixed: return act_365_fixed_year_fraction(start, end);
    case DayCountKind::ActActIsda: return act_act_isda_year_fraction(start, end);
    case DayCountKind::ActActIcma: {
        if (!bound) return act_act_icma_unbound_year_fraction(frequency, start, end);
        auto grid = IcmaGrid::make(frequency, *bound);
        if (!grid) return fail(grid.error());
        return act_act_icma_bound_year_fraction(*grid, start, end);
    }
    case DayCountKind::Thirty360Bond: return thirty_360_bond_year_fraction(start, end);
    case DayCountKind::Thirty360Us: return thirty_360_us_year_fraction(start, end);
    case DayCountKind::Thirty360European: return thirty_360_european_year_fraction(start, end);
    case DayCountKind::Thirty360Isda: return thirty_360_isda_year_fraction(termination, start, end);
    }
    return act_360_year_fraction(start, end);
}

Expected<Fraction> DayCount::year_fraction(Date start, Date end, const Schedule* bound, const YearMonthDay& split_start,
                                           const YearMonthDay& split_end) const {
    assert(split_start == start.to_ymd() && split_end == end.to_ymd());
    const auto thirty = [&](Thirty rule) {
        return Fraction::reduced(thirty_360(rule, start, end, split_start, split_end, termination), 360);
    };
    switch (kind) {
    case DayCountKind::Thirty360Bond: return thirty(Thirty::Bond);
    case DayCountKind::Thirty360Us: return thirty(Thirty::Us);
    case DayCountKind::Thirty360European: return thirty(Thirty::European);
    case DayCountKind::Thirty360Isda: return thirty(Thirty::Isda);
    default: return year_fraction(start, end, bound);
    }
}

void DayCount::hash_into(SipHasher13& h, const Schedule* bound) const {
    h.write_u64(static_cast<std::uint64_t>(kind));
    if (kind == DayCountKind::Thirty360Isda) h.write_le<std::uint32_t>(termination.value);
    if (kind == DayCountKind::ActActIcma) {
        h.write_str(display_name(frequency));
        h.write_u64(bound ? 1 : 0);
        if (bound) bound->hash_dates_into(h);
    }
}

}  // namespace quelt

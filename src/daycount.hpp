// Day-count conventions: signed day counts and exact year fractions for the
// eight conventions, ACT/ACT ICMA against one explicit reference period, and
// ACT/ACT ICMA over a bound schedule (IcmaGrid).  No floating point and no
// allocation anywhere; every year fraction is a reduced Fraction.
//
// Every year fraction gives 0/1 for equal dates and, for start after end, the
// exact negation of the value for (end, start); the 30/360 counts are
// antisymmetric the same way.
//
// For the Python layer:
//   DayCount dc = DayCount::act_act_icma(Frequency::Semiannual);
//   dc.day_count(start, end)                      -> int64
//   dc.year_fraction(start, end)                  -> Expected<Fraction>
//   dc.year_fraction(start, end, &bound_schedule) -> the bound ICMA form
//   IcmaGrid::make(frequency, schedule)           -> the binding check (10, 12)
//   dc.hash(bound_schedule_or_null), dc == other  -> identity (bound schedules
//                                                    compare with Schedule ==)
#pragma once

#include <cstdint>
#include <string_view>

#include "date.hpp"
#include "daycount_kinds.hpp"
#include "enum_names.hpp"
#include "enums.hpp"
#include "fraction.hpp"
#include "period.hpp"
#include "schedule.hpp"
#include "time_error.hpp"

namespace quelt {

// How the notional coupon periods of ACT/ACT ICMA are stepped.
struct StepPeriod {
    PeriodUnit unit = PeriodUnit::Months;
    std::int32_t count = 12;
    bool end_of_month = true;

    friend constexpr bool operator==(const StepPeriod&, const StepPeriod&) = default;

    // The frequency's canonical period, snapping month ends.
    static constexpr StepPeriod of(Frequency f) {
        const Period p = Period::from_frequency(f);
        return {p.unit, p.length, true};
    }
};

// The shortest and longest notional period ACT/ACT ICMA can step at
// frequency f: its canonical tenor stepped any number of times from any
// anchor of the span, with or without end of month (month steps clamp, so a
// month is 28 to 31 days and six months 181 to 184).  daycount_test steps
// every anchor of a leap and a common year across the whole span to hold
// these; the bound schedule's closed form rests on them.
struct NotionalLengths {
    std::uint32_t min, max;
};
constexpr NotionalLengths icma_notional_lengths(Frequency f) {
    switch (f) {
    case Frequency::Annual: return {365, 366};
    case Frequency::Semiannual: return {181, 184};
    case Frequency::EveryFourthMonth: return {120, 123};
    case Frequency::Quarterly: return {89, 92};
    case Frequency::Bimonthly: return {59, 62};
    case Frequency::Monthly: return {28, 31};
    case Frequency::EveryFourthWeek: return {28, 28};
    case Frequency::Biweekly: return {14, 14};
    case Frequency::Weekly: return {7, 7};
    case Frequency::Daily: return {1, 1};
    }
    return {1, kDayCount};
}

// What a bound ACT/ACT ICMA accrues over.  Borrows the schedule: it must not
// outlive the value it was made from.
class IcmaGrid {
public:
    // The binding check: kind 10 for fewer than two dates; kind 12 when a
    // generated schedule's tenor, normalised, is not the frequency's
    // canonical period.  A schedule without a generation binds to any
    // frequency and steps by the frequency's period; a generated one steps by
    // its own tenor as stored, with its own end-of-month flag.
    static Expected<IcmaGrid> make(Frequency frequency, const Schedule& schedule);

    const Schedule& schedule() const { return *schedule_; }
    StepPeriod step() const { return step_; }
    Frequency frequency() const { return frequency_; }

private:
    IcmaGrid(const Schedule& s, StepPeriod step, Frequency f) : schedule_(&s), step_(step), frequency_(f) {}
    const Schedule* schedule_;
    StepPeriod step_;
    Frequency frequency_;
};

// A convention and its parameter.  `frequency` is meaningful for ACT/ACT ICMA
// only, `termination` for 30E/360 (ISDA) only; neither takes part in anything
// for the other kinds.  A bound ICMA schedule is owned by the caller and
// passed to the operations that use it.
struct DayCount {
    DayCountKind kind = DayCountKind::Act360;
    Frequency frequency = Frequency::Annual;
    Date termination{};

    static constexpr DayCount act_360() { return {DayCountKind::Act360}; }
    static constexpr DayCount act_365_fixed() { return {DayCountKind::Act365Fixed}; }
    static constexpr DayCount act_act_isda() { return {DayCountKind::ActActIsda}; }
    static constexpr DayCount act_act_icma(Frequency f) { return {DayCountKind::ActActIcma, f}; }
    static constexpr DayCount thirty_360_bond() { return {DayCountKind::Thirty360Bond}; }
    static constexpr DayCount thirty_360_us() { return {DayCountKind::Thirty360Us}; }
    static constexpr DayCount thirty_360_european() { return {DayCountKind::Thirty360European}; }
    static constexpr DayCount thirty_360_isda(Date termination) {
        return {DayCountKind::Thirty360Isda, Frequency::Annual, termination};
    }

    std::string_view name() const { return display_name(kind); }

    // Signed days: end - start, or the kind's 30/360 count.
    std::int64_t day_count(Date start, Date end) const;

    // The kind's year fraction.  `bound`, when given for ACT/ACT ICMA, is the
    // schedule the convention is bound to; it is ignored by the other kinds.
    // Only the bound form can fail: 10 or 12 if the schedule does not bind,
    // 5 or 11 when a period's notional walk leaves the date range or its sum
    // overflows.
    Expected<Fraction> year_fraction(Date start, Date end, const Schedule* bound = nullptr) const;
    // The same for days their caller has already split (start.to_ymd() and
    // end.to_ymd(), asserted): the 30/360 family reads the fields instead of
    // splitting.
    Expected<Fraction> year_fraction(Date start, Date end, const Schedule* bound, const YearMonthDay& split_start,
                                     const YearMonthDay& split_end) const;

    // Kind, then the parameter the kind carries (bound schedules are compared
    // by the owner, with Schedule ==).
    friend constexpr bool operator==(const DayCount& a, const DayCount& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == DayCountKind::ActActIcma) return a.frequency == b.frequency;
        if (a.kind == DayCountKind::Thirty360Isda) return a.termination == b.termination;
        return true;
    }

    // Identifying bytes: the kind as 8 bytes; 30E/360 (ISDA) its termination
    // as 4; ACT/ACT ICMA the frequency's display name, then 1 or 0 as 8 bytes
    // for bound or not, then the bound schedule's dates (count and days).
    void hash_into(SipHasher13& h, const Schedule* bound) const;
    std::int64_t hash(const Schedule* bound = nullptr) const {
        SipHasher13 h;
        hash_into(h, bound);
        return h.finish_py();
    }

    // ---- The conventions themselves --------------------------------------

    static Fraction act_360_year_fraction(Date start, Date end);
    static Fraction act_365_fixed_year_fraction(Date start, Date end);
    static Fraction act_act_isda_year_fraction(Date start, Date end);
    // Requires start < end.
    static Fraction act_act_isda_forward(Date start, Date end);

    static std::int64_t thirty_360_bond_days(Date start, Date end);
    static std::int64_t thirty_360_us_days(Date start, Date end);
    static std::int64_t thirty_360_european_days(Date start, Date end);
    static std::int64_t thirty_360_isda_days(Date termination, Date start, Date end);
    static Fraction thirty_360_bond_year_fraction(Date start, Date end);
    static Fraction thirty_360_us_year_fraction(Date start, Date end);
    static Fraction thirty_360_european_year_fraction(Date start, Date end);
    static Fraction thirty_360_isda_year_fraction(Date termination, Date start, Date end);

    // The accrual as its own reference period: 0, 1/f or -1/f.
    static Fraction act_act_icma_unbound_year_fraction(Frequency f, Date start, Date end);

    // Against one explicit reference period, stepped by the frequency's
    // period: 10 when ref_start is not before ref_end (checked first, even for
    // equal dates), 5 when a notional period leaves the date range, 11 when
    // the sum does not fit.
    static Expected<Fraction> act_act_icma_with_reference(Frequency f, Date start, Date end, Date ref_start,
                                                          Date ref_end);

    // The walk over notional periods around [ref_start, ref_end], adding for
    // each its overlap with [start, end] over f times its length.  Expects
    // start < end and ref_start < ref_end; a reversed reference period or a
    // step that does not advance is kind 10 rather than a hang.
    static Expected<Fraction> icma_accrual(Frequency f, Date start, Date end, Date ref_start, Date ref_end,
                                           StepPeriod step);

    // Over a bound schedule, clipped to its span.  A period whose accrual
    // fails makes the whole result fail with that kind (5 or 11), never a
    // silently smaller amount.
    static Expected<Fraction> act_act_icma_bound_year_fraction(const IcmaGrid& grid, Date start, Date end);
    // Requires start < end.  Two searches and the accruals of the two end
    // periods, whatever the number of periods between them; the plain walk
    // over every period it must reproduce is tests/reference/daycount_reference.hpp.
    static Expected<Fraction> act_act_icma_over_schedule(const IcmaGrid& grid, Date start, Date end);
};

}  // namespace quelt

"""The call shapes the README teaches, spelled arguments and keyword
arguments, against the same call with members, positionally: the general
path's price.  Constructors from a spelling and Period.months against a C
method that reads an int and hands out a new small object.

    ./dev run python3.14 bench/bench_shapes.py
"""

import datetime

from quelt import BusinessDayConvention, DayCount, DateGenerationRule, Frequency, Period, Rule, Schedule, Weekday, _quelt
from table import Row, run
from timing import floor

D = datetime.date
NYSE = _quelt._builtin("us::NYSE")
MF = BusinessDayConvention.MODIFIED_FOLLOWING


def rows():
    f = floor()
    import quelt_floor  # beside the floor, importable once floor() has run

    env = {
        "Small": quelt_floor.Small,
        "F": f, "cal": NYSE, "hol": D(2024, 7, 4), "bd": D(2024, 7, 3), "MF": MF, "six": Period.months(6),
        "a": D(2025, 2, 14), "b": D(2025, 11, 30), "isda": DayCount.act_act_isda(), "DayCount": DayCount,
        "SEMI": Frequency.SEMIANNUAL, "QUARTERLY": Frequency.QUARTERLY, "Period": Period, "Rule": Rule,
        "THU": Weekday.THU, "B": BusinessDayConvention, "Frequency": Frequency, "Schedule": Schedule,
        "BACKWARD": DateGenerationRule.BACKWARD, "e": D(2025, 1, 15), "t": D(2030, 1, 15),
    }
    adjust = "adjust(hol, MF)"
    advance = "advance(bd, six, MF)"
    advance4 = "advance(bd, six, MF, False)"
    small = "floor: new_small(3)"
    sched = "Schedule(e, t, six, cal, rule=BACKWARD)"
    return [
        Row(small, "F.new_small(3)", env),
        Row("floor: Small(3), a class call", "Small(3)", env, small),
        # What the interpreter itself charges for passing an argument by keyword.
        Row("floor: nothing_kw(d)", "F.nothing_kw(bd)", env),
        Row("floor: nothing_kw(date=d)", "F.nothing_kw(date=bd)", env, "floor: nothing_kw(d)"),
        Row(adjust, "cal.adjust(hol, MF)", env),
        Row(advance, "cal.advance(bd, six, MF)", env),
        Row(advance4, "cal.advance(bd, six, MF, False)", env),
        Row("year_fraction(a, b)", "isda.year_fraction(a, b)", env),
        Row("is_business_day(bd)", "cal.is_business_day(bd)", env),
        Row("act_act_icma(SEMIANNUAL)", "DayCount.act_act_icma(SEMI)", env),
        Row("Period.from_frequency(QUARTERLY)", "Period.from_frequency(QUARTERLY)", env),
        Row("Rule.nth_weekday(4, THU, 11)", "Rule.nth_weekday(4, THU, 11)", env),
        Row(sched, "Schedule(e, t, six, cal, rule=BACKWARD)", env),
        # Spelled enum arguments / the same call with the member.
        Row("adjust(hol, 'modfollowing')", "cal.adjust(hol, 'modfollowing')", env, adjust, 1.15),
        Row("adjust(hol, 'MODIFIED_FOLLOWING')", "cal.adjust(hol, 'MODIFIED_FOLLOWING')", env, adjust, 1.15),
        Row("advance(bd, six, 'modfollowing')", "cal.advance(bd, six, 'modfollowing')", env, advance, 1.15),
        Row("act_act_icma('semiannual')", "DayCount.act_act_icma('semiannual')", env, "act_act_icma(SEMIANNUAL)",
            1.15),
        Row("Period.from_frequency('quarterly')", "Period.from_frequency('quarterly')", env,
            "Period.from_frequency(QUARTERLY)", 1.15),
        Row("Rule.nth_weekday(4, 'thu', 11)", "Rule.nth_weekday(4, 'thu', 11)", env, "Rule.nth_weekday(4, THU, 11)",
            1.15),
        Row("Schedule(..., rule='backward')", "Schedule(e, t, six, cal, rule='backward')", env, sched, 1.15),
        # Keyword arguments / the same call positionally.
        Row("adjust(hol, convention=MF)", "cal.adjust(hol, convention=MF)", env, adjust, 1.2),
        Row("advance(bd, six, convention=MF, end_of_month=False)",
            "cal.advance(bd, six, convention=MF, end_of_month=False)", env, advance4, 1.2),
        Row("year_fraction(a, end=b)", "isda.year_fraction(a, end=b)", env, "year_fraction(a, b)", 1.2),
        Row("is_business_day(date=bd)", "cal.is_business_day(date=bd)", env, "is_business_day(bd)", 1.2),
        # Both at once / the plain call.
        Row("adjust(date=hol, convention='modfollowing')", "cal.adjust(date=hol, convention='modfollowing')", env,
            adjust, 1.3),
        # Small objects made from a spelling or an int / the floor.
        Row("BusinessDayConvention('modfollowing') / new small object", "B('modfollowing')", env, small, 1.5),
        Row("Frequency('quarterly') / new small object", "Frequency('quarterly')", env, small, 1.5),
        Row("Period.months(3) / new small object", "Period.months(3)", env, small, 1.5),
    ]


if __name__ == "__main__":
    run(rows())

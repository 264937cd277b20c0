"""Small calls across the boundary against a do-nothing C method.

    ./dev run python3.14 bench/bench_frame.py
"""

import datetime

import quelt
from table import Row, run
from timing import floor


def rows():
    env = {
        "F": floor(), "quelt": quelt, "d": datetime.date(2024, 1, 31), "p": quelt.Period.months(1),
        "B": quelt.BusinessDayConvention, "annual": quelt.Frequency.ANNUAL,
    }
    nothing, in_out = "floor: nothing(x)", "floor: date_in_out(d)"
    noargs = "floor: nothing_noargs()"
    return [
        Row(nothing, "F.nothing(d)", env),
        Row(noargs, "F.nothing_noargs()", env),
        Row("floor: nothing_kw() (fast call with keywords)", "F.nothing_kw()", env, noargs),
        Row(in_out, "F.date_in_out(d)", env),
        # Methods without parameters take the frame's convention so that a
        # surplus argument gets the frame's message; this row shows its price.
        Row("Frequency.per_year()", "annual.per_year()", env, noargs),
        Row("Period.length()", "p.length()", env, noargs),
        Row("easter_sunday(2024)", "quelt.easter_sunday(2024)", env, in_out),
        Row("Period.months(3)", "quelt.Period.months(3)", env, nothing),
        Row("date + Period", "d + p", env, in_out),
        Row("BusinessDayConvention('modfollowing')", "B('modfollowing')", env, nothing),
    ]


if __name__ == "__main__":
    run(rows())

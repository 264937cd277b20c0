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
        "B": quelt.BusinessDayConvention,
    }
    nothing, in_out = "floor: nothing(x)", "floor: date_in_out(d)"
    return [
        Row(nothing, "F.nothing(d)", env),
        Row(in_out, "F.date_in_out(d)", env),
        Row("easter_sunday(2024)", "quelt.easter_sunday(2024)", env, in_out),
        Row("Period.months(3)", "quelt.Period.months(3)", env, nothing),
        Row("date + Period", "d + p", env, in_out),
        Row("BusinessDayConvention('modfollowing')", "B('modfollowing')", env, nothing),
    ]


if __name__ == "__main__":
    run(rows())

"""Year fractions against a do-nothing two-argument C method, and the bound
ACT/ACT ICMA against ACT/ACT ISDA over the same span.

    ./dev run python3.14 bench/bench_daycount.py
"""

import datetime
from fractions import Fraction

from quelt import DayCount, Schedule, calendars
from table import Row, run
from timing import floor

D = datetime.date


def rows():
    a, b = D(2025, 2, 14), D(2025, 11, 30)
    env = {"F": floor(), "a": a, "b": b}
    nothing = "floor: nothing(a, b)"
    env.update(Fraction=Fraction, n=289, d=360)
    out = [
        Row(nothing, "F.nothing(a, b)", env),
        # What handing out any Fraction costs, none of its Python code run.
        Row("floor: fraction_out(Fraction, n, d)", "F.fraction_out(Fraction, n, d)", env, nothing),
    ]
    conventions = [
        ("act_360", DayCount.act_360()),
        ("act_365_fixed", DayCount.act_365_fixed()),
        ("act_act_isda", DayCount.act_act_isda()),
        ("act_act_icma", DayCount.act_act_icma("semiannual")),
        ("thirty_360_bond", DayCount.thirty_360_bond()),
        ("thirty_360_us", DayCount.thirty_360_us()),
        ("thirty_360_european", DayCount.thirty_360_european()),
        ("thirty_360_isda", DayCount.thirty_360_isda(D(2035, 1, 15))),
    ]
    for name, dc in conventions:
        env[name] = dc
        out.append(Row(f"year_fraction {name}", f"{name}.year_fraction(a, b)", env, nothing, 3.5))

    # Bound ICMA against ISDA over the same span: a mid-period start and end,
    # so both partial ends need arithmetic, for growing numbers of periods.
    gov = calendars.us.GOVERNMENT_BOND
    env["isda"] = DayCount.act_act_isda()
    for years in (1, 15, 50):
        s = Schedule(D(2025, 1, 15), D(2025 + years, 1, 15), "semiannual", gov)
        env[f"icma{years}"] = DayCount.act_act_icma("semiannual").bind(s)
        env[f"s{years}"], env[f"e{years}"] = D(2025, 3, 1), D(2025 + years - 1, 11, 30)
        isda = f"act_act_isda over {years}y"
        out.append(Row(isda, f"isda.year_fraction(s{years}, e{years})", env, nothing))
        out.append(Row(f"bound act_act_icma, {years}y semiannual", f"icma{years}.year_fraction(s{years}, e{years})",
                       env, isda, 2.0))
    return out


if __name__ == "__main__":
    run(rows())

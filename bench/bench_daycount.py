"""ns per call of DayCount.year_fraction for each convention and of building a
30-year semiannual Schedule, with the ratio to a do-nothing two-argument C call
(operator.is_) timed in the same run.

    ./dev run python3.14 bench/bench_daycount.py
"""
import datetime
import operator
import timeit
from fractions import Fraction

from quelt import DayCount, Schedule, calendars

D = datetime.date


def ns_per_call(fn, *args, number=200_000, repeat=7):
    # one closure call per iteration in every measurement, so the ratio compares like with like
    timer = timeit.Timer("f(a, b)", globals={"f": fn, "a": args[0], "b": args[1]})
    return min(timer.repeat(repeat=repeat, number=number)) / number * 1e9


def main():
    a, b = D(2025, 2, 14), D(2025, 11, 30)
    baseline = ns_per_call(operator.is_, a, b)
    s = Schedule(D(2025, 1, 15), D(2035, 1, 15), "semiannual", calendars.us.GOVERNMENT_BOND)
    conventions = [
        ("act_360", DayCount.act_360()),
        ("act_365_fixed", DayCount.act_365_fixed()),
        ("act_act_isda", DayCount.act_act_isda()),
        ("act_act_icma (unbound)", DayCount.act_act_icma("semiannual")),
        ("act_act_icma (bound, 10y semiannual)", DayCount.act_act_icma("semiannual").bind(s)),
        ("thirty_360_bond", DayCount.thirty_360_bond()),
        ("thirty_360_us", DayCount.thirty_360_us()),
        ("thirty_360_european", DayCount.thirty_360_european()),
        ("thirty_360_isda", DayCount.thirty_360_isda(D(2035, 1, 15))),
    ]
    print(f"{'do-nothing C call (operator.is_)':40s} {baseline:8.1f} ns   1.00x")
    for name, dc in conventions:
        t = ns_per_call(dc.year_fraction, a, b)
        print(f"{'year_fraction ' + name:40s} {t:8.1f} ns  {t / baseline:5.2f}x")
    t = ns_per_call(Fraction, 97, 360)
    print(f"{'(reference: Fraction(97, 360))':40s} {t:8.1f} ns  {t / baseline:5.2f}x")

    gov = calendars.us.GOVERNMENT_BOND
    eff, term = D(2025, 1, 15), D(2055, 1, 15)
    build = timeit.Timer(lambda: Schedule(eff, term, "semiannual", gov))
    n = 5_000
    t = min(build.repeat(repeat=5, number=n)) / n * 1e9
    lam = timeit.Timer(lambda: operator.is_(eff, term))
    base_l = min(lam.repeat(repeat=5, number=n * 20)) / (n * 20) * 1e9
    print(f"{'Schedule 30y semiannual (us GOV BOND)':40s} {t:8.1f} ns  {t / base_l:5.1f}x"
          f"  (vs lambda + do-nothing call {base_l:.1f} ns)")


if __name__ == "__main__":
    main()

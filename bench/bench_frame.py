"""Cost of crossing the boundary: quelt's small calls against a do-nothing
C-level call measured in the same run.  Prints ns per call and the ratio."""

import datetime
import timeit

import quelt

N = 200_000


def per_call(stmt, env):
    best = min(timeit.repeat(stmt, globals=env, number=N, repeat=5))
    return best / N * 1e9


def main():
    env = {
        "quelt": quelt,
        "d": datetime.date(2024, 1, 31),
        "p": quelt.Period.months(1),
        "noop": (1).bit_length,
        "B": quelt.BusinessDayConvention,
    }
    base = per_call("noop()", env)
    print(f"{'do-nothing C call':40s} {base:7.1f} ns  1.00x")
    for label, stmt in [
        ("easter_sunday(2024)", "quelt.easter_sunday(2024)"),
        ("Period.months(3)", "quelt.Period.months(3)"),
        ("date + Period", "d + p"),
        ("BusinessDayConvention('modfollowing')", "B('modfollowing')"),
    ]:
        t = per_call(stmt, env)
        print(f"{label:40s} {t:7.1f} ns  {t / base:4.2f}x")


if __name__ == "__main__":
    main()

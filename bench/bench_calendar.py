"""Calendar call costs against a do-nothing C call measured in the same run.

    ./dev run python3.14 bench/bench_calendar.py

Each line: nanoseconds per call and the ratio to `(1).bit_length()`, a bound
C method that does no work, so the ratio is the call's cost in units of the
interpreter's own call overhead on this machine.
"""

import datetime
import pickle
import time

from quelt import _quelt

NYSE = _quelt._builtin("us::NYSE")
DERIVED = NYSE.union(_quelt._builtin("TARGET")).with_name("joint")
DAY = datetime.date(2024, 7, 4)
FIRST, LAST = datetime.date(1901, 1, 1), datetime.date(2199, 12, 31)
BUILTIN_PICKLE = pickle.dumps(NYSE)
DERIVED_PICKLE = pickle.dumps(DERIVED)


def per_call(fn, n):
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter_ns()
        for _ in range(n):
            fn()
        best = min(best, (time.perf_counter_ns() - start) / n)
    return best


def main():
    noop = (1).bit_length
    # Cases are (label, zero-argument callable, calls per timing round).
    cases = [
        ("_builtin('us::NYSE')", lambda: _quelt._builtin("us::NYSE"), 20_000),
        ("pickle.loads(built-in)", lambda: pickle.loads(BUILTIN_PICKLE), 20_000),
        ("pickle.loads(union+name)", lambda: pickle.loads(DERIVED_PICKLE), 200),
        ("is_business_day", lambda: NYSE.is_business_day(DAY), 200_000),
        ("adjust 'modfollowing'", lambda: NYSE.adjust(DAY, "modfollowing"), 200_000),
        ("next_business_day", lambda: NYSE.next_business_day(DAY), 200_000),
        ("business_days, whole range", lambda: NYSE.business_days(FIRST, LAST), 50),
        ("holidays, whole range", lambda: NYSE.holidays(FIRST, LAST), 200),
    ]
    # The lambda wrapping every case costs one Python call; measure it the same way.
    base = per_call(lambda: noop(), 200_000)
    print(f"{'do-nothing call (1).bit_length()':32s} {base:12.1f} ns   ratio 1.00")
    for label, fn, n in cases:
        ns = per_call(fn, n)
        print(f"{label:32s} {ns:12.1f} ns   ratio {ns / base:.2f}")


if __name__ == "__main__":
    main()

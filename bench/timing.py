"""The one timing idiom of bench/: every call is a statement timed by timeit
in the same loop shape, cases are interleaved round by round so that drift
on a busy machine hits them all alike, each keeps its fastest round, and the
clock is the thread's CPU time, so that time spent descheduled while other
processes run does not count.

A ratio is only meaningful against a floor timed in the same run: the floors
come from the small C module `quelt_floor` built beside the package
(build/<tag>/bench), see `floor()`.
"""

import os
import sys
import time
import timeit

_ROUND_SECONDS = 0.001


def floor():
    """A `quelt_floor.Floor` instance: .nothing(*args), .date_in_out(d), .dates(d, n)."""
    import quelt

    pkg = os.path.dirname(os.path.dirname(os.path.abspath(quelt.__file__)))
    bench_dir = os.path.join(os.path.dirname(pkg), "bench")
    if bench_dir not in sys.path:
        sys.path.insert(0, bench_dir)
    import quelt_floor

    return quelt_floor.Floor()


class Case:
    """One timed statement; `per` divides the time of one execution (for a
    call that returns n items, the cost per item)."""

    def __init__(self, label, stmt, env, per=1):
        self.label = label
        self.timer = timeit.Timer(stmt, timer=time.thread_time, globals=env)
        self.per = per
        self.number = 1
        self.best = float("inf")

    def calibrate(self):
        self.timer.timeit(16)  # first use: imports, caches, lazily made classes
        n = 1
        while True:
            t = self.timer.timeit(n)
            if t >= _ROUND_SECONDS / 4 or n >= 1 << 24:
                break
            n *= 4
        self.number = max(1, int(n * _ROUND_SECONDS / max(t, 1e-9)))

    def round(self):
        t = self.timer.timeit(self.number)
        self.best = min(self.best, t / self.number / self.per * 1e9)

    @property
    def ns(self):
        return self.best


def measure(cases, rounds=40):
    """Times every case: `rounds` interleaved rounds, the minimum kept (ns)."""
    for c in cases:
        c.calibrate()
    for _ in range(rounds):
        for c in cases:
            c.round()
    return cases

"""Rows of the benchmark table and how they are printed.

A row names a statement, the floor row it is divided by, and the goal for
that ratio (None: shown for information).  Floors are rows without a floor.
A row whose goal is a time rather than a ratio gives it as max_ns instead.
"""

from timing import Case, measure


class Row:
    def __init__(self, label, stmt, env, floor=None, goal=None, per=1, max_ns=None):
        self.label, self.floor, self.goal, self.max_ns = label, floor, goal, max_ns
        self.case = Case(label, stmt, env, per)


def _time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:g}{unit}"
    return f"{ns:g}ns"


def run(rows, rounds=40):
    measure([r.case for r in rows], rounds)
    by_label = {r.label: r for r in rows}
    width = max(len(r.label) for r in rows)
    print(f"{'call':{width}s} {'ns':>10s} {'ratio':>7s}  {'goal':>6s}  floor")
    failed = []
    for r in rows:
        ns = r.case.ns
        if r.max_ns is not None:
            mark = ""
            if ns > r.max_ns:
                mark = "  MISSED"
                failed.append(r.label)
            print(f"{r.label:{width}s} {ns:10.1f} {'':>7s}  {'<=' + _time(r.max_ns):>6s}  (time){mark}")
            continue
        if r.floor is None:
            print(f"{r.label:{width}s} {ns:10.1f} {'':>7s}  {'':>6s}  (floor)")
            continue
        ratio = ns / by_label[r.floor].case.ns
        goal = "" if r.goal is None else f"<={r.goal:g}"
        mark = ""
        if r.goal is not None and ratio > r.goal:
            mark = "  MISSED"
            failed.append(r.label)
        print(f"{r.label:{width}s} {ns:10.1f} {ratio:6.2f}x  {goal:>6s}  {r.floor}{mark}")
    return failed

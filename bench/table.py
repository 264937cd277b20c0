"""Rows of the benchmark table and how they are printed.

A row names a statement, the floor row it is divided by, and the goal for
that ratio (None: shown for information).  Floors are rows without a floor.
"""

from timing import Case, measure


class Row:
    def __init__(self, label, stmt, env, floor=None, goal=None, per=1):
        self.label, self.floor, self.goal = label, floor, goal
        self.case = Case(label, stmt, env, per)


def run(rows, rounds=40):
    measure([r.case for r in rows], rounds)
    by_label = {r.label: r for r in rows}
    width = max(len(r.label) for r in rows)
    print(f"{'call':{width}s} {'ns':>10s} {'ratio':>7s}  {'goal':>6s}  floor")
    failed = []
    for r in rows:
        ns = r.case.ns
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

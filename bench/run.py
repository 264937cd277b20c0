"""Every Python-level benchmark in one table: ns per call, the ratio to the
call's floor timed in the same run, and the goal for that ratio.

    ./dev bench
"""

import sys

import bench_calendar
import bench_daycount
import bench_frame
import bench_peers
import bench_recipes
import bench_shapes
from table import run


def main():
    rows, seen = [], set()
    for module in (bench_calendar, bench_daycount, bench_frame, bench_shapes, bench_recipes, bench_peers):
        for r in module.rows():
            if r.label not in seen:  # floors shared between files are timed once
                seen.add(r.label)
                rows.append(r)
    missed = run(rows, rounds=int(sys.argv[1]) if len(sys.argv) > 1 else 40)
    if missed:
        print("goals missed: " + ", ".join(missed))


if __name__ == "__main__":
    main()

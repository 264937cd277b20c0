"""Costs that must grow only linearly with the work: reading back a calendar
whose recipe nests unions n deep or holds n flat unions up to the size limit,
refusing a pickle that shares its way past that limit, and rebuilding a
schedule with k cuts; and pickling a schedule on a calendar at the size
limit, which must cost what pickling the calendar does, not a replay of its
recipe.
Each is timed per level (per cut) at a small and a ten times larger size:
linear means the larger one costs about as much per unit, quadratic would
show as ten times as much.  The goal of 2 leaves room for the caches.

    ./dev run python3.14 bench/bench_recipes.py
"""

import datetime
import pathlib
import pickle
import sys

from quelt import Calendar, QueltError, Rule, Schedule, _quelt, calendars
from table import Row, run

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "python"))
from recipe_limits import PARTS, UNION_DEPTH  # noqa: E402  the limits as the module states them

D = datetime.date
DEPTH_LIMIT = UNION_DEPTH  # the deepest union nesting a recipe may have
UNION_LIMIT = (PARTS - 1) // 3  # the most flat unions of a one-weekday calendar: 1 + 3 per union, the limit


def pickled_chain(depth):
    """(origin, ops) of a calendar whose unions nest `depth` deep."""
    inner = ("TARGET", [])
    for _ in range(depth):
        inner = ("TARGET", [("union", inner)])
    return inner


def flat_unions(n):
    """(origin, ops) of a custom calendar united with n small custom ones, not nested."""
    return ("base", [], []), [("union", (("other", ["sat"], []), []))] * n


class SharedUnions:
    """Pickles as the shared-reference bomb: each of 40 levels names the one below twice."""

    def __reduce__(self):
        inner = ("TARGET", [])
        for _ in range(40):
            inner = ("TARGET", [("union", inner), ("union", inner)])
        return _quelt._rebuild_calendar, inner


def refused(data):
    try:
        pickle.loads(data)
    except QueltError:
        return
    raise AssertionError("the bomb was read")


def cuts(k):
    """k cuts narrowing a schedule's window from both ends, all but the first
    two cutting nothing.  The same two tuples repeat, so that the list stays
    small and a large k measures the rebuild, not the caches."""
    return [("after", D(2025, 3, 1)), ("until", D(2035, 6, 1))] * (k // 2)


def rows():
    schedule = Schedule(D(2025, 1, 10), D(2035, 9, 15), "monthly", calendars.WEEKENDS_ONLY)
    env = {"rebuild_calendar": _quelt._rebuild_calendar, "rebuild_schedule": _quelt._rebuild_schedule,
           "origin": schedule.__reduce__()[1][0]}
    for depth in (10, DEPTH_LIMIT):
        env[f"chain{depth}"] = pickled_chain(depth)
    for k in (100_000, 1_000_000):
        env[f"cuts{k}"] = cuts(k)
    for n in (300, UNION_LIMIT):
        env[f"flat{n}"] = flat_unions(n)
    env.update(refused=refused, bomb=pickle.dumps(SharedUnions()))
    largest = Calendar("largest", [], [Rule.fixed(1 + i % 12, 1 + i % 28) for i in range(PARTS - 1)])
    env.update(largest=largest, dumps=pickle.dumps,
               on_largest=Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", largest))
    calendar_reduce, calendar_dumps = f"Calendar.__reduce__, {PARTS} parts", f"pickle.dumps(Calendar), {PARTS} parts"
    small_flat = "unpickle 300 flat unions, per union"
    small_depth, small_cuts = "unpickle unions 10 deep, per level", "_rebuild_schedule 100,000 cuts, per cut"
    return [
        Row(small_depth, "rebuild_calendar(*chain10)", env, per=10),
        Row(f"unpickle unions {DEPTH_LIMIT} deep, per level", f"rebuild_calendar(*chain{DEPTH_LIMIT})", env,
            small_depth, 2.0, per=DEPTH_LIMIT),
        Row(f"unpickle unions {DEPTH_LIMIT} deep", f"rebuild_calendar(*chain{DEPTH_LIMIT})", env, max_ns=5e6),
        # Both sizes past the first caches (the rebuilt schedule keeps its cuts
        # for pickling; from some 10,000 cuts on, each costs about three times
        # as much as in a small list), so that the caches show as little as they can.
        # The size limit: the largest flat recipe costs per union what a small one does, and a
        # pickle naming 2**40 calendars in 790 bytes is refused in about as long as 100 take.
        Row(small_flat, "rebuild_calendar(*flat300)", env, per=300),
        Row(f"unpickle {UNION_LIMIT} flat unions, per union", f"rebuild_calendar(*flat{UNION_LIMIT})", env,
            small_flat, 2.0, per=UNION_LIMIT),
        Row("refuse a shared-reference pickle bomb", "refused(bomb)", env, max_ns=2e6),
        Row(small_cuts, "rebuild_schedule(origin, cuts100000)", env, per=100_000),
        Row("_rebuild_schedule 1,000,000 cuts, per cut", "rebuild_schedule(origin, cuts1000000)", env, small_cuts, 2.0,
            per=1_000_000),
        Row(calendar_reduce, "largest.__reduce__()", env),
        Row("Schedule.__reduce__ on that calendar", "on_largest.__reduce__()", env, calendar_reduce, 1.5),
        Row(calendar_dumps, "dumps(largest)", env),
        Row("pickle.dumps(Schedule) on that calendar", "dumps(on_largest)", env, calendar_dumps, 1.5),
    ]


if __name__ == "__main__":
    run(rows())

"""How deeply calendar unions nest: a fixed limit, refused where a recipe is made or read, and
every calendar within it pickles, copies and reads back, in 1 MiB threads on every interpreter."""
import copy
import datetime
import pickle

import pytest

from quelt import Calendar, DayCount, QueltError, Rule, Schedule, _quelt, calendars
from recipe_limits import UNION_DEPTH as LIMIT
from threads import run_threads

D = datetime.date
DEPTH_ERROR = f"calendar unions may nest at most {LIMIT} deep"
rebuild = _quelt._rebuild_calendar
SPAN = (D(1901, 1, 1), D(2199, 12, 31))


def in_small_thread(fn, stack_size=1 << 20):
    """fn() in a new thread with a small stack; whatever it raises is raised here."""
    return run_threads(fn, stack_size=stack_size)[0]


def pickled_chain(depth, origin="TARGET", after=()):
    """(origin, ops) with `depth` unions nested one inside the other, `after` following each union."""
    inner = (origin, [])
    for _ in range(depth):
        inner = (origin, [("union", inner), *after])
    return inner


def ops_at(ops, depth):
    """The ops list of the recipe nested `depth` unions down in a pickled chain."""
    for _ in range(depth):
        ops = ops[0][1][1]
    return ops


def built_chain(depth):
    """A calendar nested `depth` unions deep, built by union() calls, with rules and steps at every level."""
    cal = Calendar("leaf", ["sat"], [Rule.fixed(1, 1, shift="forward")])
    for i in range(depth):
        outer = Calendar(f"c{i}", ["sun"], [Rule.one_off(D(2000, 1, 1) + datetime.timedelta(days=i))])
        cal = outer.union(cal.with_rule(Rule.fixed(7, 4)) if i % 10 == 0 else cal)
        if i % 7 == 0:
            cal = cal.with_name(f"n{i}")
    return cal


def test_reader_takes_the_limit_and_refuses_one_more():
    assert repr(rebuild(*pickled_chain(LIMIT))).count(".union(") == LIMIT
    with pytest.raises(QueltError) as info:
        rebuild(*pickled_chain(LIMIT + 1))
    assert str(info.value) == DEPTH_ERROR and getattr(info.value, "__notes__", []) == []


@pytest.mark.parametrize("innermost, exc, message", [
    # Past the limit the union's own form is still checked, its contents are not read.
    (("union", (5, [])), QueltError, DEPTH_ERROR),
    (("union", ("TARGET", [("bogus", 1)])), QueltError, DEPTH_ERROR),
    (("union", ("TARGET", ())), TypeError, "'tuple' object is not an instance of 'list'"),
    (("union", ("TARGET",)), ValueError, "expected tuple of length 2, but got tuple of length 1"),
    # Within the limit, errors come in reading order as before.
    (("bogus", 1), QueltError, 'unknown calendar op "bogus"'),
])
def test_reader_order_at_the_limit(innermost, exc, message):
    origin, ops = pickled_chain(LIMIT)
    ops_at(ops, LIMIT).append(innermost)
    with pytest.raises(exc) as info:
        rebuild(origin, ops)
    assert str(info.value) == message


def test_an_error_met_before_the_deep_union_wins():
    origin, ops = pickled_chain(LIMIT + 5)
    ops_at(ops, 50).insert(0, ("with_name", 5))
    with pytest.raises(TypeError, match="'int' object is not an instance of 'str'"):
        rebuild(origin, ops)


def test_union_takes_the_limit_and_refuses_one_more():
    x = calendars.TARGET
    deep = built_chain(LIMIT - 1)
    at_limit = x.union(deep)
    assert repr(at_limit).count(".union(") == LIMIT
    with pytest.raises(QueltError) as info:
        x.union(at_limit)
    assert str(info.value) == DEPTH_ERROR and getattr(info.value, "__notes__", []) == []
    # Steps and unions that nest nothing deeper stay open to a calendar at the limit.
    for derived in (at_limit.with_name("n"), at_limit.with_weekend(["fri"]), at_limit.with_rule(Rule.fixed(5, 1)),
                    at_limit.union(x), at_limit.union(deep), deep.union(deep)):
        assert pickle.loads(pickle.dumps(derived)) == derived


def test_nested_replay_matches_union_by_union():
    # The reader replays nested unions in one pass; union() joins two built calendars at a time.
    cal = built_chain(LIMIT)
    back = rebuild(*cal.__reduce__()[1])
    assert back == cal and back.name == cal.name and back.weekend == cal.weekend
    assert back.holidays(*SPAN) == cal.holidays(*SPAN) and back.business_days(*SPAN) == cal.business_days(*SPAN)

    a, b = Calendar("A", ["fri"], [Rule.fixed(12, 31, shift="forward")]), calendars.uk.SETTLEMENT
    mixed = a.union(b.union(a.with_weekend([])).with_name("inner").union(b)).with_weekend(["sun"]).union(a)
    back = rebuild(*mixed.__reduce__()[1])
    assert back.name == mixed.name == "A + inner + UK settlement + A"
    assert back.weekend == mixed.weekend and back.holidays(*SPAN) == mixed.holidays(*SPAN)


@pytest.mark.parametrize("form", [
    # The reproducer: a custom origin renamed at every level, 9,000 levels.
    lambda: pickled_chain(9000, origin=("", [], []), after=[("with_name", "")]),
    lambda: pickled_chain(3000),
    lambda: pickled_chain(10**5, origin=("x", ["sat"], [Rule.fixed(1, 1)])),
])
def test_deep_pickles_are_refused_in_a_small_thread(form):
    origin, ops = form()
    with pytest.raises(QueltError, match=f"^{DEPTH_ERROR}$"):
        in_small_thread(lambda: rebuild(origin, ops))


def round_trips(cal):
    """Everything a caller may do with a calendar: pickling, copies, identity, derivations, schedules."""
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        back = pickle.loads(pickle.dumps(cal, protocol))
        assert back == cal and hash(back) == hash(cal) and repr(back) == repr(cal)
    assert copy.copy(cal) == cal and copy.deepcopy(cal) == cal
    assert rebuild(*cal.__reduce__()[1]) == cal
    renamed = cal.with_name("renamed")
    assert pickle.loads(pickle.dumps(renamed)).name == "renamed"
    with pytest.raises(QueltError, match=f"^{DEPTH_ERROR}$"):
        calendars.TARGET.union(cal)

    s = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", cal, first_date=D(2025, 3, 15))
    for y in (pickle.loads(pickle.dumps(s)), copy.copy(s), copy.deepcopy(s)):
        assert y == s and y.reference_periods() == s.reference_periods()
        assert y.__reduce__()[1][0][3] == cal
    bound = DayCount.act_act_icma("quarterly").bind(s)
    for y in (pickle.loads(pickle.dumps(bound)), copy.deepcopy(bound)):
        assert y.year_fraction(D(2025, 2, 1), D(2025, 3, 1)) == bound.year_fraction(D(2025, 2, 1), D(2025, 3, 1))
    return True


@pytest.mark.parametrize("make", [
    lambda: built_chain(LIMIT),
    lambda: rebuild(*pickled_chain(LIMIT)),
    lambda: rebuild(*pickled_chain(LIMIT, origin=("", [], []), after=[("with_name", "")])),
])
def test_calendars_at_the_limit_round_trip_in_a_small_thread(make):
    cal = make()
    assert in_small_thread(lambda: round_trips(cal))
    assert in_small_thread(lambda: round_trips(make()))  # made inside the thread too


def test_small_thread_helper_reports_a_failing_worker():
    def fail():
        raise KeyError("worker")

    with pytest.raises(KeyError, match="worker"):
        in_small_thread(fail)

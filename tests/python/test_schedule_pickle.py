import copy
import datetime
import pickle
import re

import pytest

from engine_messages import EFFECTIVE_NOT_BEFORE_TERMINATION, NOT_STRICTLY_MONOTONIC, STUB_DATE_OUT_OF_RANGE
from quelt import Calendar, Frequency, Period, QueltError, Rule, Schedule, _quelt, calendars
from threads import background

D = datetime.date
GOV = calendars.us.GOVERNMENT_BOND
rebuild = _quelt._rebuild_schedule
d1, d2, d3 = D(2025, 3, 1), D(2025, 6, 1), D(2025, 9, 1)


def notes(info):
    return getattr(info.value, "__notes__", [])


@pytest.fixture(scope="module")
def s():
    return Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV)


@pytest.fixture(scope="module")
def o(s):
    return s.__reduce__()[1][0]


def test_reduce_form(s):
    f, (origin, ops) = s.__reduce__()
    assert f is _quelt._rebuild_schedule
    assert origin == (D(2025, 1, 31), D(2026, 1, 31), Period.months(3), GOV, "ModifiedFollowing", "Unadjusted",
                      "Backward", False, None, None)
    assert ops == [] and type(origin[3]) is Calendar
    assert s.after(d1).until(d2).__reduce__()[1][1] == [("after", d1), ("until", d2)]
    assert Schedule.from_dates([d1, d2, d3]).after(d2).__reduce__()[1] == ([d1, d2, d3], [("after", d2)])


def derived_calendar():
    return (Calendar("Acme", ["fri", "sat"], [Rule.fixed(7, 4), Rule.nth_weekday(4, "thu", 11)])
            .union(calendars.uk.SETTLEMENT.with_rule(Rule.one_off(D(2025, 5, 6))))
            .with_name("Mixed"))


@pytest.mark.parametrize("make", [
    lambda: Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV),
    lambda: Schedule(D(2025, 2, 14), D(2026, 1, 31), Period.months(3), calendars.WEEKENDS_ONLY),
    lambda: Schedule(D(2025, 1, 15), D(2026, 3, 15), Frequency.SEMIANNUAL, calendars.WEEKENDS_ONLY,
                     rule="forward", next_to_last_date=D(2025, 7, 15), end_of_month=True, convention="preceding",
                     termination_convention="following"),
    lambda: Schedule(D(2025, 1, 10), D(2025, 9, 15), "quarterly", derived_calendar(), first_date=D(2025, 3, 15)),
    lambda: Schedule(D(2025, 1, 10), D(2025, 9, 15), Period.ZERO, GOV, rule="zero"),
    lambda: Schedule(D(2025, 1, 31), D(2027, 1, 31), "monthly", derived_calendar()).after(D(2025, 6, 1))
    .until(D(2026, 6, 1)).after(D(2025, 7, 1)),
    lambda: Schedule.from_dates([d1, d2, d3]).after(d2),
    lambda: Schedule.from_dates([]),
])
def test_round_trip(make):
    x = make()
    for y in (pickle.loads(pickle.dumps(x)), copy.deepcopy(x), copy.copy(x)):
        assert y == x and y is not x and hash(y) == hash(x) and repr(y) == repr(x)
        assert y.periods() == x.periods() and y.reference_periods() == x.reference_periods()
        assert y.generation() == x.generation()
        assert y.__reduce__()[1] == x.__reduce__()[1]


class Reduced:
    """Pickles as the given (f, args)."""

    def __init__(self, reduced):
        self.reduced = reduced

    def __reduce__(self):
        return self.reduced


def with_fresh_calendar(x):
    """x's pickled form with its calendar replaced by one rebuilt from the calendar's own pickle."""
    f, (origin, ops) = x.__reduce__()
    cal = pickle.loads(pickle.dumps(origin[3]))
    return Reduced((f, (origin[:3] + (cal,) + origin[4:], ops)))


@pytest.mark.parametrize("cal", [GOV, derived_calendar(), GOV.union(GOV).union(derived_calendar().union(GOV))],
                         ids=["built-in", "derived", "shared unions"])
def test_pickle_holds_a_calendar_of_its_own(cal):
    # Each pickle writes a new Calendar object, equal to the schedule's: the same bytes as one
    # rebuilt from the calendar's pickle, also next to that calendar or to another pickle of it.
    x = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", cal).after(d1)
    assert x.__reduce__()[1][0][3] == cal and x.__reduce__()[1][0][3] is not cal
    assert x.__reduce__()[1][0][3] is not x.__reduce__()[1][0][3]
    fresh = with_fresh_calendar(x)
    for protocol in (0, pickle.HIGHEST_PROTOCOL):
        assert pickle.dumps(x, protocol) == pickle.dumps(fresh, protocol)
        assert pickle.dumps([cal, x, x], protocol) == pickle.dumps([cal, fresh, fresh], protocol)
    assert copy.deepcopy([cal, x])[1].__reduce__()[1] == x.__reduce__()[1]


def test_rebuild_date_lists():
    assert rebuild((d1, d2), []) == Schedule.from_dates([d1, d2])
    assert len(rebuild([], [])) == 0 and len(rebuild((), [])) == 0
    assert rebuild(origin=[d1], ops=[]).dates() == [d1]
    with pytest.raises(QueltError, match=f"^{re.escape(NOT_STRICTLY_MONOTONIC)}$"):
        rebuild((d2, d1), [])


def test_rebuild_lenient_forms(s, o):
    loose = (o[0], o[1], "quarterly", o[3], "modfollowing", "unadjusted", "BACKWARD", False, None, None)
    y = rebuild(loose, [])
    assert y == s and y.__reduce__()[1] == s.__reduce__()[1]
    assert rebuild(o + ("extra",), []) == s
    assert rebuild(o, [("after", d1)]) == s.after(d1)
    assert rebuild(o, [("after", d1, "ignored")]) == s.after(d1)


@pytest.mark.parametrize("origin, ops, exc, message, note", [
    ("x", [], TypeError, "'str' object is not an instance of 'tuple'", None),
    ([d1, "x"], [], TypeError, "'list' object is not an instance of 'tuple'", None),
    (5, [], TypeError, "'int' object is not an instance of 'tuple'", None),
    ([d1], (), TypeError, "'tuple' object is not an instance of 'list'", "ops"),
    ("x", (), TypeError, "'tuple' object is not an instance of 'list'", "ops"),
    ([d1], [("After", d1)], QueltError, 'unknown schedule op "After"', None),
    ([d1], [("bogus", "x")], TypeError,
     "quelt takes a datetime.date, not a str: parse it first with datetime.date.fromisoformat(...).", None),
    ([d1], [("after",)], IndexError, "tuple index out of range", None),
    ([d1], [["after", d1]], TypeError, "'list' object is not an instance of 'tuple'", None),
    ([d1], [(1, d1)], TypeError, "'int' object is not an instance of 'str'", None),
])
def test_rebuild_refusals(origin, ops, exc, message, note):
    with pytest.raises(exc) as info:
        rebuild(origin, ops)
    assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])


@pytest.mark.parametrize("index, value, exc, message", [
    (4, None, TypeError, "expected a BusinessDayConvention or a str naming one, got NoneType."),
    (6, None, TypeError, None),
    (2, 3, TypeError, "expected a Period, a Frequency, or a str naming a frequency."),
    (3, "us::GOVERNMENT_BOND", TypeError, "'str' object is not an instance of 'Calendar'"),
    (7, 0, TypeError, "'int' object is not an instance of 'bool'"),
    (1, D(2025, 1, 31), QueltError, EFFECTIVE_NOT_BEFORE_TERMINATION),
    (8, D(2027, 1, 1), QueltError, STUB_DATE_OUT_OF_RANGE),
])
def test_rebuild_origin_item_refusals(o, index, value, exc, message):
    bad = o[:index] + (value,) + o[index + 1:]
    with pytest.raises(exc) as info:
        rebuild(bad, [])
    if message is not None:
        assert str(info.value) == message
    assert notes(info) == []


def test_rebuild_short_origin(o):
    with pytest.raises(IndexError):
        rebuild(o[:9], [])
    # the items before the missing one are converted first
    with pytest.raises(TypeError):
        rebuild(("x",), [])


def test_rebuild_while_ops_shrink(o):
    """Another thread emptying the ops list ends the walk early, never crashes it."""
    ops = [("after", D(2025, 1, 1) + datetime.timedelta(days=i)) for i in range(2000)]

    def shrink():
        if ops:
            try:
                ops.pop()
            except IndexError:
                pass

    with background(shrink):
        for _ in range(20):
            rebuild(o, ops)


def cut_one_at_a_time(x, ops):
    for name, cutoff in ops:
        x = x.after(cutoff) if name == "after" else x.until(cutoff)
    return x


@pytest.mark.parametrize("make", [
    # both references set, so every cut decides whether one survives
    lambda: Schedule(D(2025, 1, 10), D(2026, 9, 15), "quarterly", calendars.WEEKENDS_ONLY, first_date=D(2025, 3, 15),
                     next_to_last_date=D(2026, 6, 15)),
    lambda: Schedule.from_dates([D(1901, 1, 1), d1, d2, d3, D(2199, 12, 31)]),
    lambda: Schedule.from_dates([]),
])
def test_rebuilt_cuts_match_cutting_one_at_a_time(make):
    import random
    x = make()
    origin = x.__reduce__()[1][0]
    near = [D(1901, 1, 1), D(2199, 12, 31)] + [day + datetime.timedelta(days=k) for day in x.dates() for k in (-1, 0, 1)
                                               if D(1901, 1, 1) <= day + datetime.timedelta(days=k) <= D(2199, 12, 31)]
    rng = random.Random(12)
    for _ in range(300):
        ops = [(rng.choice(["after", "until"]), rng.choice(near)) for _ in range(rng.randrange(7))]
        want, got = cut_one_at_a_time(x, ops), rebuild(origin, ops)
        assert got == want and got.reference_periods() == want.reference_periods()
        assert got.__reduce__()[1] == want.__reduce__()[1] == (origin, ops)


def test_rebuild_with_many_cuts():
    x = Schedule(D(2025, 1, 10), D(2035, 9, 15), "monthly", calendars.WEEKENDS_ONLY, first_date=D(2025, 3, 15),
                 next_to_last_date=D(2035, 6, 15))
    origin = x.__reduce__()[1][0]
    # 40,000 cuts narrowing the window from both ends, most of them cutting nothing
    ops = []
    for i in range(20000):
        ops += [("after", D(2025, 1, 1) + datetime.timedelta(days=i // 10)),
                ("until", D(2036, 1, 1) - datetime.timedelta(days=i // 10))]
    got = rebuild(origin, ops)
    want = cut_one_at_a_time(x, ops[-2:])
    assert got == want and got.reference_periods() == want.reference_periods()
    assert got.__reduce__()[1] == (origin, ops)
    assert pickle.loads(pickle.dumps(got)) == got

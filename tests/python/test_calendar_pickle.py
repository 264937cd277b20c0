import copy
import datetime
import pickle

import pytest

from quelt import Calendar, QueltError, Rule, Weekday, _quelt, calendars
from threads import run_threads

D = datetime.date
rebuild = _quelt._rebuild_calendar
PATHS = calendars._PATHS  # the engine's table, in its order (builtin_calendars_test holds the two together)


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


def derived_calendars():
    a, b, c = calendars.us.SETTLEMENT, calendars.france.SETTLEMENT, calendars.uk.SETTLEMENT
    acme = Calendar("Acme", ["sat", "sun"], [Rule.fixed(1, 1, shift="forward"), Rule.easter(-2, years=(1990, 2000))])
    return [
        acme,
        Calendar("X"),
        a.with_name("renamed"),
        a.with_weekend(["fri", "sat", "fri"]),
        a.with_rule(Rule.one_off(D(2026, 8, 3))).with_rule(Rule.last_weekday("mon", 8)),
        a.union(b).union(c),
        a.union(b.union(c)),
        acme.union(a.union(acme.with_name("inner"))).with_weekend([]),
    ]


def assert_round_trip(cal):
    back = pickle.loads(pickle.dumps(cal))
    assert back == cal and hash(back) == hash(cal) and repr(back) == repr(cal)
    assert back.name == cal.name and back.weekend == cal.weekend
    span = (D(2020, 1, 1), D(2030, 1, 1))
    assert back.holidays(*span) == cal.holidays(*span)
    assert copy.deepcopy(cal) == cal


@pytest.mark.parametrize("path", PATHS)
def test_builtin_round_trip(path):
    cal = _quelt._builtin(path)
    assert cal.__reduce__() == (rebuild, (path, []))
    # The namespace it prints as holds it.
    namespace, _, name = repr(cal).removeprefix("calendars.").rpartition(".")
    assert repr(cal) == "calendars." + path.replace("::", ".")
    assert getattr(getattr(calendars, namespace) if namespace else calendars, name) == cal
    assert_round_trip(cal)


@pytest.mark.parametrize("index", range(len(derived_calendars())))
def test_derived_round_trip(index):
    assert_round_trip(derived_calendars()[index])


def test_reduce_forms():
    assert rebuild("us::NYSE", []) == _quelt._builtin("us::NYSE")
    assert Calendar("Acme", ["sat", "sun"], [Rule.fixed(1, 1)]).__reduce__()[1] == (
        ("Acme", ["Sat", "Sun"], [Rule.fixed(1, 1)]), [])
    assert calendars.TARGET.with_name("T2").with_weekend(["fri", "fri"]).__reduce__()[1] == (
        "TARGET", [("with_name", "T2"), ("with_weekend", ["Fri", "Fri"])])
    a, b, c = calendars.us.SETTLEMENT, calendars.france.SETTLEMENT, calendars.uk.SETTLEMENT
    assert a.union(b.union(c)).__reduce__()[1] == (
        "us::SETTLEMENT", [("union", ("france::SETTLEMENT", [("union", ("uk::SETTLEMENT", []))]))])
    assert a.union(b).union(c).__reduce__()[1] == (
        "us::SETTLEMENT", [("union", ("france::SETTLEMENT", [])), ("union", ("uk::SETTLEMENT", []))])
    r = Rule.one_off(D(2026, 8, 3))
    assert a.with_rule(r).__reduce__()[1] == ("us::SETTLEMENT", [("with_rule", r)])


def test_lenient_reader_writes_canonical_form():
    cal = rebuild(("X", ("Saturday", Weekday.SUN), ()), [])
    assert cal == Calendar("X", ["sat", "sun"])
    assert cal.__reduce__()[1] == (("X", ["Sat", "Sun"], []), [])
    assert rebuild("TARGET", [("with_name", "x", "ignored")]) == calendars.TARGET.with_name("x")
    assert rebuild(origin="TARGET", ops=[]) == calendars.TARGET

    class Ops(list):
        pass

    class Pair(tuple):
        pass

    assert rebuild("TARGET", Ops([Pair(("with_weekend", ("fri",)))])) == calendars.TARGET.with_weekend(["fri"])


@pytest.mark.parametrize(
    "origin, ops, exc, message, note",
    [
        ("TARGET", (), TypeError, "'tuple' object is not an instance of 'list'", "ops"),
        ("target", [], QueltError, 'no built-in calendar named "target"', None),
        (("X", []), [], ValueError, "expected tuple of length 3, but got tuple of length 2", None),
        (("X", "sat", []), [], TypeError, None, None),
        (("X", None, []), [], TypeError, "'None' is not an instance of 'Sequence'", None),
        (("X", [6], []), [], TypeError, "expected a Weekday or a str naming one, got int.", None),
        (("X", [], [1]), [], TypeError, "'int' object is not an instance of 'Rule'", None),
        ((1, [], []), [], TypeError, "'int' object is not an instance of 'str'", None),
        (5, [], TypeError, "'int' object is not an instance of 'tuple'", None),
        ("\ud800", [], TypeError, "'str' object is not an instance of 'tuple'", None),
        ("TARGET", [("with_name",)], IndexError, "tuple index out of range", None),
        ("TARGET", [("rename", 5)], QueltError, 'unknown calendar op "rename"', None),
        ("TARGET", [("With_Name", "x")], QueltError, 'unknown calendar op "With_Name"', None),
        ("TARGET", [["with_name", "x"]], TypeError, "'list' object is not an instance of 'tuple'", None),
        ("TARGET", [(1, "x")], TypeError, "'int' object is not an instance of 'str'", None),
        ("TARGET", [("with_name", 5)], TypeError, "'int' object is not an instance of 'str'", None),
        ("TARGET", [("with_name", "\ud800")], UnicodeEncodeError, None, None),
        ("TARGET", [("with_rule", "r")], TypeError, "'str' object is not an instance of 'Rule'", None),
        ("TARGET", [("with_weekend", "sat")], TypeError, None, None),
        ("TARGET", [("union", ("us::NYSE", ()))], TypeError, "'tuple' object is not an instance of 'list'", None),
        ("TARGET", [("union", ("us::NYSE", [], []))], ValueError, "expected tuple of length 2, but got tuple of length 3", None),
        ("TARGET", [("union", "us::NYSE")], TypeError, "'str' object is not an instance of 'tuple'", None),
        ("TARGET", [("union", ("us::nyse", []))], QueltError, 'no built-in calendar named "us::nyse"', None),
        ("TARGET", [("with_name", "ok"), ("union", ("TARGET", [("bad", 1)]))], QueltError, 'unknown calendar op "bad"', None),
    ],
)
def test_rebuild_refusals(origin, ops, exc, message, note):
    with pytest.raises(exc) as info:
        rebuild(origin, ops)
    if message:
        assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])


def test_rebuild_argument_errors():
    with pytest.raises(TypeError, match=r"_rebuild_calendar\(\) missing 1 required positional argument: 'ops'"):
        rebuild("TARGET")
    with pytest.raises(TypeError, match=r"got multiple values for argument 'origin'"):
        rebuild("TARGET", [], origin="TARGET")


def nested_pickle_args(depth):
    """(origin, ops) with `depth` unions nested one inside the other."""
    inner = ("TARGET", [])
    for _ in range(depth):
        inner = ("TARGET", [("union", inner)])
    return inner


def test_deep_nesting_is_refused():
    origin, ops = nested_pickle_args(10**6)
    with pytest.raises(QueltError, match="^calendar unions may nest at most 100 deep$"):
        rebuild(origin, ops)
    del origin, ops  # the nested tuples themselves are released by the interpreter


def test_nesting_within_the_limit_works_everywhere():
    depth = 100
    cal = rebuild(*nested_pickle_args(depth))
    assert cal.name == " + ".join(["TARGET"] * (depth + 1))
    assert cal == rebuild(*nested_pickle_args(depth)) and hash(cal) == hash(rebuild(*nested_pickle_args(depth)))
    assert repr(cal).count(".union(") == depth
    assert_round_trip(cal)


def test_calendar_grown_by_unions():
    cal = calendars.TARGET
    for _ in range(99):
        cal = calendars.TARGET.union(cal)
    assert repr(cal).count(".union(") == 99
    assert_round_trip(cal)
    assert cal.union(cal) != cal and cal.union(cal).name.count("TARGET") == 200
    assert_round_trip(cal.union(cal))


def test_deep_nesting_in_a_thread():
    # Threads have stacks of their own; the limit must hold there too.
    origin, ops = nested_pickle_args(10**5)

    def run():
        with pytest.raises(QueltError) as info:
            rebuild(origin, ops)
        assert str(info.value) == "calendar unions may nest at most 100 deep"

    run_threads(run)


def test_ops_list_changed_during_the_walk():
    # Reading a weekend sequence runs its __iter__ between two items of the walk:
    # a shortened list ends the walk, items appended after it began are not read.
    def mutating(action):
        class Weekend(list):
            def __iter__(self):
                action()
                return iter(["sat"])
        return Weekend()

    ops = []
    ops += [("with_weekend", mutating(ops.clear)), ("with_name", "never")]
    assert rebuild("TARGET", ops) == calendars.TARGET.with_weekend(["sat"])

    ops = []
    ops += [("with_weekend", mutating(lambda: ops.append(("with_name", "late"))))]
    assert rebuild("TARGET", ops) == calendars.TARGET.with_weekend(["sat"])

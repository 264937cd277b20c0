"""How large a calendar recipe may grow, counted through every union: a fixed number of parts
(calendars, steps, rules, weekend days) and of name bytes, refused wherever a recipe is made or
read, before the work grows.  Pickles that share one object many times (a few hundred bytes
naming millions of calendars) are refused as soon as their copies pass the limit."""
import copy
import ctypes
import datetime
import gc
import pickle
import subprocess
import sys
import textwrap

import pytest

from quelt import Calendar, DayCount, QueltError, Rule, Schedule, _quelt, calendars
from recipe_limits import NAME_BYTES, PARTS, UNION_DEPTH

D = datetime.date
PARTS_ERROR = (f"calendar recipes may hold at most {PARTS} parts "
               "(calendars, steps, rules and weekend days, through every union)")
NAMES_ERROR = f"calendar recipes may hold at most {NAME_BYTES} bytes of names (through every union)"
rebuild = _quelt._rebuild_calendar
RULE = Rule.fixed(1, 1)


class Pickled:
    """Pickles as a call of _rebuild_calendar with the given (origin, ops), sharing what they share."""

    def __init__(self, origin, ops):
        self.args = (origin, ops)

    def __reduce__(self):
        return rebuild, self.args


def refused(fn, message):
    with pytest.raises(QueltError) as info:
        fn()
    assert str(info.value) == message and getattr(info.value, "__notes__", []) == []


def shared_unions(levels, origin="TARGET", extra=()):
    """(origin, ops) in which each level refers to the level below twice: the pickle memo keeps
    it small, and every reference is read as a copy of its own."""
    inner = (origin, [])
    for _ in range(levels):
        inner = (origin, [("union", inner), ("union", inner), *extra])
    return inner


# The reproducers, at sizes that took seconds or ran out of memory before the limit, and the
# same shape sharing each other kind of object a recipe holds.  Each pickle is under 1 KB.
NAME = "N" * 300
WEEKEND = ["Sat"] * 200
RULES = [RULE] * 200
BOMBS = [
    ("18 levels", lambda: shared_unions(18), PARTS_ERROR),
    ("40 levels", lambda: shared_unions(40), PARTS_ERROR),
    ("custom origin", lambda: shared_unions(30, ("x", ["sat"], [RULE])), PARTS_ERROR),
    ("shared name", lambda: shared_unions(20, (NAME, [], [])), NAMES_ERROR),
    ("shared weekend list", lambda: shared_unions(20, ("x", WEEKEND, [])), PARTS_ERROR),
    ("shared rule list", lambda: shared_unions(20, ("x", [], RULES)), PARTS_ERROR),
    ("shared renames", lambda: shared_unions(20, extra=[("with_name", NAME)]), NAMES_ERROR),
    ("shared with_weekend", lambda: shared_unions(20, extra=[("with_weekend", WEEKEND)]), PARTS_ERROR),
]


@pytest.mark.parametrize("make, message", [b[1:] for b in BOMBS], ids=[b[0] for b in BOMBS])
def test_shared_reference_pickles_are_refused(make, message):
    data = pickle.dumps(Pickled(*make()))
    assert len(data) <= 1024
    refused(lambda: pickle.loads(data), message)


def test_a_bomb_in_a_schedule_pickle_is_refused():
    s = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", calendars.TARGET)
    fn, (origin, ops) = s.__reduce__()
    origin = origin[:3] + (Pickled(*shared_unions(40)),) + origin[4:]

    class Hostile:
        def __reduce__(self):
            return fn, (origin, ops)

    data = pickle.dumps(Hostile())
    assert len(data) <= 1024
    refused(lambda: pickle.loads(data), PARTS_ERROR)


def doubled(times):
    c = Calendar("x", ["sat"], [RULE])
    for _ in range(times):
        c = c.union(c)
    return c


# Calendar("x", ["sat"], [RULE]) holds three parts and each c.union(c) makes 2n + 1 of n, so k
# doublings hold 2 ** (k + 2) - 1 parts with 2 ** k - 1 unions: the most that fit the limit.
MOST_DOUBLINGS = (PARTS + 1).bit_length() - 3


def test_uniting_a_calendar_with_itself_stops_at_the_limit():
    c = doubled(MOST_DOUBLINGS)
    assert repr(c).count(".union(") == 2 ** MOST_DOUBLINGS - 1
    assert 2 ** (MOST_DOUBLINGS + 2) - 1 <= PARTS < 2 ** (MOST_DOUBLINGS + 3) - 1
    refused(lambda: c.union(c), PARTS_ERROR)


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


def malloc_in_use():
    """Bytes malloc has handed out, where the engine's vectors and strings live; 0 where it keeps no count."""
    mallinfo2 = ctypes.CDLL(None).mallinfo2
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def test_a_union_shares_the_other_calendars_recipe():
    # doubled(11) spells 2 ** 11 nested recipes, about half a megabyte were each union to copy the
    # calendar it unites; shared, it holds one node per union() call and its built calendar.
    doubled(11)
    gc.collect()
    before = malloc_in_use()
    if not before:
        pytest.skip("this malloc keeps no count (a sanitizer's allocator)")
    kept = [doubled(11) for _ in range(10)]
    gc.collect()
    assert (malloc_in_use() - before) / len(kept) < 250_000


def walks(cal):
    """Everything a caller may do with a calendar: pickles, copies, identity, derivations, schedules."""
    for protocol in (0, pickle.HIGHEST_PROTOCOL):
        back = pickle.loads(pickle.dumps(cal, protocol))
        assert back == cal and hash(back) == hash(cal) and repr(back) == repr(cal) and back.name == cal.name
    assert copy.deepcopy(cal) == cal and rebuild(*cal.__reduce__()[1]) == cal
    span = (D(2024, 1, 1), D(2026, 1, 1))
    assert back.holidays(*span) == cal.holidays(*span)
    s = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", cal, first_date=D(2025, 3, 15))
    y = pickle.loads(pickle.dumps(s))
    assert y == s and y.__reduce__()[1][0][3] == cal
    bound = DayCount.act_act_icma("quarterly").bind(s)
    y = pickle.loads(pickle.dumps(bound))
    assert y.year_fraction(D(2025, 2, 1), D(2025, 3, 1)) == bound.year_fraction(D(2025, 2, 1), D(2025, 3, 1))


def flat_unions():
    # One origin and two parts a union (its step and its calendar), the name bytes shared out
    # over them: the parts reached to within one, the name bytes exactly.
    unions = (PARTS - 1) // 2
    each = NAME_BYTES // unions
    first = NAME_BYTES - unions * each
    return rebuild(("n" * first, [], []), [("union", (("m" * each, [], []), []))] * unions)


# A custom origin of three parts, shared: each level holds its own origin, two union steps and
# the level below twice, so L levels hold 8 * 2 ** L - 5 parts.  The deepest within the limit:
SHARED_LEVELS = ((PARTS + 5) // 8).bit_length() - 1


# The largest recipes accepted, one per kind of part, each at (or within a few of) the limits.
@pytest.mark.parametrize("make", [
    lambda: Calendar("x", [], [Rule.fixed(1 + i % 12, 1 + i % 28) for i in range(PARTS - 1)]),
    lambda: Calendar("x" * NAME_BYTES, ["sat"] * (PARTS - 1)),
    lambda: doubled(MOST_DOUBLINGS),
    flat_unions,
    lambda: rebuild(*shared_unions(SHARED_LEVELS, ("x", ["sun"], [RULE]))),
], ids=["rules", "weekend days and name", "doubled", "flat unions", "shared pickle within the limit"])
def test_the_largest_recipes_work_through_every_walk(make):
    walks(make())


def test_every_maker_counts_up_to_the_limit_and_refuses_one_more():
    rules = [RULE] * (PARTS - 1)  # with the origin: the limit
    full = Calendar("x", [], rules)
    refused(lambda: Calendar("x", [], rules + [RULE]), PARTS_ERROR)
    refused(lambda: Calendar("x", ["sat"], rules), PARTS_ERROR)
    refused(lambda: full.with_rule(RULE), PARTS_ERROR)
    refused(lambda: full.with_name(""), PARTS_ERROR)
    refused(lambda: full.with_weekend([]), PARTS_ERROR)
    refused(lambda: full.union(calendars.NULL_CALENDAR), PARTS_ERROR)
    refused(lambda: calendars.NULL_CALENDAR.union(full), PARTS_ERROR)
    # A step counts one part, a with_rule two (the step and its rule), a weekend list one a day.
    short = Calendar("x", [], rules[:-4])  # four parts below the limit
    two_rules = short.with_rule(RULE).with_rule(RULE)
    assert repr(two_rules).count("with_rule") == 2
    refused(lambda: two_rules.with_name("y"), PARTS_ERROR)
    assert short.with_weekend(["sat", "sun", "mon"]).weekend
    refused(lambda: short.with_weekend(["sat", "sun", "mon", "tue"]), PARTS_ERROR)
    both = short.union(calendars.NULL_CALENDAR).union(calendars.NULL_CALENDAR)  # NULL_CALENDAR holds no rules
    refused(lambda: both.with_name("y"), PARTS_ERROR)
    # A built-in origin counts its rules, as the built calendar holds them.
    refused(lambda: short.union(calendars.TARGET), PARTS_ERROR)
    # The reader counts the same parts.
    assert rebuild(*full.__reduce__()[1]) == full
    origin, ops = short.__reduce__()[1]
    assert rebuild(origin, ops + [("with_rule", RULE)] * 2) == two_rules
    refused(lambda: rebuild(origin, ops + [("with_rule", RULE)] * 2 + [("with_name", "")]), PARTS_ERROR)
    assert rebuild(origin, ops + [("union", ("NULL_CALENDAR", []))] * 2) == both
    refused(lambda: rebuild(origin, ops + [("union", ("NULL_CALENDAR", []))] * 3), PARTS_ERROR)


def test_name_bytes_count_utf8_and_built_in_display_names():
    assert Calendar("é" * (NAME_BYTES // 2)).name == "é" * (NAME_BYTES // 2)
    refused(lambda: Calendar("é" * (NAME_BYTES // 2) + "x"), NAMES_ERROR)
    target = calendars.TARGET
    rest = NAME_BYTES - len(target.name.encode())
    assert Calendar("x" * rest).union(target).name == "x" * rest + " + " + target.name
    refused(lambda: Calendar("x" * (rest + 1)).union(target), NAMES_ERROR)
    half = Calendar("x" * (NAME_BYTES // 2))
    assert half.with_name("y" * (NAME_BYTES // 2)).name == "y" * (NAME_BYTES // 2)  # renamed: both are counted
    refused(lambda: half.with_name("y" * (NAME_BYTES // 2 + 1)), NAMES_ERROR)
    refused(lambda: half.union(half).with_name("z"), NAMES_ERROR)
    refused(lambda: rebuild(("x" * (NAME_BYTES // 2), [], []), [("with_name", "y" * (NAME_BYTES // 2 + 1))]),
            NAMES_ERROR)


def test_reader_refuses_where_the_count_passes_the_limit():
    origin, ops = Calendar("x", [], [RULE] * (PARTS - 1)).__reduce__()[1]
    # Past the limit, nothing more is read ...
    refused(lambda: rebuild(origin, [("with_name", ""), ("bogus", 1)]), PARTS_ERROR)
    refused(lambda: rebuild(origin, [("union", (5, []))]), PARTS_ERROR)
    # ... and an error met before it wins.
    with pytest.raises(QueltError, match='^unknown calendar op "bogus"$'):
        rebuild(origin, [("bogus", 1), ("with_name", "")])
    with pytest.raises(TypeError):
        rebuild(origin[:2] + ([RULE] * (PARTS - 1) + [5],), [])
    # A nested recipe's parts count with its parents', refused inside it.
    nested = ("x", [], [RULE] * (PARTS // 2))
    refused(lambda: rebuild(nested, [("union", (nested, [("bogus", 1)]))]), PARTS_ERROR)
    # A union too deep is refused for its depth, before its step is counted.
    deep = ("TARGET", [])
    for _ in range(UNION_DEPTH + 1):
        deep = ("TARGET", [("union", deep)])
    with pytest.raises(QueltError, match=f"^calendar unions may nest at most {UNION_DEPTH} deep$"):
        rebuild(*deep)


class Endless:
    """A sequence of a billion copies of one item, counting the items read."""

    def __init__(self, item):
        self.item, self.read = item, 0

    def __len__(self):
        return 10**9

    def __getitem__(self, i):
        if i >= 10**9:
            raise IndexError(i)
        self.read += 1
        return self.item


@pytest.mark.parametrize("item, use", [
    ("sat", lambda seq: Calendar("x", seq)),
    (RULE, lambda seq: Calendar("x", rules=seq)),
    ("sat", lambda seq: calendars.TARGET.with_weekend(seq)),
    ("sat", lambda seq: rebuild(("x", seq, []), [])),
    (RULE, lambda seq: rebuild(("x", [], seq), [])),
    ("sat", lambda seq: rebuild("TARGET", [("with_weekend", seq)])),
], ids=["weekend", "rules", "with_weekend", "pickled weekend", "pickled rules", "pickled with_weekend"])
def test_a_list_too_long_is_refused_without_reading_it_all(item, use):
    seq = Endless(item)
    refused(lambda: use(seq), PARTS_ERROR)
    assert seq.read <= PARTS


def test_built_in_calendars_are_far_within_the_limits():
    every = calendars.NULL_CALENDAR
    custom = Calendar("Acme", ["sat", "sun"], [Rule.fixed(m, 1) for m in range(1, 13)])
    for _ in range(8):
        for p in calendars._PATHS:
            every = every.union(_quelt._builtin(p).with_rule(Rule.one_off(D(2025, 1, 2))))
        every = every.union(custom)
    walks(every)


FRACTION_CHECK = """
import datetime, fractions
from quelt import DayCount
real = fractions.Fraction
quarter = real(1, 4)
calls = []

class F:
    __slots__ = ("_numerator", "_denominator")

    def __new__(cls, n, d):
        calls.append((n, d))
        self = object.__new__(cls)
        self._numerator, self._denominator = n, d
        return self

    def __eq__(self, other):
        return (self._numerator, self._denominator) == (other.numerator, other.denominator)

F.__module__, F.__qualname__ = "fractions", "Fraction"
{extra}
fractions.Fraction = F
f = DayCount.act_360().year_fraction(datetime.date(2025, 1, 1), datetime.date(2025, 4, 1))
print(type(f) is F, len(calls), f == quarter)
"""


# The look-alike: the standard module, name and slots, a __new__ of its own; then one
# whose __new__ copies the real one's qualified name too.
@pytest.mark.parametrize("extra", ["", 'F.__new__.__qualname__ = "Fraction.__new__"'])
def test_a_look_alike_fraction_class_is_called(extra):
    r = subprocess.run([sys.executable, "-c", FRACTION_CHECK.format(extra=extra)], capture_output=True, text=True,
                       timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "1", "True"]


# Each line a scenario prints: a label, how many times the class's own code was asked so far,
# then the Python functions the one year fraction ran (none on the quick route).
FRACTION_ROUTE = """
import datetime, fractions, sys
from quelt import DayCount
real = fractions.Fraction
dc = DayCount.act_360()
calls = []

def route(label):
    ran = []
    sys.setprofile(lambda frame, event, arg: ran.append(frame.f_code.co_qualname) if event == "call" else None)
    try:
        f = dc.year_fraction(datetime.date(2025, 1, 1), datetime.date(2025, 4, 1))
    finally:
        sys.setprofile(None)
    assert type(f) is fractions.Fraction and (f._numerator, f._denominator) == (1, 4), f
    print(label, len(calls), *ran)

def agrees(label):
    # The year fraction does what calling the class does: the same exception, or an equal result.
    def outcome(make):
        try:
            f = make()
        except Exception as e:
            return type(e).__name__, *e.args
        return type(f).__name__, f.numerator, f.denominator
    made = outcome(lambda: dc.year_fraction(datetime.date(2025, 1, 1), datetime.date(2025, 4, 1)))
    assert made == outcome(lambda: real(1, 4)), made
    print(label, *made)

class Replacement:
    # A __new__ whose code can take the place of the standard one's: one free variable,
    # __class__, as it has (the class, once in its place).
    def __new__(cls, *args):
        raise ValueError(f"{__class__.__name__}.__new__ replaced", args)
"""

ROUTE_SCENARIOS = {
    # The standard class is filled in place; once its __new__ is replaced the replacement
    # runs, and once it is put back the class is filled in place again.
    "__new__ replaced after the first fraction": ("""
        route("standard")
        saved = real.__dict__["__new__"]
        def counting(cls, *args):
            calls.append(args)
            return saved.__func__(cls, *args)
        real.__new__ = counting
        try:
            route("replaced")
        finally:
            real.__new__ = saved
        route("restored")
    """, ["standard 0", "replaced 1 counting Fraction.__new__", "restored 1"]),
    # Hot-reload tools replace a function's code in place: neither the class's dict nor its
    # version tag changes, before or after the first fraction.
    "__new__'s code replaced before the first fraction": ("""
        saved = real.__new__.__code__
        real.__new__.__code__ = Replacement.__new__.__code__
        try:
            agrees("replaced")
        finally:
            real.__new__.__code__ = saved
        agrees("restored")
    """, ["replaced ValueError Fraction.__new__ replaced (1, 4)", "restored Fraction 1 4"]),
    "__new__'s code replaced after the first fraction": ("""
        route("standard")
        saved = real.__new__.__code__
        real.__new__.__code__ = Replacement.__new__.__code__
        try:
            agrees("replaced")
        finally:
            real.__new__.__code__ = saved
        route("restored")
    """, ["standard 0", "replaced ValueError Fraction.__new__ replaced (1, 4)", "restored 0"]),
    # The standard __new__ starts with super(Fraction, cls).__new__(cls), which a base can answer.
    "a base given a __new__ after the first fraction": ("""
        import numbers
        route("standard")
        def refusing(cls, *args):
            raise ValueError("Rational.__new__ refuses", cls.__name__, args)
        numbers.Rational.__new__ = staticmethod(refusing)
        try:
            agrees("base __new__")
        finally:
            del numbers.Rational.__new__
        route("removed")
    """, ["standard 0", "base __new__ ValueError Rational.__new__ refuses Fraction ()", "removed 0"]),
    # A look-alike built on the standard __new__ itself, with a metaclass whose call runs first.
    "metaclass call over the standard __new__": ("""
        class Meta(type):
            def __call__(cls, *args):
                calls.append(args)
                return super().__call__(*args)
        class Fraction(metaclass=Meta):
            __slots__ = ("_numerator", "_denominator")
            __new__ = real.__dict__["__new__"]
        Fraction.__module__ = "fractions"
        fractions.Fraction = Fraction
        route("look-alike")
        route("again")
    """, ["look-alike 1 Meta.__call__ Fraction.__new__", "again 2 Meta.__call__ Fraction.__new__"]),
    # The standard class's metaclass given a call after the first fraction: nothing in the
    # class itself changes.
    "metaclass call added after the first fraction": ("""
        route("standard")
        def counting_call(cls, *args):
            calls.append(args)
            return type.__call__(cls, *args)
        type(real).__call__ = counting_call
        try:
            route("metaclass call")
        finally:
            del type(real).__call__
        route("removed")
    """, ["standard 0", "metaclass call 1 counting_call Fraction.__new__", "removed 1"]),
    # Threads making fractions while the class keeps changing under them: every result is
    # right whichever route it took, and the class is filled in place once it settles.
    "__new__ replaced and restored while threads make fractions": ("""
        import threading
        route("standard")
        saved = real.__dict__["__new__"]
        def counting(cls, *args):
            calls.append(args)
            return saved.__func__(cls, *args)
        done, failures = threading.Event(), []
        def work():
            try:
                while not done.is_set():
                    for _ in range(100):
                        f = dc.year_fraction(datetime.date(2025, 1, 1), datetime.date(2025, 4, 1))
                        assert type(f) is real and (f._numerator, f._denominator) == (1, 4), f
            except BaseException as e:
                failures.append(e)
        workers = [threading.Thread(target=work) for _ in range(4)]
        for w in workers:
            w.start()
        try:
            for _ in range(200):
                real.__new__ = counting
                real.__new__ = saved
        finally:
            real.__new__ = saved
            done.set()
            for w in workers:
                w.join()
        assert not failures, failures
        calls.clear()
        route("settled")
    """, ["standard 0", "settled 0"]),
}


# The route is decided once for the process, and these change classes for good: each runs alone.
@pytest.mark.parametrize("name", ROUTE_SCENARIOS)
def test_the_fraction_class_is_filled_in_place_only_while_calling_it_would_do_the_same(name):
    scenario, expected = ROUTE_SCENARIOS[name]
    r = subprocess.run([sys.executable, "-c", FRACTION_ROUTE + textwrap.dedent(scenario)], capture_output=True,
                       text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == expected

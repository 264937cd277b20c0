"""One batch of hostile calls, run in a process of its own by test_fuzz.py.

Every public callable of the extension, found by introspection (module
functions, classes, their methods, slots and getters), is called with hostile
arguments, and every rebuild function with the reconstruction arguments of real
objects mutated structurally.  Each call may raise an ordinary exception and
nothing else: a SystemError, an exception that is not an Exception (quelt's
internal-failure exception among them), a KeyboardInterrupt from a hook that
comes out as anything else, an accepted reconstruction that does not pickle
back equal, or a crash fails the batch.  Before each
call its source is written to stdout, so that a crash leaves its reproducer as
the last line.

    python fuzz_worker.py SEED EXAMPLES [switch ...]
"""

import copy
import datetime
import fractions
import pickle
import re
import sys

from hypothesis import HealthCheck, Phase, given, seed, settings, strategies as st

import quelt
from quelt import _quelt
from threads import run_threads

D = datetime.date

# Kinds of input, named on the command line, so that one that finds a fault can be set
# aside while the fault is fixed.
SWITCHES = {
    # Exact datetime.date objects with impossible fields, made with the pickle constructor.
    "impossible-dates",
    # Calendar recipes nested thousands of unions deep, read in a thread with a 1 MiB stack.
    "deep-recipes",
    # Pickles of a few hundred bytes that share one object per level, naming millions of
    # calendars, and a calendar united with itself until the size limit refuses it.
    "recipe-bombs",
    # Objects whose hooks raise KeyboardInterrupt, which no call may swallow or replace.
    "interrupts",
    # Not a fault: instances made without their constructor.  The class surgery that makes
    # them leaves the constructors of the classes that have one unusable, so only some
    # batches take them.
    "blank-instances",
}


# ---------------------------------------------------------------- hostile objects

class Hostile:
    """Base of the hand-made hostile objects: each prints as the code that makes it."""

    def __init__(self, src):
        self._src = src

    def __repr__(self):
        return self._src


class BadIndex(Hostile):
    def __init__(self, result):
        super().__init__(f"BadIndex({result!r})")
        self.result = result

    def __index__(self):
        if isinstance(self.result, type) and issubclass(self.result, BaseException):
            raise self.result("from __index__")
        return self.result


class PlantedInterrupt(KeyboardInterrupt):
    pass


INTERRUPTS_RAISED = [0]


def interrupt(*_):
    INTERRUPTS_RAISED[0] += 1
    raise PlantedInterrupt("planted")


class Interrupting(Hostile):
    """Every hook a conversion may call raises KeyboardInterrupt."""

    def __init__(self):
        super().__init__("Interrupting()")

    __index__ = __len__ = __iter__ = __getitem__ = __eq__ = __lt__ = __bool__ = __hash__ = __fspath__ = interrupt


class InterruptingDate(D):
    def toordinal(self):
        interrupt()

    def __repr__(self):
        return "InterruptingDate(2024, 1, 31)"


class InterruptingStr(str):
    def __eq__(self, other):
        interrupt()

    __hash__ = str.__hash__

    def __repr__(self):
        return f"InterruptingStr({str(self)!r})"


# Lists that hostile objects change while a call is reading them.
SHARED_OPS = [("with_name", "a"), ("with_weekend", ["sat"]), ("union", ("TARGET", []))]
SHARED_DATES = [D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1)]


class MutatingIndex(Hostile):
    """An integer whose __index__ empties, then refills, the shared lists."""

    def __init__(self):
        super().__init__("MutatingIndex()")

    def __index__(self):
        for lst, full in ((SHARED_OPS, SHARED_OPS_FULL), (SHARED_DATES, SHARED_DATES_FULL)):
            if lst:
                lst.clear()
            else:
                lst.extend(full)
        return 3

    def __eq__(self, other):
        self.__index__()
        return False

    __hash__ = object.__hash__


SHARED_OPS_FULL, SHARED_DATES_FULL = list(SHARED_OPS), list(SHARED_DATES)


class BadEq(Hostile):
    def __init__(self):
        super().__init__("BadEq()")

    def __eq__(self, other):
        raise ValueError("from __eq__")

    __ne__ = __lt__ = __eq__

    def __hash__(self):
        raise ValueError("from __hash__")

    def __bool__(self):
        raise ValueError("from __bool__")


class BadLen(Hostile):
    """A sequence whose __len__ raises, or lies, and whose items are given."""

    def __init__(self, items, length):
        super().__init__(f"BadLen({items!r}, {length!r})")
        self.items, self.length = items, length

    def __len__(self):
        if isinstance(self.length, type):
            raise self.length("from __len__")
        return self.length

    def __getitem__(self, i):
        if i >= len(self.items):
            raise IndexError(i)
        return self.items[i]


class BadIter(list):
    """A list whose iteration raises after the first item."""

    def __iter__(self):
        yield from self[:1]
        raise ValueError("from __iter__")

    def __repr__(self):
        return f"BadIter({list(self)!r})"


class Shrinking(list):
    """A list that empties itself while it is read."""

    def __len__(self):
        n = list.__len__(self)
        self.clear()
        return n

    def __repr__(self):
        return f"Shrinking({list(self)!r})"


class TupleSub(tuple):
    def __repr__(self):
        return f"TupleSub({tuple(self)!r})"


class ListSub(list):
    def __repr__(self):
        return f"ListSub({list(self)!r})"


class StrSub(str):
    def __eq__(self, other):
        raise ValueError("from StrSub.__eq__")

    __hash__ = str.__hash__

    def __repr__(self):
        return f"StrSub({str(self)!r})"


class OrdinalDate(D):
    """A date subclass whose toordinal answers what it is told, or raises."""

    def __new__(cls, answer):
        self = super().__new__(cls, 2024, 1, 31)
        self.answer = answer
        return self

    def toordinal(self):
        if isinstance(self.answer, type) and issubclass(self.answer, BaseException):
            raise self.answer("from toordinal")
        return self.answer

    def __repr__(self):
        return f"OrdinalDate({self.answer!r})"


def self_referencing_list():
    x = []
    x.append(x)
    return x


def impossible_dates():
    """Exact dates with fields no date has, as the date pickle constructor lets one make them."""
    out = []
    for year, month, day in [(1901, 1, 0), (2024, 1, 32), (2199, 12, 255), (1901, 2, 29), (2100, 2, 29),
                             (2024, 4, 31), (2024, 2, 30), (1900, 12, 0), (2200, 1, 0), (9999, 12, 255)]:
        raw = bytes([year >> 8, year & 255, month, day])
        out.append((D(raw), f"datetime.date({raw!r})"))
    return out


def shared_unions(levels, origin="TARGET", extra=()):
    """(origin, ops) whose every level refers to the level below twice."""
    inner = (origin, [])
    for _ in range(levels):
        inner = (origin, [("union", inner), ("union", inner), *extra])
    return inner


def recipe_bomb_forms():
    name, weekend, rules = "N" * 300, ["Sat"] * 200, [quelt.Rule.fixed(1, 1)] * 200
    return [
        ("shared_unions(18)", shared_unions(18)),
        ("shared_unions(40)", shared_unions(40)),
        ("shared_unions(30, ('x', ['sat'], [Rule.fixed(1, 1)]))", shared_unions(30, ("x", ["sat"], rules[:1]))),
        ("shared_unions(20, ('N' * 300, [], []))", shared_unions(20, (name, [], []))),
        ("shared_unions(20, ('x', ['Sat'] * 200, []))", shared_unions(20, ("x", weekend, []))),
        ("shared_unions(20, ('x', [], [Rule.fixed(1, 1)] * 200))", shared_unions(20, ("x", [], rules))),
        ("shared_unions(20, extra=[('with_name', 'N' * 300)])", shared_unions(20, extra=[("with_name", name)])),
        ("shared_unions(400)", shared_unions(400)),
    ]


class NamedTuple(tuple):
    """A tuple that prints as the expression that made it: a bomb's own repr is exponential."""

    def __new__(cls, items, src):
        self = super().__new__(cls, items)
        self.src = src
        return self

    def __repr__(self):
        return self.src


class NamedList(list):
    def __init__(self, items, src):
        super().__init__(items)
        self.src = src

    def __repr__(self):
        return self.src


class PickledRecipe:
    def __init__(self, form):
        self.form = form

    def __reduce__(self):
        return _quelt._rebuild_calendar, self.form


def recipe_bombs():
    """Every bomb pickled and read back, and c = c.union(c) until refused: each must end in a
    QueltError (the fuzz test's timeout catches one that runs on)."""
    for src, form in recipe_bomb_forms():
        data = pickle.dumps(PickledRecipe(form))
        for name, fn in (("pickle.loads", lambda: pickle.loads(data)),
                         ("_rebuild_calendar", lambda: _quelt._rebuild_calendar(*form))):
            print("CASE", f"{name} of {src} ({len(data)} bytes pickled)", flush=True)
            try:
                fn()
            except quelt.QueltError:
                continue
            raise Bad(f"{name} of {src} was accepted")
    # Not the constructor, which the blank-instances batches leave unusable.
    c = _quelt._rebuild_calendar(("x", ["sat"], [quelt.Rule.fixed(1, 1)]), [])
    print("CASE", "c = c.union(c) until refused", flush=True)
    for _ in range(40):
        try:
            c = c.union(c)
        except quelt.QueltError:
            return
    raise Bad("c = c.union(c) was never refused")


def nested_union_ops(depth):
    ops = []
    for _ in range(depth):
        ops = [("union", (("", [], []), ops)), ("with_name", "")]
    return ops


# ---------------------------------------------------------------- the pool of values

def real_objects():
    """Real instances of every class, with their sources."""
    c = quelt.calendars
    us, fr = c.us.SETTLEMENT, c.france.SETTLEMENT
    acme = quelt.Calendar("Acme", ["sat", "sun"], [quelt.Rule.fixed(1, 1, shift="forward"),
                                                   quelt.Rule.easter(-2, years=(1990, 2000))])
    sched = quelt.Schedule(D(2025, 1, 10), D(2025, 9, 15), "quarterly", c.WEEKENDS_ONLY, rule="forward",
                           first_date=D(2025, 3, 15))
    long_sched = quelt.Schedule(D(2025, 1, 15), D(2026, 3, 15), quelt.Period.months(6), us,
                                next_to_last_date=D(2025, 7, 15), end_of_month=True)
    objs = [
        (us, "calendars.us.SETTLEMENT"), (c.TARGET, "calendars.TARGET"), (c.NULL_CALENDAR, "calendars.NULL_CALENDAR"),
        (acme, repr(acme)), (us.union(fr.union(acme)).with_weekend(["fri"]), "us.union(fr.union(acme)).with_weekend(['fri'])"),
        (quelt.Calendar("X"), 'Calendar("X")'),
        (sched, "sched"), (long_sched, "long_sched"), (sched.after(D(2025, 6, 1)), "sched.after(D(2025, 6, 1))"),
        (quelt.Schedule.from_dates([]), "Schedule.from_dates([])"),
        (quelt.Schedule.from_dates([D(2025, 1, 1)]), "Schedule.from_dates([D(2025, 1, 1)])"),
        (quelt.Schedule.from_dates([D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1)]), "Schedule.from_dates([3 dates])"),
        (quelt.DayCount.act_act_icma("quarterly").bind(sched), "DayCount.act_act_icma('quarterly').bind(sched)"),
        (quelt.DayCount.thirty_360_isda(D(2030, 6, 28)), "DayCount.thirty_360_isda(D(2030, 6, 28))"),
        (quelt.Generation("monthly", True), "Generation('monthly', True)"),
    ]
    for expr in ["DayCount.act_360()", "DayCount.act_365_fixed()", "DayCount.act_act_isda()",
                 "DayCount.thirty_360_bond()", "DayCount.thirty_360_us()", "DayCount.thirty_360_european()",
                 "DayCount.act_act_icma('semiannual')",
                 "Period.days(-2147483648)", "Period.months(3)", "Period.ZERO", "Period.years(2147483647)",
                 "Rule.fixed(2, 29, shift='sat back sun forward', years=(1901, 2199))",
                 "Rule.nth_weekday(5, 'fri', 12)", "Rule.last_weekday('mon', 5, years=(2000, 2000))",
                 "Rule.easter(-32768, method='orthodox')", "Rule.one_off(D(2199, 12, 31))",
                 "Frequency.DAILY", "Weekday.SUN", "WeekendShift.FORWARD", "EasterMethod.ORTHODOX",
                 "DateGenerationRule.ZERO", "BusinessDayConvention.MODIFIED_PRECEDING"]:
        objs.append((eval(expr, vars(quelt) | {"D": D}), expr))
    return objs


def blank_objects():
    """Instances of every class made without their constructor (not on a debug interpreter,
    whose type checks abort on the class surgery)."""
    if hasattr(sys, "gettotalrefcount"):
        return []
    out = []
    for name in _quelt.__all__:
        cls = getattr(_quelt, name)
        if not isinstance(cls, type) or issubclass(cls, BaseException):
            continue
        own = cls.__dict__.get("__new__")
        cls.__new__ = lambda k, *a, **kw: object.__new__(k)
        try:
            out.append((cls(), f"<{name} made without its constructor>"))
        finally:
            if own is None:
                del cls.__new__
            else:
                cls.__new__ = own
    return out


def hostile_values(switches):
    ints = [0, 1, -1, 7, 12, 255, 256, 1901, 2199, 32767, -32769, 65535, 65536, 2**31 - 1, 2**31, -2**31,
            -2**31 - 1, 2**63 - 1, 2**63, -2**63, -2**63 - 1, 2**64 - 1, 2**64, -2**64, 10**100, -10**100,
            693961, 803168, 803169]
    values = [(i, repr(i)) for i in ints]
    values += [(True, "True"), (False, "False"), (None, "None"), (..., "..."), (NotImplemented, "NotImplemented")]
    values += [(float(x), f"float({x!r})") for x in ("nan", "inf", "-inf", "-0.0", "1.5", "1e308")]
    texts = ["", "\x00", "a\x00b", "\ud800", "x\udfffy", "modfollowing", "us::NYSE", "TARGET", "days", "months",
             "after", "until", "union", "with_name", "with_weekend", "with_rule", "fixed", "one_off", "easter",
             "nth_weekday", "last_weekday", "act_act_icma", "thirty_360_isda", "act_360", "Mon", "semiannual",
             "Mönday", "\U0001F600", "x" * 5000, "Western", "SatBackSunForward", "backward", "zero"]
    values += [(t, repr(t) if len(t) < 100 else f"{t[0]!r} * {len(t)}") for t in texts]
    values += [(StrSub("weekly"), "StrSub('weekly')"), (b"us::NYSE", "b'us::NYSE'"), (bytearray(b"Mon"), "bytearray(b'Mon')")]
    values += [(D(1901, 1, 1), "D(1901, 1, 1)"), (D(2199, 12, 31), "D(2199, 12, 31)"), (D(2024, 2, 29), "D(2024, 2, 29)"),
               (D(1900, 12, 31), "D(1900, 12, 31)"), (D(2200, 1, 1), "D(2200, 1, 1)"), (D.min, "D.min"), (D.max, "D.max"),
               (datetime.datetime(2024, 1, 1), "datetime.datetime(2024, 1, 1)"),
               (datetime.timedelta(1), "datetime.timedelta(1)"), (datetime.time(1), "datetime.time(1)")]
    for answer in (ValueError, RecursionError, 2**70, -2**70, "x", None, 1.5, True, 693961, 803168, 803169,
                   BadIndex(730000)):
        values.append((OrdinalDate(answer), f"OrdinalDate({answer.__name__ if isinstance(answer, type) else answer!r})"))
    for result in (ValueError, OverflowError, 2**64, -1, 3, "x", 1.5):
        b = BadIndex(result)
        values.append((b, repr(b)))
    values += [(MutatingIndex(), "MutatingIndex()"), (SHARED_OPS, "SHARED_OPS"), (SHARED_DATES, "SHARED_DATES"),
               ([("with_rule", MutatingIndex()), ("with_name", MutatingIndex())], "[('with_rule', MutatingIndex()), ...]"),
               ([D(2025, 1, 1), MutatingIndex()], "[D(2025, 1, 1), MutatingIndex()]")]
    values += [(BadEq(), "BadEq()"), (object(), "object()"), (int, "int"), (quelt.Calendar, "Calendar"),
               (fractions.Fraction(1, 2), "Fraction(1, 2)"), (lambda: None, "lambda: None")]
    values += [([], "[]"), ((), "()"), ({}, "{}"), (set(), "set()"), (frozenset({"sat"}), "frozenset({'sat'})"),
               (iter(["sat"]), "iter(['sat'])"), (range(3), "range(3)"), (range(10**18), "range(10**18)"),
               (self_referencing_list(), "self_referencing_list()"), (["sat", "sun"], "['sat', 'sun']"),
               ((D(2025, 1, 1), D(2025, 6, 1)), "(D(2025, 1, 1), D(2025, 6, 1))"),
               ([D(2025, 6, 1), D(2025, 1, 1)], "[D(2025, 6, 1), D(2025, 1, 1)]"),
               (BadLen(["sat", "sun"], ValueError), "BadLen(['sat', 'sun'], ValueError)"),
               (BadLen(["sat", "sun"], 2**62), "BadLen(['sat', 'sun'], 2**62)"),
               (BadLen([D(2025, 1, 1)], -1), "BadLen([D(2025, 1, 1)], -1)"),
               (BadIter(["sat", "sun"]), "BadIter(['sat', 'sun'])"), (Shrinking(["sat", "sun"]), "Shrinking(['sat', 'sun'])"),
               (TupleSub(("fixed", 7, 4, "None", 1901, 2199)), "TupleSub(('fixed', 7, 4, 'None', 1901, 2199))"),
               (ListSub([("with_name", "x")]), "ListSub([('with_name', 'x')])"),
               ([("union", ("TARGET", []))] * 3, "[('union', ('TARGET', []))] * 3")]
    if "recipe-bombs" in switches:
        for src, (origin, ops) in recipe_bomb_forms()[1::2]:
            values += [(NamedTuple(origin, f"{src}[0]") if isinstance(origin, tuple) else origin, f"{src}[0]"),
                       (NamedList(ops, f"{src}[1]"), f"{src}[1]")]
    try:
        import numpy as np
    except ImportError:
        pass
    else:
        values += [(np.int64(2**63 - 1), "np.int64(2**63 - 1)"), (np.uint64(2**64 - 1), "np.uint64(2**64 - 1)"),
                   (np.int32(-1), "np.int32(-1)"), (np.bool_(True), "np.bool_(True)"), (np.float64("nan"), "np.float64('nan')"),
                   (np.array([1, 2]), "np.array([1, 2])")]
    if "impossible-dates" in switches:
        values += impossible_dates()
    if "interrupts" in switches:
        values += [(Interrupting(), "Interrupting()"), (InterruptingDate(2024, 1, 31), "InterruptingDate(2024, 1, 31)"),
                   (InterruptingStr("weekly"), "InterruptingStr('weekly')"), ([Interrupting()], "[Interrupting()]"),
                   ([D(2025, 1, 1), InterruptingDate(2025, 2, 1)], "[D(2025, 1, 1), InterruptingDate(2025, 2, 1)]"),
                   (("X", [Interrupting()], []), "('X', [Interrupting()], [])"),
                   ([("with_weekend", Interrupting())], "[('with_weekend', Interrupting())]")]
    return values


# ---------------------------------------------------------------- targets by introspection

def targets():
    """(source, callable, needs_receiver_of) for everything public."""
    out = []
    for name in _quelt.__all__:
        obj = getattr(_quelt, name)
        if isinstance(obj, type) and issubclass(obj, BaseException):
            continue
        if not isinstance(obj, type):
            if callable(obj):
                out.append((f"_quelt.{name}", obj, None))
            continue
        out.append((name, obj, None))
        for attr, raw in vars(obj).items():
            if attr in ("__doc__", "__module__", "__text_signature__", "__qualname__", "__dict__"):
                continue
            kind = type(raw).__name__
            if isinstance(raw, staticmethod) or kind == "builtin_function_or_method":
                out.append((f"{name}.{attr}", getattr(obj, attr), None))
            elif kind in ("method_descriptor", "wrapper_descriptor"):
                out.append((f"{name}.{attr}", getattr(obj, attr), obj))
            elif kind == "classmethod_descriptor":
                out.append((f"{name}.{attr}", getattr(obj, attr), None))
            elif kind in ("getset_descriptor", "member_descriptor"):
                out.append((f"{name}.{attr}.__get__", raw.__get__, obj))
                out.append((f"{name}.{attr}.__set__", raw.__set__, obj))
    return out


def parameter_names(fn):
    sig = getattr(fn, "__text_signature__", None) or ""
    sig = re.sub(r"=[^,)]*", "", sig)
    return [n for n in re.findall(r"[A-Za-z_]\w*", sig) if n != "self"]


def plausible_values(reals, switches):
    """Values that pass the conversion of an argument of each name, so that a call
    gets past its first arguments to the later ones and into the engine."""
    cals = [v for v, _ in reals if isinstance(v, quelt.Calendar)]
    scheds = [v for v, _ in reals if isinstance(v, quelt.Schedule)]
    dates = [D(1901, 1, 1), D(2199, 12, 31), D(2024, 2, 29), D(2025, 1, 31), D(2025, 3, 15), D(2026, 1, 31),
             D(2199, 12, 1), D(1901, 1, 31)]
    by_name = {
        "date": dates, "start": dates, "end": dates, "ref_start": dates, "ref_end": dates, "effective": dates,
        "termination": dates, "first_date": dates + [None], "next_to_last_date": dates + [None], "ref_date": dates,
        "cutoff": dates,
        "convention": ["following", "modfollowing", quelt.BusinessDayConvention.PRECEDING, None],
        "termination_convention": ["modpreceding", None], "rule": ["forward", "backward", "zero", None,
                                                                  quelt.Rule.fixed(12, 31, shift="forward")],
        "period": [quelt.Period.months(1), "weekly", quelt.Period.days(-3), quelt.Period.years(300)],
        "tenor": [quelt.Period.months(3), "semiannual", quelt.Period.days(1), quelt.Period.weeks(-1), quelt.Period.ZERO],
        "frequency": ["quarterly", quelt.Frequency.DAILY], "end_of_month": [True, False],
        "name": ["x", "us::NYSE", "TARGET", ""], "weekend": [["sat", "sun"], [], list(quelt.calendars.TARGET.weekend)],
        "rules": [[quelt.Rule.fixed(1, 1)], []], "other": cals, "schedule": scheds, "calendar": cals,
        "month": [1, 2, 12], "day": [1, 29, 31], "n": [1, 5], "weekday": ["mon", quelt.Weekday.FRI],
        "shift": ["sat back sun forward", None], "method": ["orthodox", None], "years": [(1990, 2000), None, (None, 2199)],
        "days": [-2, 0, 39], "year": [1901, 2024, 2199], "spelling": ["mon", "quarterly", "forward", "western"],
        "unit": ["days", "weeks", "months", "years"], "length": [0, 3, -1, 2**31 - 1],
        "dates": [[D(2025, 1, 1), D(2025, 4, 1)], (), [D(2025, 1, 1)]],
        "key": [0, -1, slice(None, None, -1), slice(1, 10**20), slice(None, None, 0), 10**20],
        "value": [quelt.Period.months(1), 2, D(2025, 1, 1)],
        "origin": ["TARGET", ("X", ["sat"], [quelt.Rule.fixed(1, 1)]), [D(2025, 1, 1), D(2025, 2, 1)], SHARED_DATES,
                   scheds[0].__reduce__()[1][0]],
        "ops": [[], SHARED_OPS, [("after", D(2025, 2, 1))], [("until", MutatingIndex())]],
        "state": [("act_360",), ("fixed", 7, 4, "None", 1901, 2199), ("act_act_icma", "Quarterly", scheds[0]),
                  ("one_off", D(2025, 1, 9)), ("thirty_360_isda", D(2030, 2, 28))],
    }
    out = {k: [(v, safe_repr(v)) for v in vs] for k, vs in by_name.items()}
    if "impossible-dates" in switches:
        for name in ("date", "start", "end", "ref_start", "ref_end", "effective", "termination", "first_date",
                     "next_to_last_date", "ref_date", "cutoff"):
            out[name] += impossible_dates()
        out["dates"] += [([d], f"[{s}]") for d, s in impossible_dates()]
    return out


# ---------------------------------------------------------------- structural mutation

def mutations(value, pool):
    """A strategy over structural changes of a pickled reconstruction argument."""
    def mutate(draw, v, depth):
        if depth > 6:
            return v
        choice = draw(st.integers(0, 11))
        if choice == 0:
            return draw(pool)[0]
        if isinstance(v, (tuple, list)) and v:
            items = list(v)
            i = draw(st.integers(0, len(items) - 1))
            if choice <= 4:
                items[i] = mutate(draw, items[i], depth + 1)
            elif choice == 5:
                del items[i]
            elif choice == 6:
                items.insert(i, draw(pool)[0])
            elif choice == 7:
                items.append(items[i])
            elif choice == 8:
                j = draw(st.integers(0, len(items) - 1))
                items[i], items[j] = items[j], items[i]
            elif choice == 9:
                return (list if isinstance(v, tuple) else tuple)(items)
            elif choice == 10:
                return (TupleSub if isinstance(v, tuple) else ListSub)(items)
            elif choice == 11:
                items[i] = v  # the structure nested inside itself
            return type(v)(items) if type(v) in (tuple, list) else items
        return v if choice < 6 else draw(pool)[0]
    return st.composite(lambda draw: mutate(draw, value, 0))()


# ---------------------------------------------------------------- the run

class Bad(AssertionError):
    pass


def safe_repr(v):
    try:
        text = repr(v)
    except Exception as e:
        return f"<unprintable {type(v).__name__}: {type(e).__name__}>"
    return text if len(text) < 2000 else text[:2000] + "..."


def call(fn, args, kwargs, src):
    print("CASE", src, flush=True)
    INTERRUPTS_RAISED[0] = 0
    try:
        result = fn(*args, **kwargs)
    except SystemError as e:
        raise Bad(f"SystemError {e!r} from {src}") from e
    except Bad:
        raise
    except PlantedInterrupt:
        return
    except Exception as e:
        if INTERRUPTS_RAISED[0]:
            raise Bad(f"KeyboardInterrupt replaced by {e!r} in {src}") from None
        return
    except BaseException as e:
        raise Bad(f"{type(e).__module__}.{type(e).__qualname__} {e!r} from {src}") from None
    if INTERRUPTS_RAISED[0]:
        raise Bad(f"KeyboardInterrupt swallowed by {src}")
    try:
        if hasattr(result, "__next__"):
            list(result)
        repr(result)
    except Exception:
        pass
    except BaseException as e:
        raise Bad(f"{type(e).__module__}.{type(e).__qualname__} {e!r} from the result of {src}") from None


def deep_recipes():
    """Calendar recipes nested unions deep, read, printed, hashed, pickled and derived
    (run in a thread with a 1 MiB stack): a clear refusal is fine, a crash is not."""
    rebuild = _quelt._rebuild_calendar
    for depth in (3000, 9000, 20000):
        call(rebuild, (("", [], []), nested_union_ops(depth)), {},
             f"_rebuild_calendar(('', [], []), nested_union_ops({depth})) in a 1 MiB thread")
    lo, hi = 1, 20001  # the deepest recipe that is accepted, by bisection
    while hi - lo > 1:
        mid = (lo + hi) // 2
        print("CASE", f"_rebuild_calendar(('', [], []), nested_union_ops({mid})) in a 1 MiB thread", flush=True)
        try:
            rebuild(("", [], []), nested_union_ops(mid))
            lo = mid
        except Exception:
            hi = mid
    cal = rebuild(("", [], []), nested_union_ops(lo))
    for name, op in (("repr", repr), ("hash", hash), ("pickle round trip", lambda c: pickle.loads(pickle.dumps(c))),
                     ("copy.copy", copy.copy), ("copy.deepcopy", copy.deepcopy), ("union", lambda c: c.union(c)),
                     ("nested union", lambda c: quelt.calendars.TARGET.union(c)),
                     ("with_name", lambda c: c.with_name("x")), ("__reduce__", lambda c: c.__reduce__()),
                     ("==", lambda c: c == c.with_name("y")),
                     ("schedule", lambda c: pickle.loads(pickle.dumps(
                         quelt.Schedule(D(2025, 1, 1), D(2026, 1, 1), "quarterly", c))))):
        call(op, (cal,), {}, f"{name} of the deepest calendar accepted ({lo} unions deep), in a 1 MiB thread")


def pick(items):
    """sampled_from without hashing or comparing the items, which hostile objects refuse."""
    return st.integers(0, len(items) - 1).map(items.__getitem__)


def main():
    run_seed, examples = int(sys.argv[1]), int(sys.argv[2])
    switches = set(sys.argv[3:])
    unknown = switches - SWITCHES
    assert not unknown, unknown
    reals = real_objects()
    values = hostile_values(switches) + reals + (blank_objects() if "blank-instances" in switches else [])
    pool = pick(values)
    plausible = {k: v for k, v in plausible_values(reals, switches).items()}
    targets_ = targets()
    receivers = {}
    for v, s in values:
        receivers.setdefault(type(v), []).append((v, s))
    reductions = []
    for v, s in reals:
        if type(v).__module__ == "quelt" and not isinstance(v, (quelt.Frequency, quelt.Weekday, quelt.WeekendShift,
                                                                 quelt.EasterMethod, quelt.DateGenerationRule,
                                                                 quelt.BusinessDayConvention)):
            fn, args = v.__reduce__()
            reductions.append((fn, args, s))
    print(f"targets {len(targets_)} values {len(values)} reductions {len(reductions)}", flush=True)

    @settings(max_examples=examples, database=None, deadline=None, phases=[Phase.generate, Phase.shrink],
              suppress_health_check=list(HealthCheck), report_multiple_bugs=False)
    @seed(run_seed)
    @given(st.data())
    def hostile_call(data):
        src, fn, owner = data.draw(pick(targets_))
        names = parameter_names(fn)
        args, shown, kwargs = [], [], {}
        if owner is not None:
            own = receivers.get(owner, [])
            v, s = data.draw(pick(own) if own and data.draw(st.integers(0, 4)) else pool)
            args.append(v)
            shown.append(s)
        exact = data.draw(st.integers(0, 3)) > 0
        count = len(names) if exact else data.draw(st.integers(0, len(names) + 2))
        # From a drawn parameter on, the arguments go by keyword (sometimes none do).
        first_keyword = data.draw(st.integers(0, len(names))) if names and data.draw(st.booleans()) else len(names)
        for i in range(count):
            name = names[i] if i < len(names) else None
            good = plausible.get(name)
            v, s = data.draw(pick(good) if good and data.draw(st.integers(0, 3)) else pool)
            if name is not None and i >= first_keyword:
                kwargs[name] = v
                shown.append(f"{name}={s}")
            else:
                args.append(v)
                shown.append(s)
        if not exact and data.draw(st.booleans()):
            key = data.draw(pick(names + ["x", "\ud800", "a\x00b", ""]))
            v, s = data.draw(pool)
            kwargs[key] = v
            shown.append(f"**{{{key!r}: {s}}}")
        call(fn, args, kwargs, f"{src}({', '.join(shown)})")

    @settings(max_examples=max(examples // 2, 1), database=None, deadline=None,
              phases=[Phase.generate, Phase.shrink], suppress_health_check=list(HealthCheck),
              report_multiple_bugs=False)
    @seed(run_seed)
    @given(st.data())
    def mutated_reconstruction(data):
        fn, args, src = data.draw(pick(reductions))
        changed = data.draw(mutations(args, pool))
        if not isinstance(changed, tuple):
            changed = (changed,)
        call(fn, changed, {}, f"{fn.__name__}(*{safe_repr(changed)})  # mutated from {src}")
        # A round trip through pickle must also survive whatever was accepted.
        try:
            rebuilt = fn(*changed)
        except (Exception, PlantedInterrupt):
            return
        def round_trip(x):
            back = pickle.loads(pickle.dumps(x))
            if back != x or hash(back) != hash(x) or repr(back) != repr(x):
                raise Bad(f"pickles back unequal: {fn.__name__}(*{safe_repr(changed)})")
        call(round_trip, (rebuilt,), {}, f"pickle round trip of {fn.__name__}(*{safe_repr(changed)})")

    try:
        hostile_call()
        mutated_reconstruction()
        if "deep-recipes" in switches:
            run_threads(deep_recipes, stack_size=1 << 20)
        if "recipe-bombs" in switches:
            recipe_bombs()
    except Bad as e:
        print("BAD", e, flush=True)
        sys.exit(1)
    print("done", flush=True)


if __name__ == "__main__":
    main()

"""Values crossing the boundary: dates in and out, sequences, booleans, and
first use of the process-wide lookups from many threads at once."""

import datetime
import fractions
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

from engine_messages import DATE_OUT_OF_RANGE
import quelt
from quelt import QueltError, calendars

D = datetime.date
NULL = calendars.NULL_CALENDAR

DATETIME_REFUSAL = (
    "quelt takes a datetime.date, not a datetime.datetime: call .date() on it. Which day a moment "
    "falls on is a time-zone decision, and quelt has no time zones."
)
STR_REFUSAL = "quelt takes a datetime.date, not a str: parse it first with datetime.date.fromisoformat(...)."


class Shifted(D):
    """A date subclass whose own toordinal is honoured."""

    def toordinal(self):
        return super().toordinal() + 1


class Ordinal(D):
    def __new__(cls, ordinal):
        self = super().__new__(cls, 2000, 1, 1)
        self.ordinal = ordinal
        return self

    def toordinal(self):
        return self.ordinal


@pytest.mark.parametrize(
    "arg, exc, message",
    [
        (datetime.datetime(2024, 1, 1), TypeError, DATETIME_REFUSAL),
        ("2024-01-01", TypeError, STR_REFUSAL),
        (None, TypeError, "quelt takes a datetime.date, got NoneType."),
        (45000, TypeError, "quelt takes a datetime.date, got int."),
        (D(2200, 1, 1), QueltError, DATE_OUT_OF_RANGE),
        (D(1900, 12, 31), QueltError, DATE_OUT_OF_RANGE),
        (Ordinal(803169), QueltError, DATE_OUT_OF_RANGE),
        (Ordinal(-(2**63)), QueltError, DATE_OUT_OF_RANGE),
        (Ordinal(2**64), OverflowError, None),
        (Ordinal("x"), TypeError, None),
    ],
)
def test_date_refusals(arg, exc, message):
    with pytest.raises(exc) as info:
        NULL.is_business_day(arg)
    if message is not None:
        assert info.value.args == (message,)
    assert info.value.__notes__ == ["while processing 'date'"]
    assert (exc is QueltError) == isinstance(info.value, QueltError)


def test_range_ends_and_subclasses():
    assert NULL.adjust(D(1901, 1, 1), "following") == D(1901, 1, 1)
    assert NULL.adjust(D(2199, 12, 31), "following") == D(2199, 12, 31)
    assert NULL.adjust(Shifted(2024, 1, 1), "following") == D(2024, 1, 2)
    assert NULL.adjust(Ordinal(693961), "following") == D(1901, 1, 1)
    assert type(NULL.adjust(Shifted(2024, 1, 1), "following")) is D


def test_every_day_round_trips():
    days = NULL.business_days(D(1901, 1, 1), D(2199, 12, 31))
    first = D(1901, 1, 1).toordinal()
    assert len(days) == 109207
    assert all(type(d) is D and d.toordinal() == first + i for i, d in enumerate(days))


def test_fractions_leave_exact_and_reduced():
    dc = quelt.DayCount.act_360()
    assert dc.year_fraction(D(2024, 1, 1), D(2024, 1, 1)) == fractions.Fraction(0, 1)
    f = dc.year_fraction(D(2024, 1, 1), D(2024, 7, 1))
    assert type(f) is fractions.Fraction and (f.numerator, f.denominator) == (91, 180)


class HugeLen:
    """A sequence that claims far more items than it yields."""

    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        if i < 2:
            return ("sat", "sun")[i]
        raise IndexError


def test_sequences():
    assert quelt.Calendar("x", weekend=HugeLen()).weekend == (quelt.Weekday.SAT, quelt.Weekday.SUN)
    assert quelt.Calendar("x", weekend=("sat",)).weekend == (quelt.Weekday.SAT,)
    with pytest.raises(TypeError) as info:
        quelt.Calendar("x", weekend="sat")
    assert info.value.__notes__ == ["while processing 'weekend'"]
    for bad in ({"sat"}, iter(["sat"]), {"sat": 1}):
        with pytest.raises(TypeError, match="is not an instance of 'Sequence'"):
            quelt.Calendar("x", weekend=bad)


def test_booleans():
    np = pytest.importorskip("numpy", exc_type=ImportError)
    cal = calendars.us.NYSE
    d = D(2024, 1, 31)
    assert cal.advance(d, quelt.Period.months(1), "following", np.True_) == D(2024, 2, 29)
    for bad in (1, 0, None):
        with pytest.raises(TypeError) as info:
            cal.advance(d, quelt.Period.months(1), "following", bad)
        assert info.value.__notes__ == ["while processing 'end_of_month'"]


def test_first_use_from_many_threads_at_once():
    # A fresh process, so every once-initialised lookup is raced for.
    code = textwrap.dedent(
        """
        import datetime, pickle, sys
        sys.path.insert(0, sys.argv[1])
        from threads import run_threads

        def work():
            import quelt
            cal = pickle.loads(pickle.dumps(quelt.calendars.us.NYSE.with_name("x")))
            assert cal.adjust(datetime.date(2024, 7, 4), "modfollowing") == datetime.date(2024, 7, 5)
            assert quelt.DayCount.act_365_fixed().year_fraction(
                datetime.date(2024, 1, 1), datetime.date(2025, 1, 1)).as_integer_ratio() == (366, 365)
            try:
                quelt.easter_sunday(1900)
            except quelt.QueltError:
                pass

        run_threads(work, repeat=16)
        if hasattr(sys, "_is_gil_enabled"):
            print("gil", sys._is_gil_enabled())
        """
    )
    here = os.path.dirname(os.path.abspath(__file__))
    r = subprocess.run([sys.executable, "-c", code, here], capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    import sysconfig

    if sysconfig.get_config_var("Py_GIL_DISABLED"):
        assert "gil False" in r.stdout


# --- exact dates whose fields no date has ------------------------------------------
#
# datetime.date's pickle constructor checks only the month, so these are exact
# datetime.date objects with impossible days.

def raw_date(year, month, day):
    return D(bytes([year >> 8, year & 0xFF, month, day]))


IMPOSSIBLE_DATES = [
    raw_date(1901, 1, 0),
    raw_date(2024, 6, 0),
    raw_date(2024, 1, 32),
    raw_date(2199, 12, 255),
    raw_date(2023, 2, 29),
    raw_date(2100, 2, 29),
    raw_date(2024, 2, 30),
] + [raw_date(2024, m, n + 1) for m, n in enumerate([31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31], 1)]


def _entries():
    """(label, call taking one date): every entry that takes a date, with the other arguments valid."""
    d = D(2024, 5, 15)
    cal = calendars.TARGET
    sched = quelt.Schedule(D(2024, 1, 15), D(2025, 1, 15), "quarterly", cal)
    icma = quelt.DayCount.act_act_icma("quarterly")
    pickled = sched.__reduce__()[1][0]

    def origin_with(i, x):
        return tuple(x if j == i else v for j, v in enumerate(pickled))

    entries = [(f"Calendar.{name}:date", lambda x, name=name: getattr(cal, name)(x))
               for name in ("is_weekend", "is_holiday", "is_business_day", "next_business_day", "prev_business_day",
                            "first_business_day_of_month", "last_business_day_of_month")]
    entries += [
        ("Calendar.adjust:date", lambda x: cal.adjust(x, "following")),
        ("Calendar.advance:date", lambda x: cal.advance(x, "quarterly", "following")),
        ("Calendar.holidays:start", lambda x: cal.holidays(x, d)),
        ("Calendar.holidays:end", lambda x: cal.holidays(d, x)),
        ("Calendar.business_days:start", lambda x: cal.business_days(x, d)),
        ("Calendar.business_days:end", lambda x: cal.business_days(d, x)),
        ("Rule.one_off:date", lambda x: quelt.Rule.one_off(x)),
        ("Rule.is_holiday:date", lambda x: quelt.Rule.one_off(d).is_holiday(x)),
        ("DayCount.thirty_360_isda:termination", lambda x: quelt.DayCount.thirty_360_isda(x)),
        ("Schedule.__new__:effective", lambda x: quelt.Schedule(x, D(2025, 1, 15), "quarterly", cal)),
        ("Schedule.__new__:termination", lambda x: quelt.Schedule(D(2024, 1, 15), x, "quarterly", cal)),
        ("Schedule.__new__:first_date",
         lambda x: quelt.Schedule(D(2024, 1, 15), D(2025, 1, 15), "quarterly", cal, first_date=x)),
        ("Schedule.__new__:next_to_last_date",
         lambda x: quelt.Schedule(D(2024, 1, 15), D(2025, 1, 15), "quarterly", cal, next_to_last_date=x)),
        ("Schedule.from_dates:dates", lambda x: quelt.Schedule.from_dates([D(1901, 1, 1), x])),
        ("date + Period", lambda x: x + quelt.Period.days(1)),
        ("date - Period", lambda x: x - quelt.Period.days(1)),
        ("_rebuild_rule", lambda x: quelt._quelt._rebuild_rule(("one_off", x))),
        ("_rebuild_daycount", lambda x: quelt._quelt._rebuild_daycount(("thirty_360_isda", x))),
        ("_rebuild_schedule dates", lambda x: quelt._quelt._rebuild_schedule([x], [])),
        ("_rebuild_schedule cutoff", lambda x: quelt._quelt._rebuild_schedule(pickled, [("after", x)])),
    ]
    entries += [(f"DayCount.{name}:{param}", lambda x, name=name, i=i: getattr(quelt.DayCount.act_360(), name)(
        *[x if j == i else d for j in range(2)])) for name in ("day_count", "year_fraction")
        for i, param in enumerate(("start", "end"))]
    entries += [(f"DayCount.year_fraction_with_reference:{param}", lambda x, i=i: icma.year_fraction_with_reference(
        *[x if j == i else (D(2024, 1, 1), D(2024, 2, 1), D(2024, 1, 1), D(2024, 4, 1))[j] for j in range(4)]))
        for i, param in enumerate(("start", "end", "ref_start", "ref_end"))]
    entries += [(f"Schedule.{name}:{param}", lambda x, name=name: getattr(sched, name)(x))
                for name, param in (("previous_date", "ref_date"), ("next_date", "ref_date"),
                                    ("lower_bound", "ref_date"), ("after", "cutoff"), ("until", "cutoff"))]
    entries += [(f"_rebuild_schedule origin {i}", lambda x, i=i: quelt._quelt._rebuild_schedule(origin_with(i, x), []))
                for i in (0, 1, 8, 9)]
    return entries


DATE_ENTRIES = _entries()
DATE_PARAMETERS = {"date", "start", "end", "effective", "termination", "ref_date", "cutoff", "first_date",
                   "next_to_last_date", "ref_start", "ref_end", "dates"}


def test_the_table_holds_every_parameter_that_takes_a_date():
    import inspect

    wanted = set()
    for cls in (quelt.Calendar, quelt.DayCount, quelt.Period, quelt.Rule, quelt.Generation, quelt.Schedule):
        for name in ["__new__", *vars(cls)]:
            fn = cls if name == "__new__" else getattr(cls, name)
            try:
                params = inspect.signature(fn).parameters
            except (TypeError, ValueError):
                continue
            wanted |= {f"{cls.__name__}.{name}:{p}" for p in params if p in DATE_PARAMETERS}
    assert wanted and wanted <= {label for label, _ in DATE_ENTRIES}


def _outcome(call, arg):
    try:
        call(arg)
    except Exception as e:
        return type(e), e.args, getattr(e, "__notes__", None)
    return None


@pytest.mark.parametrize("label, call", DATE_ENTRIES, ids=[label for label, _ in DATE_ENTRIES])
def test_impossible_exact_dates_are_refused_like_dates_out_of_range(label, call):
    expected = _outcome(call, D(2200, 1, 1))
    assert expected is not None and expected[0] in (QueltError, TypeError)
    for bad in IMPOSSIBLE_DATES:
        assert _outcome(call, bad) == expected, bad.__reduce__()


def test_every_real_exact_date_is_read_as_its_ordinal():
    # The field checks must refuse nothing real: the exact path agrees with
    # toordinal on every day of the span.
    first = D(1901, 1, 1).toordinal()
    days = [D.fromordinal(first + i) for i in range(109208)]
    assert days[-1] == D(2199, 12, 31)
    assert [NULL.adjust(d, "unadjusted") for d in days] == days


@pytest.mark.parametrize("day", [0, 32, 255])
@pytest.mark.parametrize("protocol", [3, pickle.HIGHEST_PROTOCOL])
def test_a_one_off_rule_pickle_with_an_impossible_day_does_not_load(protocol, day):
    data = pickle.dumps(quelt.Rule.one_off(D(2024, 5, 1)), protocol)
    good = bytes([0x07, 0xE8, 5, 1])
    assert data.count(good) == 1
    with pytest.raises(QueltError) as info:
        pickle.loads(data.replace(good, bytes([0x07, 0xE8, 5, day])))
    assert info.value.args == (DATE_OUT_OF_RANGE,)


def test_impossible_dates_are_refused_the_same_every_time():
    # The day 255 once read past the month table: a refusal must not vary.
    cal = calendars.TARGET
    for _ in range(200):
        with pytest.raises(QueltError):
            cal.first_business_day_of_month(raw_date(2199, 12, 255))


# --- numpy's boolean, told by its type's module and name ----------------------------

def _fake_type(name, module, **attrs):
    return type(name, (), {"__module__": module, **attrs})


@pytest.mark.parametrize("cls, outcome", [
    (_fake_type("bool", "numpy", __bool__=lambda self: True), True),
    (_fake_type("bool_", "numpy", __bool__=lambda self: False), False),
    (_fake_type("bool_", "numpy"), "object of type 'bool_' does not define a '__bool__' conversion"),
    (_fake_type("bool", "numpy.core", __bool__=lambda self: True), "'bool' object is not an instance of 'bool'"),
    (_fake_type("numpy.bool", "x", __bool__=lambda self: True), "'numpy.bool' object is not an instance of 'bool'"),
    (_fake_type("Bool", "numpy", __bool__=lambda self: True), "'Bool' object is not an instance of 'bool'"),
    (_fake_type("bool", "numpy\x00", __bool__=lambda self: True), "'bool' object is not an instance of 'bool'"),
    (_fake_type("bool", 7, __bool__=lambda self: True), "'bool' object is not an instance of 'bool'"),
], ids=["bool", "bool_", "no __bool__", "submodule", "dotted name", "case", "NUL", "module not a str"])
def test_numpy_booleans_are_told_by_module_and_name(cls, outcome):
    if isinstance(outcome, bool):
        assert quelt.Generation(quelt.Period.months(1), cls()).end_of_month is outcome
        return
    with pytest.raises(TypeError) as info:
        quelt.Generation(quelt.Period.months(1), cls())
    assert info.value.args == (outcome,)
    assert info.value.__notes__ == ["while processing 'end_of_month'"]


def test_a_numpy_boolean_whose_bool_fails_passes_the_failure_on():
    class Boom(Exception):
        pass

    def fail(self):
        raise Boom

    with pytest.raises(Boom):
        quelt.Generation(quelt.Period.months(1), _fake_type("bool_", "numpy", __bool__=fail)())


# --- failures that a fallback may replace, and those it may not ----------------------

UNSWALLOWABLE = [KeyboardInterrupt, SystemExit, MemoryError, RecursionError]


class Raising(D):
    """A date whose toordinal raises the exception it was made with."""

    def __new__(cls, exc):
        self = super().__new__(cls, 2024, 1, 1)
        self.exc = exc
        return self

    def toordinal(self):
        raise self.exc


class LenRaises:
    def __init__(self, exc):
        self.exc = exc

    def __len__(self):
        raise self.exc

    def __getitem__(self, i):
        if i < 2:
            return ("sat", "sun")[i]
        raise IndexError


@pytest.mark.parametrize("exc", UNSWALLOWABLE)
@pytest.mark.parametrize("fallback", [
    # A list origin that is no date list is read again as the generated form.
    lambda e: quelt._quelt._rebuild_schedule([D(2024, 1, 1), Raising(e)], []),
    # A sequence's length is only a hint.
    lambda e: quelt.Calendar("x", weekend=LenRaises(e)),
], ids=["schedule origin", "length hint"])
def test_interrupts_and_exhaustion_are_never_swallowed(fallback, exc):
    with pytest.raises(exc):
        fallback(exc())


def test_ordinary_failures_there_are_still_replaced():
    with pytest.raises(TypeError) as info:
        quelt._quelt._rebuild_schedule([D(2024, 1, 1), Raising(ValueError("no"))], [])
    assert info.value.args == ("'list' object is not an instance of 'tuple'",)
    assert quelt.Calendar("x", weekend=LenRaises(ValueError())).weekend == (quelt.Weekday.SAT, quelt.Weekday.SUN)


class NoteFails(Exception):
    def add_note(self, note):
        raise self.args[0]


@pytest.mark.parametrize("exc", UNSWALLOWABLE)
def test_a_note_that_cannot_be_added_gives_way_only_to_ordinary_failures(exc):
    original = NoteFails(exc())
    with pytest.raises(exc) as info:
        NULL.is_business_day(Raising(original))
    assert info.value.__context__ is original
    with pytest.raises(NoteFails) as info:
        NULL.is_business_day(Raising(NoteFails(ValueError())))
    assert not hasattr(info.value, "__notes__")


def test_an_unreadable_type_name_stands_in_as_such():
    cls = type("X", (), {})
    cls.__qualname__ = "\ud800"
    with pytest.raises(TypeError) as info:
        quelt.Generation(quelt.Period.months(1), cls())
    assert info.value.args == ("'<failed to extract type name>' object is not an instance of 'bool'",)


def test_an_interrupt_while_recognising_the_fraction_class_reaches_the_caller():
    # A fresh process: the class is recognised once, on first use.
    code = textwrap.dedent(
        """
        import datetime, fractions
        real = fractions.Fraction
        armed = [True]

        class Meta(type):
            def __getattribute__(cls, name):
                if name == "__module__" and armed[0]:
                    armed[0] = False
                    raise KeyboardInterrupt
                return super().__getattribute__(name)

        class Fraction(metaclass=Meta):
            __slots__ = ("_numerator", "_denominator")

            def __new__(cls, n, d):
                return real(n, d)

        fractions.Fraction = Fraction
        import quelt
        dc = quelt.DayCount.act_360()
        try:
            dc.year_fraction(datetime.date(2024, 1, 1), datetime.date(2024, 7, 1))
        except KeyboardInterrupt:
            print("interrupted")
        fractions.Fraction = real  # quelt keeps the class it found; its __new__ needs this back
        print(dc.year_fraction(datetime.date(2024, 1, 1), datetime.date(2024, 7, 1)))
        """
    )
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split("\n")[:2] == ["interrupted", "91/180"]

import copy
import datetime
import pickle
import weakref

import pytest

from engine_messages import DATE_OUT_OF_RANGE, NOT_CANONICAL_FREQUENCY
import quelt
from quelt import Frequency, Period, QueltError, Weekday
from quelt import _quelt
from siphash_ref import py_hash

I32_MIN, I32_MAX = -(2 ** 31), 2 ** 31 - 1
UNITS = {"days": (0, Period.days, "D"), "weeks": (1, Period.weeks, "W"), "months": (2, Period.months, "M"),
         "years": (3, Period.years, "Y")}
D = datetime.date


@pytest.mark.parametrize("unit", UNITS)
@pytest.mark.parametrize("n", [0, 1, -3, 12, I32_MIN, I32_MAX])
def test_value_text_hash_and_pickle(unit, n):
    code, make, letter = UNITS[unit]
    p = make(n)
    assert (p.unit, p.length(), p.is_zero()) == (unit, n, n == 0)
    assert str(p) == f"{n}{letter}"
    assert repr(p) == f"Period.{unit}({n})"
    assert eval(repr(p), {"Period": Period}) == p
    assert hash(p) == py_hash(code.to_bytes(8, "little") + n.to_bytes(4, "little", signed=True))
    assert p.__reduce__() == (_quelt._rebuild_period, (unit, n))
    for clone in (pickle.loads(pickle.dumps(p)), copy.copy(p), copy.deepcopy(p), _quelt._rebuild_period(unit, n),
                  _quelt._rebuild_period(length=n, unit=unit)):
        assert clone == p and hash(clone) == hash(p)


def test_equality_is_by_unit_and_length():
    assert Period.weeks(1) != Period.days(7)
    assert Period.months(12) != Period.years(1)
    assert hash(Period.weeks(1)) != hash(Period.days(7))
    assert Period.weeks(0).is_zero() and Period.weeks(0) != Period.ZERO
    assert Period.weeks(0).normalized() == Period.ZERO
    assert Period.ZERO == Period.days(0) and Period.ZERO is Period.ZERO
    assert Period.days(1) != 1 and Period.days(1) != Frequency.DAILY
    with pytest.raises(TypeError):
        Period.days(1) < Period.days(2)


@pytest.mark.parametrize("period, normal", [
    (Period.months(12), Period.years(1)), (Period.months(-24), Period.years(-2)), (Period.months(6), Period.months(6)),
    (Period.days(-14), Period.weeks(-2)), (Period.days(7), Period.weeks(1)), (Period.days(8), Period.days(8)),
    (Period.weeks(14), Period.weeks(14)), (Period.years(0), Period.ZERO), (Period.months(0), Period.ZERO),
    (Period.years(5), Period.years(5)),
])
def test_normalized(period, normal):
    assert period.normalized() == normal
    assert str(Period.months(12).normalized()) == "1Y"


CANONICAL = [
    (Frequency.ANNUAL, Period.months(12)), (Frequency.SEMIANNUAL, Period.months(6)),
    (Frequency.EVERY_FOURTH_MONTH, Period.months(4)), (Frequency.QUARTERLY, Period.months(3)),
    (Frequency.BIMONTHLY, Period.months(2)), (Frequency.MONTHLY, Period.months(1)),
    (Frequency.EVERY_FOURTH_WEEK, Period.weeks(4)), (Frequency.BIWEEKLY, Period.weeks(2)),
    (Frequency.WEEKLY, Period.weeks(1)), (Frequency.DAILY, Period.days(1)),
]


@pytest.mark.parametrize("freq, period", CANONICAL)
def test_frequency_round_trip(freq, period):
    assert Period.from_frequency(freq) == period
    assert Period.from_frequency(frequency=str(freq)) == period
    got = period.frequency()
    assert got == freq and got is not freq and type(got) is Frequency


def test_frequency_of_other_periods():
    assert Period.days(14).frequency() == Frequency.BIWEEKLY
    assert Period.days(7).frequency() == Frequency.WEEKLY
    assert Period.days(28).frequency() == Frequency.EVERY_FOURTH_WEEK
    assert Period.years(1).frequency() == Frequency.ANNUAL
    assert str(Period.from_frequency("annual")) == "12M"
    for p in [Period.months(5), Period.months(24), Period.days(2), Period.weeks(3), Period.ZERO, Period.months(-1),
              Period.days(-7), Period.years(2), Period.days(0), Period.weeks(-1)]:
        with pytest.raises(QueltError) as info:
            p.frequency()
        assert info.value.args == (NOT_CANONICAL_FREQUENCY,)


def test_from_frequency_refusals_carry_the_note():
    with pytest.raises(QueltError) as info:
        Period.from_frequency("12M")
    assert str(info.value).startswith("unknown Frequency '12M'")
    assert info.value.__notes__ == ["while processing 'frequency'"]
    with pytest.raises(TypeError) as info:
        Period.from_frequency(Period.months(3))
    assert info.value.args == ("expected a Frequency or a str naming one, got Period.",)
    assert info.value.__notes__ == ["while processing 'frequency'"]


@pytest.mark.parametrize("make", [Period.days, Period.weeks, Period.months, Period.years])
def test_static_constructor_arguments(make):
    name = make.__name__
    assert make.__text_signature__ == "(n)"
    assert make(n=5) == make(5)
    assert make(True) == make(1)
    for bad, exc in [(I32_MAX + 1, OverflowError), (I32_MIN - 1, OverflowError), (2 ** 64, OverflowError),
                     ("3", TypeError), (1.0, TypeError), (None, TypeError)]:
        with pytest.raises(exc) as info:
            make(bad)
        assert info.value.__notes__ == ["while processing 'n'"]
    with pytest.raises(OverflowError) as info:
        make(I32_MAX + 1)
    assert str(info.value) == "out of range integral type conversion attempted"
    with pytest.raises(TypeError) as info:
        make()
    assert str(info.value) == f"Period.{name}() missing 1 required positional argument: 'n'"
    with pytest.raises(TypeError) as info:
        make(1, 2)
    assert str(info.value) == f"Period.{name}() takes 1 positional arguments but 2 were given"


def test_multiplication():
    assert 3 * Period.weeks(2) == Period.weeks(6) == Period.weeks(2) * 3
    assert Period.months(3) * -1 == Period.months(-3)
    assert Period.days(I32_MAX) * 1 == Period.days(I32_MAX)
    assert Period.days(I32_MIN) * 1 == Period.days(I32_MIN)
    assert Weekday.TUE * Period.days(5) == Period.days(10)  # anything with __index__
    for a, b in [(Period.days(2 ** 30), 2), (2, Period.days(2 ** 30)), (Period.days(I32_MIN), -1),
                 (Period.days(-(2 ** 16)), 2 ** 16)]:
        with pytest.raises(QueltError) as info:
            a * b
        assert info.value.args == (DATE_OUT_OF_RANGE,)
    for a, b in [(Period.days(1), 2 ** 40), (2 ** 40, Period.days(1)), (Period.days(1), Period.days(1)),
                 (Period.days(1), 1.5), (Period.days(1), None)]:
        with pytest.raises(TypeError, match="unsupported operand"):
            a * b
    with pytest.raises(TypeError):
        Period.days(1) * "2"


def test_a_factor_that_fails_is_not_a_factor_but_interrupts_still_propagate():
    class Broken:
        def __init__(self, exc):
            self.exc = exc

        def __index__(self):
            raise self.exc

    with pytest.raises(TypeError, match="unsupported operand"):
        Period.days(1) * Broken(ValueError("boom"))
    for exc in (KeyboardInterrupt, MemoryError, RecursionError, SystemExit):
        with pytest.raises(exc):
            Period.days(1) * Broken(exc())
        with pytest.raises(exc):
            Broken(exc()) * Period.days(1)


def test_negation():
    assert -Period.months(3) == Period.months(-3)
    assert -Period.ZERO == Period.ZERO
    assert -Period.days(I32_MAX) == Period.days(-I32_MAX)
    with pytest.raises(QueltError) as info:
        -Period.days(I32_MIN)
    assert info.value.args == (DATE_OUT_OF_RANGE,)


@pytest.mark.parametrize("start, period, added, subtracted", [
    (D(2024, 1, 31), Period.months(1), D(2024, 2, 29), D(2023, 12, 31)),
    (D(2024, 3, 31), Period.months(1), D(2024, 4, 30), D(2024, 2, 29)),
    (D(2023, 1, 31), Period.months(1), D(2023, 2, 28), D(2022, 12, 31)),
    (D(2024, 2, 29), Period.years(1), D(2025, 2, 28), D(2023, 2, 28)),
    (D(2024, 2, 29), Period.years(4), D(2028, 2, 29), D(2020, 2, 29)),
    (D(2024, 4, 30), Period.months(1), D(2024, 5, 30), D(2024, 3, 30)),  # no end-of-month snapping
    (D(2024, 1, 31), Period.months(-1), D(2023, 12, 31), D(2024, 2, 29)),
    (D(2024, 12, 31), Period.days(1), D(2025, 1, 1), D(2024, 12, 30)),
    (D(2024, 1, 1), Period.weeks(-2), D(2023, 12, 18), D(2024, 1, 15)),
    (D(2024, 5, 17), Period.ZERO, D(2024, 5, 17), D(2024, 5, 17)),
    (D(1901, 1, 1), Period.days(109207), D(2199, 12, 31), None),
    (D(2199, 12, 31), Period.years(-298), D(1901, 12, 31), None),
    (D(1901, 1, 31), Period.months(3587), D(2199, 12, 31), None),
])
def test_date_arithmetic(start, period, added, subtracted):
    got = start + period
    assert got == added and type(got) is datetime.date
    if subtracted is not None:
        assert start - period == subtracted


@pytest.mark.parametrize("start, period", [
    (D(2199, 12, 31), Period.days(1)), (D(1901, 1, 1), Period.days(-1)), (D(2199, 12, 1), Period.months(1)),
    (D(1901, 1, 1), Period.years(-1)), (D(2024, 1, 1), Period.days(I32_MAX)), (D(2024, 1, 1), Period.days(I32_MIN)),
    (D(2024, 1, 1), Period.weeks(I32_MAX)), (D(2024, 1, 1), Period.months(I32_MIN)),
    (D(2024, 1, 1), Period.years(I32_MAX)), (D(2024, 1, 1), Period.years(I32_MIN)),
    (D(1900, 12, 31), Period.days(1)), (D(2200, 1, 1), Period.days(-1)),
])
def test_date_arithmetic_out_of_range(start, period):
    with pytest.raises(QueltError) as info:
        start + period
    assert info.value.args == (DATE_OUT_OF_RANGE,)
    with pytest.raises(QueltError):
        start - (-period if period.length() != I32_MIN else period)


def test_date_subclass_and_refusals():
    class MyDate(datetime.date):
        pass

    assert MyDate(2024, 1, 31) + Period.months(1) == D(2024, 2, 29)
    with pytest.raises(TypeError) as info:
        datetime.datetime(2024, 1, 1) + Period.days(1)
    assert "not a datetime.datetime" in str(info.value)
    with pytest.raises(TypeError) as info:
        datetime.datetime(2024, 1, 1) - Period.days(1)
    assert "not a datetime.datetime" in str(info.value)
    for a, b in [(Period.months(1), D(2024, 1, 31)), (Period.days(1), Period.days(1)), (1, Period.days(1)),
                 (Period.days(1), 1)]:
        with pytest.raises(TypeError, match="unsupported operand"):
            a + b
    with pytest.raises(TypeError):
        "2024-01-01" + Period.days(1)
    with pytest.raises(TypeError, match="unsupported operand"):
        Period.days(1) - D(2024, 1, 1)


def test_rebuild_period_refusals():
    rebuild = _quelt._rebuild_period
    assert rebuild.__text_signature__ == "(unit, length)"
    for unit, message in [("Days", 'unknown period unit "Days"'), ("", 'unknown period unit ""'),
                          ('da"y\\s\n\t', 'unknown period unit "da\\"y\\\\s\\n\\t"'),
                          ("x\x07\u0301", 'unknown period unit "x\\u{7}\\u{301}"'),
                          ("é😀", 'unknown period unit "é😀"')]:
        with pytest.raises(TypeError) as info:
            rebuild(unit, 1)
        assert info.value.args == (message,)
        assert not hasattr(info.value, "__notes__")
    with pytest.raises(OverflowError) as info:
        rebuild("days", 2 ** 31)
    assert str(info.value) == "out of range integral type conversion attempted"
    assert info.value.__notes__ == ["while processing 'length'"]
    with pytest.raises(TypeError) as info:
        rebuild(b"days", "x")  # unit is read first
    assert str(info.value) == "'bytes' object is not an instance of 'str'"
    assert info.value.__notes__ == ["while processing 'unit'"]
    with pytest.raises(TypeError) as info:
        rebuild("nope", "x")  # the length's conversion comes before the unit's name
    assert info.value.__notes__ == ["while processing 'length'"]
    with pytest.raises(TypeError) as info:
        rebuild("days")
    assert str(info.value) == "_rebuild_period() missing 1 required positional argument: 'length'"
    with pytest.raises(TypeError) as info:
        rebuild()
    assert str(info.value) == "_rebuild_period() missing 2 required positional arguments: 'unit' and 'length'"


def test_class_shape():
    with pytest.raises(TypeError, match="quelt.Period"):
        Period()
    with pytest.raises(TypeError):
        type("Sub", (Period,), {})
    p = Period.days(1)
    with pytest.raises(AttributeError):
        p.extra = 1
    with pytest.raises(AttributeError):
        p.unit = "weeks"
    with pytest.raises(TypeError):
        weakref.ref(p)
    assert Period.__module__ == "quelt" and Period.__qualname__ == "Period"
    assert Period.__doc__.startswith("A signed duration tagged by its calendar unit: days, weeks, months")
    for name in ("length", "is_zero", "normalized", "frequency", "__reduce__"):
        assert getattr(Period, name).__text_signature__ == "($self)"
    assert Period.from_frequency.__text_signature__ == "(frequency)"


def test_pickling_goes_through_the_package():
    data = pickle.dumps(Period.months(3))
    assert b"quelt._quelt" in data and b"_rebuild_period" in data
    assert pickle.loads(data) == Period.months(3)

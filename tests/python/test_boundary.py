"""Values crossing the boundary: dates in and out, sequences, booleans, and
first use of the process-wide lookups from many threads at once."""

import datetime
import fractions
import os
import subprocess
import sys
import textwrap

import pytest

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
        (D(2200, 1, 1), QueltError, "date arithmetic result out of range"),
        (D(1900, 12, 31), QueltError, "date arithmetic result out of range"),
        (Ordinal(803169), QueltError, "date arithmetic result out of range"),
        (Ordinal(-(2**63)), QueltError, "date arithmetic result out of range"),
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

import calendar
import datetime
import fractions
import pickle
import random
import re
from fractions import Fraction as F

import pytest

from engine_messages import DATE_OUT_OF_RANGE, FREQUENCY_TENOR_MISMATCH, INVALID_REFERENCE_PERIOD
from siphash_ref import py_hash as siphash13
from threads import run_threads
from quelt import DayCount, Frequency, Period, QueltError, Schedule, _quelt, calendars

D = datetime.date
WKD = calendars.WEEKENDS_ONLY


def notes(info):
    return getattr(info.value, "__notes__", [])


# --- independent references (ISDA 2006, section 4.16) ---------------------------------

def act_act_isda(a, b):
    if a > b:
        return -act_act_isda(b, a)
    total = F(0)
    while a < b:
        next_year = D(a.year + 1, 1, 1)
        end = min(b, next_year)
        total += F((end - a).days, 366 if calendar.isleap(a.year) else 365)
        a = end
    return total


def last_of_feb(d):
    return d.month == 2 and d.day == calendar.monthrange(d.year, 2)[1]


def thirty(kind, a, b, termination=None):
    if a > b:
        return -thirty(kind, b, a, termination)
    d1, d2 = a.day, b.day
    if kind == "bond":
        d1 = 30 if d1 == 31 else d1
        d2 = 30 if d2 == 31 and d1 == 30 else d2
    elif kind == "us":
        if last_of_feb(a) and last_of_feb(b):
            d2 = 30
        if last_of_feb(a):
            d1 = 30
        if d2 == 31 and d1 >= 30:
            d2 = 30
        if d1 == 31:
            d1 = 30
    elif kind == "european":
        d1 = 30 if d1 == 31 else d1
        d2 = 30 if d2 == 31 else d2
    else:  # isda
        d1 = 30 if d1 == 31 or last_of_feb(a) else d1
        d2 = 30 if d2 == 31 or (last_of_feb(b) and b != termination) else d2
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + (d2 - d1)


TERM = D(2025, 2, 28)
THIRTY = {"bond": DayCount.thirty_360_bond(), "us": DayCount.thirty_360_us(),
          "european": DayCount.thirty_360_european(), "isda": DayCount.thirty_360_isda(TERM)}


def test_random_dates_against_references():
    rng = random.Random(20250131)
    # month ends and February ends are where the 30/360 variants differ
    days = [D(y, m, calendar.monthrange(y, m)[1] - k) for y in range(1999, 2031) for m in range(1, 13)
            for k in (0, 1, 2)] + [D(1901, 1, 1), D(2199, 12, 31), TERM]
    isda = DayCount.act_act_isda()
    for _ in range(3000):
        a, b = rng.choice(days), rng.choice(days)
        assert isda.year_fraction(a, b) == act_act_isda(a, b)
        assert DayCount.act_360().year_fraction(a, b) == F((b - a).days, 360)
        assert DayCount.act_365_fixed().year_fraction(a, b) == F((b - a).days, 365)
        for kind, dc in THIRTY.items():
            n = thirty(kind, a, b, TERM)
            assert dc.day_count(a, b) == n, (kind, a, b)
            assert dc.year_fraction(a, b) == F(n, 360)


@pytest.mark.parametrize("a, b, bond, us, eur, isda", [
    (D(2025, 1, 31), D(2025, 2, 28), 28, 28, 28, 28),  # ISDA: 2025-02-28 is the termination date here
    (D(2025, 2, 28), D(2025, 3, 31), 33, 30, 32, 30),
    (D(2024, 2, 29), D(2025, 2, 28), 359, 360, 359, 358),
    (D(2025, 3, 29), D(2025, 3, 31), 2, 2, 1, 1),
    (D(2025, 3, 30), D(2025, 3, 31), 0, 0, 0, 0),
    (D(2025, 2, 28), D(2024, 2, 29), -359, -360, -359, -358),
])
def test_thirty_360_examples(a, b, bond, us, eur, isda):
    assert [THIRTY[k].day_count(a, b) for k in ("bond", "us", "european", "isda")] == [bond, us, eur, isda]
    assert DayCount.thirty_360_isda(D(2030, 6, 28)).day_count(D(2025, 1, 31), D(2025, 2, 28)) == 30


@pytest.mark.parametrize("dc, a, b, expected", [
    (DayCount.act_360(), D(2025, 1, 1), D(2025, 4, 1), F(1, 4)),
    (DayCount.thirty_360_bond(), D(2025, 1, 1), D(2025, 7, 1), F(1, 2)),
    (DayCount.act_365_fixed(), D(2024, 1, 1), D(2025, 1, 1), F(366, 365)),
    (DayCount.act_act_isda(), D(2024, 1, 1), D(2024, 7, 1), F(91, 183)),
    (DayCount.act_act_isda(), D(2023, 7, 1), D(2024, 7, 1), F(66887, 66795)),
    (DayCount.act_act_isda(), D(2023, 12, 31), D(2025, 1, 2), F(367, 365)),
    (DayCount.act_act_icma("semiannual"), D(2025, 1, 1), D(2025, 1, 2), F(1, 2)),
    (DayCount.act_act_icma(Frequency.DAILY), D(2025, 1, 1), D(2025, 1, 2), F(1, 365)),
])
def test_year_fraction_examples(dc, a, b, expected):
    got = dc.year_fraction(a, b)
    assert type(got) is fractions.Fraction and got == expected
    assert dc.year_fraction(start=b, end=a) == -expected
    assert dc.year_fraction(a, a) == 0 and dc.day_count(a, a) == 0


def test_fraction_objects_are_ordinary():
    got = DayCount.act_360().year_fraction(D(2025, 1, 1), D(2025, 4, 1))
    ref = F(1, 4)
    assert (repr(got), str(got), hash(got), got.numerator, got.denominator) == (
        repr(ref), str(ref), hash(ref), ref.numerator, ref.denominator)
    assert got + 1 == F(5, 4) and pickle.loads(pickle.dumps(got)) == ref and float(got) == 0.25
    neg = DayCount.act_act_isda().year_fraction(D(2024, 7, 1), D(2023, 7, 1))
    assert repr(neg) == "Fraction(-66887, 66795)" and hash(neg) == hash(F(-66887, 66795))
    zero = DayCount.act_360().year_fraction(D(2025, 1, 1), D(2025, 1, 1))
    assert repr(zero) == "Fraction(0, 1)" and hash(zero) == hash(0)


def test_names_and_reprs():
    all_kinds = [DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda(),
                 DayCount.act_act_icma("annual"), DayCount.thirty_360_bond(), DayCount.thirty_360_us(),
                 DayCount.thirty_360_european(), DayCount.thirty_360_isda(D(2030, 6, 28))]
    assert [d.name() for d in all_kinds] == [
        "Actual/360", "Actual/365 (Fixed)", "Actual/Actual (ISDA)", "Actual/Actual (ICMA)",
        "30/360 (Bond Basis)", "30/360 (US)", "30E/360 (Eurobond Basis)", "30E/360 (ISDA)"]
    assert repr(DayCount.act_360()) == "DayCount.act_360()"
    assert repr(DayCount.thirty_360_european()) == "DayCount.thirty_360_european()"
    assert repr(DayCount.act_act_icma(Frequency.EVERY_FOURTH_MONTH)) == \
        "DayCount.act_act_icma(Frequency.EVERY_FOURTH_MONTH)"
    assert repr(all_kinds[-1]) == "DayCount.thirty_360_isda(datetime.date(2030, 6, 28))"
    s = Schedule(D(2025, 1, 15), D(2026, 1, 15), "semiannual", WKD)
    bound = DayCount.act_act_icma("semiannual").bind(s)
    assert repr(bound) == ("DayCount.act_act_icma(Frequency.SEMIANNUAL).bind(Schedule([datetime.date(2025, 1, 15)"
                           " .. datetime.date(2026, 1, 15)], 3 dates))")
    assert bound.name() == "Actual/Actual (ICMA)" and bound.day_count(D(2025, 1, 1), D(2025, 2, 1)) == 31
    with pytest.raises(TypeError):
        DayCount()


def test_with_reference():
    dc = DayCount.act_act_icma("semiannual")
    r = (D(2025, 1, 15), D(2025, 7, 15))
    assert dc.year_fraction_with_reference(D(2025, 3, 1), D(2025, 7, 15), *r) == F(68, 181)
    assert dc.year_fraction_with_reference(D(2024, 11, 1), D(2025, 7, 15), *r) == F(259, 368)
    assert dc.year_fraction_with_reference(D(2025, 7, 15), D(2024, 11, 1), *r) == F(-259, 368)
    assert dc.year_fraction_with_reference(D(2025, 8, 1), D(2026, 2, 1), *r) == F(33355, 66608)
    monthly = DayCount.act_act_icma("monthly")
    assert monthly.year_fraction_with_reference(D(2025, 1, 10), D(2025, 3, 15), D(2025, 2, 15),
                                                D(2025, 3, 15)) == F(67, 372)
    with pytest.raises(QueltError, match=f"^{re.escape(INVALID_REFERENCE_PERIOD)}$"):
        dc.year_fraction_with_reference(D(2025, 1, 1), D(2025, 1, 1), D(2025, 2, 1), D(2025, 2, 1))
    with pytest.raises(QueltError, match=f"^{re.escape(DATE_OUT_OF_RANGE)}$"):
        monthly.year_fraction_with_reference(D(1901, 1, 1), D(1901, 3, 15), D(1901, 2, 15), D(1901, 3, 15))
    with pytest.raises(QueltError) as info:
        DayCount.thirty_360_us().year_fraction_with_reference(*[D(2025, 1, 1)] * 4)
    assert str(info.value) == "30/360 (US) has no reference periods; this is the ACT/ACT ICMA escape hatch"
    # the dates are converted before the kind is judged
    with pytest.raises(TypeError) as info:
        DayCount.thirty_360_us().year_fraction_with_reference(D(2025, 1, 1), D(2025, 1, 2), D(2025, 1, 1), None)
    assert notes(info) == ["while processing 'ref_end'"]


def test_bound_icma():
    six = Period.months(6)
    front = Schedule(D(2025, 3, 1), D(2026, 7, 15), six, calendars.NULL_CALENDAR)
    assert front.reference_periods()[0] == (D(2025, 1, 15), D(2025, 7, 15))
    dc = DayCount.act_act_icma("semiannual").bind(front)
    assert dc.year_fraction(D(2025, 3, 1), D(2026, 7, 15)) == F(249, 181)
    assert dc.year_fraction(D(2024, 1, 1), D(2027, 1, 1)) == F(249, 181)
    assert dc.year_fraction(D(2025, 5, 1), D(2025, 9, 1)) == F(2811, 8326)
    assert dc.year_fraction(D(2020, 1, 1), D(2025, 3, 1)) == 0
    back = Schedule(D(2025, 1, 15), D(2026, 3, 1), six, calendars.NULL_CALENDAR, rule="forward")
    dc = DayCount.act_act_icma("semiannual").bind(back)
    assert dc.year_fraction(D(2025, 1, 15), D(2026, 3, 1)) == F(407, 362)
    assert dc.year_fraction(D(2026, 3, 1), D(2025, 1, 15)) == F(-407, 362)
    listed = Schedule.from_dates([D(2025, 1, 1), D(2025, 4, 1), D(2025, 7, 1), D(2025, 10, 1), D(2026, 1, 1)])
    dc = DayCount.act_act_icma("quarterly").bind(listed)
    assert dc.year_fraction(D(2025, 2, 15), D(2025, 11, 15)) == F(275, 368)
    # binding copied the schedule: dropping it changes nothing
    del listed
    assert dc.year_fraction(D(2025, 2, 15), D(2025, 11, 15)) == F(275, 368)


def test_bound_icma_failing_period_is_an_error():
    """A long first stub whose notional period would start in 1900 cannot be accrued: the
    year fraction says so rather than leave the stub out."""
    s = Schedule(D(1901, 1, 1), D(1901, 5, 15), "monthly", calendars.NULL_CALENDAR, rule="forward",
                 first_date=D(1901, 3, 15))
    assert s.dates() == [D(1901, 1, 1), D(1901, 3, 15), D(1901, 4, 15), D(1901, 5, 15)]
    assert s.reference_periods()[0] == (D(1901, 2, 15), D(1901, 3, 15))
    dc = DayCount.act_act_icma("monthly").bind(s)
    for a, b in [(D(1901, 1, 1), D(1901, 5, 15)), (D(1901, 5, 15), D(1901, 1, 1))]:
        with pytest.raises(QueltError, match=f"^{re.escape(DATE_OUT_OF_RANGE)}$"):
            dc.year_fraction(a, b)
    # the periods after the stub accrue normally
    assert dc.year_fraction(D(1901, 3, 15), D(1901, 5, 15)) == F(1, 6)


@pytest.mark.parametrize("dc, schedule, exc, message, note", [
    (DayCount.act_360(), 42, TypeError, "'int' object is not an instance of 'Schedule'", "schedule"),
    (DayCount.act_360(), "s", TypeError, "'str' object is not an instance of 'Schedule'", "schedule"),
    (DayCount.act_360(), "quarterly-schedule", QueltError,
     "Actual/360 takes no schedule; only ACT/ACT ICMA binds to one", None),
    (DayCount.act_act_icma("semiannual"), "quarterly-schedule", QueltError,
     FREQUENCY_TENOR_MISMATCH, None),
    (DayCount.act_act_icma("semiannual"), "one-date", QueltError,
     INVALID_REFERENCE_PERIOD, None),
])
def test_bind_refusals(dc, schedule, exc, message, note):
    schedules = {"quarterly-schedule": Schedule(D(2025, 1, 15), D(2026, 1, 15), "quarterly", WKD),
                 "one-date": Schedule.from_dates([D(2025, 1, 15)])}
    with pytest.raises(exc) as info:
        dc.bind(schedules.get(schedule, schedule))
    assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])


def test_bind_tenor_matching():
    annual12 = Schedule(D(2025, 1, 15), D(2028, 1, 15), Period.months(12), WKD)
    assert DayCount.act_act_icma("annual").bind(annual12).name() == "Actual/Actual (ICMA)"
    weekly = Schedule(D(2025, 1, 6), D(2025, 3, 3), Period.days(7), WKD)
    DayCount.act_act_icma("weekly").bind(weekly)
    DayCount.act_act_icma("daily").bind(Schedule.from_dates([D(2025, 1, 1), D(2025, 9, 1)]))


def test_equality_and_hash():
    a, b = DayCount.act_act_icma("annual"), DayCount.act_act_icma(Frequency.ANNUAL)
    assert a == b and hash(a) == hash(b)
    assert DayCount.thirty_360_bond() == DayCount.thirty_360_bond()
    assert DayCount.thirty_360_isda(D(2025, 1, 1)) != DayCount.thirty_360_isda(D(2025, 1, 2))
    assert (DayCount.act_360() == 1) is False and DayCount.act_360() != DayCount.act_365_fixed()
    with pytest.raises(TypeError):
        DayCount.act_360() < DayCount.act_360()
    s1 = Schedule(D(2025, 1, 15), D(2026, 1, 15), "semiannual", WKD)
    s2 = Schedule(D(2025, 1, 15), D(2026, 1, 15), Period.months(6), calendars.NULL_CALENDAR)
    s3 = Schedule(D(2024, 7, 15), D(2026, 1, 15), "semiannual", WKD).after(D(2025, 1, 1))
    sa = DayCount.act_act_icma("semiannual")
    assert sa.bind(s1) == sa.bind(s2) == sa.bind(s3) and hash(sa.bind(s1)) == hash(sa.bind(s3))
    assert sa.bind(s1) != sa
    assert sa.bind(s1) != sa.bind(Schedule.from_dates(s1.dates()))  # generation differs
    # hash streams
    assert hash(DayCount.act_360()) == siphash13((0).to_bytes(8, "little"))
    term = D(2030, 6, 28)
    assert hash(DayCount.thirty_360_isda(term)) == siphash13(
        (7).to_bytes(8, "little") + (term.toordinal() - 693961).to_bytes(4, "little"))
    assert hash(sa) == siphash13((3).to_bytes(8, "little") + b"Semiannual\xff" + (0).to_bytes(8, "little"))
    days = b"".join((d.toordinal() - 693961).to_bytes(4, "little") for d in s1)
    assert hash(sa.bind(s1)) == siphash13((3).to_bytes(8, "little") + b"Semiannual\xff" + (1).to_bytes(8, "little")
                                          + len(s1).to_bytes(8, "little") + days)


def test_pickling():
    assert DayCount.act_act_icma(Frequency.QUARTERLY).__reduce__() == (
        _quelt._rebuild_daycount, (("act_act_icma", "Quarterly"),))
    term = D(2030, 6, 28)
    assert DayCount.thirty_360_isda(term).__reduce__()[1] == (("thirty_360_isda", term),)
    assert DayCount.act_365_fixed().__reduce__()[1] == (("act_365_fixed",),)
    s = Schedule(D(2025, 2, 14), D(2026, 1, 31), "quarterly", WKD)
    objects = [DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda(), DayCount.thirty_360_bond(),
               DayCount.thirty_360_us(), DayCount.thirty_360_european(), DayCount.thirty_360_isda(term),
               DayCount.act_act_icma("monthly"), DayCount.act_act_icma("quarterly").bind(s)]
    for x in objects:
        y = pickle.loads(pickle.dumps(x))
        assert y == x and hash(y) == hash(x) and repr(y) == repr(x)
    bound = objects[-1]
    state = bound.__reduce__()[1][0]
    assert state[:2] == ("act_act_icma", "Quarterly") and state[2] == s
    y = pickle.loads(pickle.dumps(bound))
    assert y.year_fraction(D(2025, 2, 14), D(2026, 1, 31)) == bound.year_fraction(D(2025, 2, 14), D(2026, 1, 31))


@pytest.mark.parametrize("state, exc, message, note", [
    (("ACT_360",), QueltError, 'unknown day count "ACT_360"', None),
    (["act_360"], TypeError, "'list' object is not an instance of 'tuple'", "state"),
    ((), IndexError, "tuple index out of range", None),
    (("act_act_icma",), IndexError, "tuple index out of range", None),
    (("act_act_icma", "annual", None), TypeError, "'None' is not an instance of 'Schedule'", None),
    (("act_act_icma", 12), TypeError, None, None),
    (("act_act_icma", "fortnight"), QueltError, None, None),
    (("thirty_360_isda", "2030-06-28"), TypeError, None, None),
    ((1,), TypeError, "'int' object is not an instance of 'str'", None),
    (("act_act_icma", "semiannual", Schedule.from_dates([D(2025, 1, 1)])), QueltError,
     INVALID_REFERENCE_PERIOD, None),
])
def test_rebuild_refusals(state, exc, message, note):
    with pytest.raises(exc) as info:
        _quelt._rebuild_daycount(state)
    if message is not None:
        assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])


def test_rebuild_lenient():
    assert _quelt._rebuild_daycount(("act_360", "anything", 3)) == DayCount.act_360()
    assert _quelt._rebuild_daycount(state=("act_act_icma", Frequency.MONTHLY)) == DayCount.act_act_icma("monthly")
    s = Schedule(D(2025, 1, 15), D(2026, 1, 15), "semiannual", WKD)
    assert _quelt._rebuild_daycount(("act_act_icma", "semiannual", s, "extra")) == \
        DayCount.act_act_icma("semiannual").bind(s)


# The pickled names, which the reader compares byte for byte: no case, space,
# punctuation or alias variant of one names a kind.
CONSTRUCTOR_NAMES = ["act_360", "act_365_fixed", "act_act_isda", "act_act_icma", "thirty_360_bond", "thirty_360_us",
                     "thirty_360_european", "thirty_360_isda"]
NEAR_MISSES = sorted({variant for name in CONSTRUCTOR_NAMES for variant in (
    name.upper(), name.capitalize(), name + " ", " " + name, name.replace("_", "-"), name.replace("_", ""),
    name + "_", "DayCount." + name, name + "()")} | {
    # aliases other libraries and papers use, display names and pieces of names
    "act_365", "act_365f", "actual_360", "act_act", "thirty_360", "thirty_360_eurobond", "thirty_360_nasd",
    "act_act_icma_bound", "Actual/360", "30E/360 (ISDA)", "", "act",
})


@pytest.mark.parametrize("name", NEAR_MISSES)
def test_rebuild_refuses_near_miss_names(name):
    for state in [(name,), (name, "annual"), (name, D(2030, 6, 28))]:
        with pytest.raises(QueltError) as info:
            _quelt._rebuild_daycount(state)
        assert str(info.value) == f'unknown day count "{name}"' and notes(info) == []


@pytest.mark.parametrize("name, shown", [
    ("act_360\n", r'"act_360\n"'), ("act_360\x00", r'"act_360\0"'), ('act_"360"', r'"act_\"360\""'),
    ("act_360\u200b", r'"act_360\u{200b}"'), ("act_36\u2070", '"act_36\u2070"'),
])
def test_rebuild_refusal_quotes_the_name(name, shown):
    with pytest.raises(QueltError, match=f"^unknown day count {re.escape(shown)}$"):
        _quelt._rebuild_daycount((name,))


# A kind whose pickle carries a parameter cannot be read without it.
@pytest.mark.parametrize("name", ["act_act_icma", "thirty_360_isda"])
def test_rebuild_needs_the_parameter(name):
    with pytest.raises(IndexError, match="^tuple index out of range$"):
        _quelt._rebuild_daycount((name,))


# Pickles as written before and read back: the bytes are an external format.
@pytest.mark.parametrize("dc, data", [
    (DayCount.act_360(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x07\x00\x00\x00act_360q\x01\x85q\x02\x85q\x03Rq\x04."),
    (DayCount.act_365_fixed(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\r\x00\x00\x00act_365_fixedq\x01\x85q\x02\x85q\x03Rq\x04."),
    (DayCount.act_act_isda(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x0c\x00\x00\x00act_act_isdaq\x01\x85q\x02\x85q\x03Rq\x04."),
    (DayCount.act_act_icma(Frequency.EVERY_FOURTH_WEEK),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x0c\x00\x00\x00act_act_icmaq\x01X\x0f\x00\x00\x00"
     b"EveryFourthWeekq\x02\x86q\x03\x85q\x04Rq\x05."),
    (DayCount.thirty_360_bond(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x0f\x00\x00\x00thirty_360_bondq\x01\x85q\x02\x85q\x03Rq\x04."),
    (DayCount.thirty_360_us(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\r\x00\x00\x00thirty_360_usq\x01\x85q\x02\x85q\x03Rq\x04."),
    (DayCount.thirty_360_european(),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x13\x00\x00\x00thirty_360_europeanq\x01\x85q\x02\x85q\x03"
     b"Rq\x04."),
    (DayCount.thirty_360_isda(D(2030, 6, 28)),
     b"\x80\x02cquelt._quelt\n_rebuild_daycount\nq\x00X\x0f\x00\x00\x00thirty_360_isdaq\x01cdatetime\ndate\nq\x02"
     b"c_codecs\nencode\nq\x03X\x05\x00\x00\x00\x07\xc3\xae\x06\x1cq\x04X\x06\x00\x00\x00latin1q\x05\x86q\x06Rq\x07"
     b"\x85q\x08Rq\t\x86q\n\x85q\x0bRq\x0c."),
])
def test_pickle_bytes(dc, data):
    assert pickle.dumps(dc, protocol=2) == data
    assert pickle.loads(data) == dc and repr(pickle.loads(data)) == repr(dc)


@pytest.mark.parametrize("call, note", [
    (lambda: DayCount.act_360().year_fraction(datetime.datetime(2025, 1, 1), D(2025, 1, 2)), "start"),
    (lambda: DayCount.act_360().day_count(D(2025, 1, 1), "2025-01-02"), "end"),
    (lambda: DayCount.thirty_360_isda(None), "termination"),
    (lambda: DayCount.act_act_icma(12), "frequency"),
])
def test_argument_notes(call, note):
    with pytest.raises(TypeError) as info:
        call()
    assert notes(info) == [f"while processing '{note}'"]
    with pytest.raises(QueltError) as info:
        DayCount.act_360().year_fraction(D(1900, 12, 31), D(2025, 1, 1))
    assert notes(info) == ["while processing 'start'"]


def test_shared_across_threads():
    s = Schedule(D(2025, 2, 14), D(2035, 1, 31), "quarterly", WKD)
    objects = [DayCount.act_act_isda(), DayCount.thirty_360_isda(D(2030, 2, 28)),
               DayCount.act_act_icma("quarterly").bind(s)]
    rng = random.Random(7)
    pairs = [(D(2025, 1, 1) + datetime.timedelta(rng.randrange(3650)),
              D(2025, 1, 1) + datetime.timedelta(rng.randrange(3650))) for _ in range(200)]
    expected = [[dc.year_fraction(a, b) for a, b in pairs] for dc in objects]

    def work():
        for _ in range(5):
            for dc, want in zip(objects, expected):
                assert [dc.year_fraction(a, b) for a, b in pairs] == want, dc

    run_threads(work, repeat=8)


def test_replaced_fraction_class_is_called():
    """When fractions.Fraction is not the standard library's class, results come from calling it."""
    import subprocess
    import sys
    code = (
        "import fractions, datetime\n"
        "class Tagged:\n"
        "    def __init__(self, *args):\n"
        "        self.tag = args\n"
        "fractions.Fraction = Tagged\n"
        "from quelt import DayCount\n"
        "f = DayCount.act_360().year_fraction(datetime.date(2025, 1, 1), datetime.date(2025, 4, 1))\n"
        "assert type(f) is Tagged and f.tag == (1, 4), (type(f), f)\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)

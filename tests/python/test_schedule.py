import datetime
import re

import pytest

from engine_messages import (DATE_OUT_OF_RANGE, EFFECTIVE_NOT_BEFORE_TERMINATION, NOT_STRICTLY_MONOTONIC,
                             STUB_DATE_OUT_OF_RANGE, ZERO_TENOR)
from siphash_ref import py_hash as siphash13
from threads import run_threads
from quelt import Calendar, Frequency, Generation, Period, QueltError, Rule, Schedule, _quelt, calendars

D = datetime.date
GOV = calendars.us.GOVERNMENT_BOND
WKD = calendars.WEEKENDS_ONLY
NULL = calendars.NULL_CALENDAR


def notes(info):
    return getattr(info.value, "__notes__", [])


@pytest.fixture(scope="module")
def s():
    return Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV)


# effective, termination, tenor, calendar, keywords -> dates, front reference, back reference
GENERATED = [
    pytest.param(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV, {},
                 [D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)], None, None,
                 id="backward-month-ends"),
    pytest.param(D(2025, 2, 14), D(2026, 1, 31), Period.months(3), WKD, {},
                 [D(2025, 2, 14), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)],
                 D(2025, 1, 31), None, id="short-front-stub"),
    pytest.param(D(2025, 1, 15), D(2026, 3, 15), "semiannual", WKD, {"rule": "forward"},
                 [D(2025, 1, 15), D(2025, 7, 15), D(2026, 1, 15), D(2026, 3, 15)], None, D(2026, 7, 15),
                 id="short-back-stub"),
    pytest.param(D(2025, 1, 15), D(2026, 3, 15), "semiannual", WKD,
                 {"rule": "forward", "next_to_last_date": D(2025, 7, 15)},
                 [D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)], None, D(2026, 1, 15), id="long-back-stub"),
    pytest.param(D(2025, 1, 15), D(2026, 3, 15), "semiannual", WKD, {"next_to_last_date": D(2025, 7, 15)},
                 [D(2025, 1, 15), D(2025, 7, 15), D(2026, 3, 15)], None, D(2026, 1, 15),
                 id="long-back-stub-backward"),
    pytest.param(D(2025, 1, 10), D(2025, 9, 15), "quarterly", WKD,
                 {"rule": "forward", "first_date": D(2025, 3, 15)},
                 [D(2025, 1, 10), D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)], D(2024, 12, 16), None,
                 id="front-stub-adjusted"),
    pytest.param(D(2025, 1, 10), D(2025, 9, 15), "quarterly", WKD, {"first_date": D(2025, 3, 15)},
                 [D(2025, 1, 10), D(2025, 3, 17), D(2025, 6, 16), D(2025, 9, 15)], D(2024, 12, 16), None,
                 id="front-stub-adjusted-backward"),
    pytest.param(D(2024, 2, 29), D(2024, 6, 30), "monthly", NULL, {"rule": "forward", "end_of_month": True},
                 [D(2024, 2, 29), D(2024, 3, 31), D(2024, 4, 30), D(2024, 5, 31), D(2024, 6, 30)], None, None,
                 id="end-of-month"),
    pytest.param(D(2024, 2, 29), D(2024, 6, 30), "monthly", NULL, {"rule": "forward"},
                 [D(2024, 2, 29), D(2024, 3, 29), D(2024, 4, 29), D(2024, 5, 29), D(2024, 6, 29), D(2024, 6, 30)],
                 None, D(2024, 7, 29), id="no-end-of-month"),
    pytest.param(D(2025, 1, 4), D(2025, 7, 5), Period.ZERO, WKD,
                 {"rule": "zero", "convention": "following", "termination_convention": "preceding",
                  "first_date": D(2025, 3, 1)},
                 [D(2025, 1, 6), D(2025, 7, 4)], None, None, id="zero-rule"),
    pytest.param(D(2199, 1, 1), D(2199, 6, 30), Period.years(1), WKD, {},
                 [D(2199, 1, 1), D(2199, 6, 30)], D(2198, 6, 29), None, id="range-end-backward"),
]


@pytest.mark.parametrize("eff, term, tenor, cal, kw, dates, front, back", GENERATED)
def test_generation(eff, term, tenor, cal, kw, dates, front, back):
    s = Schedule(eff, term, tenor, cal, **kw)
    assert s.dates() == list(s) == dates
    periods = list(zip(dates, dates[1:]))
    assert s.periods() == periods
    refs = list(periods)
    if front:
        refs[0] = (front, refs[0][1])
    if back:
        refs[-1] = (refs[-1][0], back)
    assert s.reference_periods() == refs
    rule = kw.get("rule", "backward")
    if rule == "zero":
        assert s.generation() is None
    else:
        assert s.generation() == Generation(tenor, kw.get("end_of_month", False))


@pytest.mark.parametrize("eff, term, tenor, kw, message", [
    (D(2025, 1, 31), D(2025, 1, 31), Period.ZERO, {}, EFFECTIVE_NOT_BEFORE_TERMINATION),
    (D(2025, 1, 31), D(2026, 1, 31), Period.ZERO, {}, ZERO_TENOR),
    (D(2025, 1, 31), D(2026, 1, 31), Period.ZERO, {"rule": "zero", "first_date": D(2025, 1, 31)},
     STUB_DATE_OUT_OF_RANGE),
    (D(2025, 1, 31), D(2026, 1, 31), "quarterly", {"first_date": D(2025, 6, 1), "next_to_last_date": D(2025, 6, 1)},
     STUB_DATE_OUT_OF_RANGE),
    (D(2024, 1, 5), D(2024, 1, 9), Period.days(1), {"rule": "forward", "convention": "following"},
     NOT_STRICTLY_MONOTONIC),
    (D(2199, 1, 1), D(2199, 6, 30), Period.years(1), {"rule": "forward"}, DATE_OUT_OF_RANGE),
    (D(2025, 1, 31), D(2026, 1, 31), Period.months(-3), {}, DATE_OUT_OF_RANGE),
])
def test_generation_refusals(eff, term, tenor, kw, message):
    with pytest.raises(QueltError) as info:
        Schedule(eff, term, tenor, WKD, **kw)
    assert str(info.value) == message and notes(info) == []


@pytest.mark.parametrize("args, kw, exc, message, note", [
    ((D(2025, 1, 31), D(2026, 1, 31), 3, GOV), {}, TypeError,
     "expected a Period, a Frequency, or a str naming a frequency.", "tenor"),
    ((D(2025, 1, 31), D(2026, 1, 31), "quarterly", "us::NYSE"), {}, TypeError,
     "'str' object is not an instance of 'Calendar'", "calendar"),
    ((D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV), {"end_of_month": None}, TypeError,
     "'None' is not an instance of 'bool'", "end_of_month"),
    ((datetime.datetime(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV), {}, TypeError, None, "effective"),
    ((D(2025, 1, 31), "2026-01-31", "quarterly", GOV), {}, TypeError, None, "termination"),
    ((D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV), {"convention": "sideways"}, QueltError, None, "convention"),
    ((D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV), {"rule": 1}, TypeError, None, "rule"),
    ((D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV), {"first_date": D(1900, 1, 1)}, QueltError,
     DATE_OUT_OF_RANGE, "first_date"),
])
def test_argument_refusals(args, kw, exc, message, note):
    with pytest.raises(exc) as info:
        Schedule(*args, **kw)
    if message is not None:
        assert str(info.value) == message
    assert notes(info) == [f"while processing '{note}'"]


def test_keyword_only_and_defaults(s):
    with pytest.raises(TypeError, match="takes 4 positional arguments but 5 were given"):
        Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV, "following")
    explicit = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV, convention=None,
                        termination_convention=None, rule=None, first_date=None, next_to_last_date=None)
    assert explicit == s and explicit.__reduce__()[1] == s.__reduce__()[1]


def test_indexing_and_slicing(s):
    assert len(s) == 5 and s[0] == D(2025, 1, 31) and s[-1] == D(2026, 1, 31) and s[-5] == s[0]
    assert s[True] == s[1]
    for bad in (5, -6, 2**62):
        with pytest.raises(IndexError, match="^schedule index out of range$"):
            s[bad]
    with pytest.raises(TypeError):
        s["0"]
    with pytest.raises(OverflowError):
        s[2**70]
    assert s[1:3] == [D(2025, 4, 30), D(2025, 7, 31)]
    assert s[::-1] == list(reversed(s)) == s.dates()[::-1]
    assert s[10:20] == [] and s[::2] == s.dates()[::2] and s[-2:] == s.dates()[-2:]
    with pytest.raises(ValueError):
        s[::0]
    assert D(2025, 4, 30) in s and D(2025, 4, 29) not in s
    assert repr(s) == str(s) == "Schedule([datetime.date(2025, 1, 31) .. datetime.date(2026, 1, 31)], 5 dates)"
    assert s.periods() == s.reference_periods() and len(s.periods()) == 4
    assert s.generation() == Generation(Period.months(3), False)


def test_empty_and_single():
    e = Schedule.from_dates([])
    assert len(e) == 0 and not e and repr(e) == "Schedule([], 0 dates)"
    assert e.dates() == e.periods() == e.reference_periods() == [] and e.generation() is None
    with pytest.raises(IndexError):
        e[0]
    assert e.next_date(D(2025, 1, 1)) is None and e.previous_date(D(2025, 1, 1)) is None
    one = Schedule.from_dates((D(2025, 1, 31),))
    assert repr(one) == "Schedule([datetime.date(2025, 1, 31) .. datetime.date(2025, 1, 31)], 1 dates)"
    assert one.periods() == []


def test_searches(s):
    assert s.next_date(D(2025, 4, 30)) == D(2025, 7, 31)
    assert s.lower_bound(D(2025, 4, 30)) == D(2025, 4, 30)
    assert s.lower_bound(ref_date=D(2025, 5, 1)) == D(2025, 7, 31)
    assert s.previous_date(D(2025, 1, 31)) is None
    assert s.previous_date(D(2025, 2, 1)) == D(2025, 1, 31)
    assert s.next_date(D(2026, 1, 31)) is None and s.lower_bound(D(2026, 2, 1)) is None
    with pytest.raises(TypeError) as info:
        s.next_date("2025-01-01")
    assert notes(info) == ["while processing 'ref_date'"]


def test_cuts(s):
    assert s.after(D(2025, 7, 31)).dates() == [D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)]
    assert s.until(D(2025, 7, 30)).dates() == [D(2025, 1, 31), D(2025, 4, 30)]
    gone = s.after(D(2026, 2, 1))
    assert len(gone) == 0 and gone.generation() == s.generation()
    assert s == s.after(D(2025, 1, 1)) and len(s) == 5
    both = s.after(D(2025, 4, 1)).until(D(2025, 11, 1))
    assert both.dates() == [D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31)]
    assert both.__reduce__()[1][1] == [("after", D(2025, 4, 1)), ("until", D(2025, 11, 1))]
    with pytest.raises(TypeError) as info:
        s.after(None)
    assert notes(info) == ["while processing 'cutoff'"]


def test_cut_drops_only_the_cut_stub():
    stubbed = Schedule(D(2025, 2, 14), D(2026, 1, 31), "quarterly", WKD)
    assert stubbed.after(D(2025, 1, 1)).reference_periods()[0] == (D(2025, 1, 31), D(2025, 4, 30))
    assert stubbed.after(D(2025, 3, 1)).reference_periods()[0] == (D(2025, 4, 30), D(2025, 7, 31))
    assert stubbed.until(D(2025, 8, 1)).reference_periods()[0] == (D(2025, 1, 31), D(2025, 4, 30))


def test_from_dates():
    ds = [D(2025, 1, 31), D(2025, 4, 30), D(2025, 7, 31), D(2025, 10, 31), D(2026, 1, 31)]
    listed = Schedule.from_dates(ds)
    generated = Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", GOV)
    assert listed.dates() == generated.dates() and listed != generated and hash(listed) == hash(generated)
    assert listed.generation() is None
    assert Schedule.from_dates(dates=tuple(ds)) == listed
    for bad in ([ds[1], ds[0]], [ds[0], ds[0]]):
        with pytest.raises(QueltError, match=f"^{re.escape(NOT_STRICTLY_MONOTONIC)}$"):
            Schedule.from_dates(bad)
    for bad, exc in [("2025-01-31", TypeError), ({ds[0]}, TypeError), (None, TypeError),
                     ([ds[0], "x"], TypeError), ([D(1900, 1, 1)], QueltError)]:
        with pytest.raises(exc) as info:
            Schedule.from_dates(bad)
        assert notes(info) == ["while processing 'dates'"]


# A strictly ascending list holds at most one date a day of the supported range.
EVERY_DAY = [D(1901, 1, 1) + datetime.timedelta(days=i) for i in range((D(2199, 12, 31) - D(1901, 1, 1)).days + 1)]
MAX_DATES = len(EVERY_DAY)
TOO_MANY_DATES = f"schedule date lists may hold at most {MAX_DATES} dates (one a day from 1901 to 2199)"
# The two readers of a date list: from_dates and the pickle reader's date-list origin.
DATE_LIST_READERS = [Schedule.from_dates, lambda dates: _quelt._rebuild_schedule(dates, [])]


class LongSequence:
    """A sequence that claims and serves `length` copies of one date, counting the items read."""

    def __init__(self, length):
        self.length, self.reads = length, 0

    def __len__(self):
        return self.length

    def __getitem__(self, i):
        if i >= self.length:
            raise IndexError(i)
        self.reads += 1
        return D(2025, 1, 31)


@pytest.mark.parametrize("read", DATE_LIST_READERS, ids=["from_dates", "_rebuild_schedule"])
def test_a_date_list_is_read_no_further_than_its_limit(read):
    long = LongSequence(10**7)
    with pytest.raises(QueltError) as info:
        read(long)
    assert str(info.value) == TOO_MANY_DATES and notes(info) == []
    assert long.reads == MAX_DATES + 1  # the one past the limit shows the list is longer
    # Every day of the range is the longest list there is; one item more is refused for its length,
    # even where it would break the order too, and nothing after that item is read.
    assert len(read(EVERY_DAY)) == MAX_DATES
    for longer in (EVERY_DAY + [D(2025, 1, 31)], EVERY_DAY + [D(2025, 1, 31), "not read"]):
        with pytest.raises(QueltError, match=f"^{re.escape(TOO_MANY_DATES)}$"):
            read(longer)
    with pytest.raises(TypeError):  # the item past the limit is read, as every item before it
        Schedule.from_dates(EVERY_DAY + ["x"])
    with pytest.raises(QueltError, match=f"^{re.escape(NOT_STRICTLY_MONOTONIC)}$"):
        read(EVERY_DAY[:-2] + EVERY_DAY[-1:] * 2)


def test_equality_and_hash(s):
    assert (s == 1) is False and (s != 1) is True
    with pytest.raises(TypeError):
        s < s
    # different calendars, same value: equal
    assert Schedule(D(2025, 1, 31), D(2026, 1, 31), "quarterly", NULL) == s
    # the generation takes part in ==, not in the hash
    years = Schedule(D(2025, 1, 15), D(2027, 1, 15), Period.years(1), WKD)
    months = Schedule(D(2025, 1, 15), D(2027, 1, 15), Period.months(12), WKD)
    assert years.dates() == months.dates() and years != months and hash(years) == hash(months)
    stream = len(s).to_bytes(8, "little") + b"".join(
        (d.toordinal() - 693961).to_bytes(4, "little") for d in s)
    assert hash(s) == siphash13(stream)


def test_keeps_its_own_calendar_copy():
    cal = Calendar("Acme", ["sat", "sun"], [Rule.fixed(3, 17)])
    s = Schedule(D(2025, 1, 17), D(2025, 5, 17), "monthly", cal, convention="following")
    assert D(2025, 3, 18) in s  # 17 March is a holiday
    derived = cal.with_name("Other").union(calendars.uk.SETTLEMENT)
    t = Schedule(D(2025, 1, 17), D(2025, 5, 17), "monthly", derived, convention="following")
    del cal, derived
    assert t.__reduce__()[1][0][3] == Calendar("Acme", ["sat", "sun"], [Rule.fixed(3, 17)]).with_name(
        "Other").union(calendars.uk.SETTLEMENT)


def test_class_properties(s):
    assert Schedule.__text_signature__ == (
        "(effective, termination, tenor, calendar, *, convention=None, termination_convention=None, "
        "rule=None, end_of_month=False, first_date=None, next_to_last_date=None)")
    assert Schedule.from_dates.__text_signature__ == "(dates)"
    with pytest.raises(TypeError):
        class Sub(Schedule):
            pass
    with pytest.raises(AttributeError):
        s.x = 1


def test_shared_across_threads(s):
    expected = (s.dates(), s.periods(), s.reference_periods(), hash(s), repr(s))

    def work():
        for _ in range(300):
            assert (s.dates(), s.periods(), s.reference_periods(), hash(s), repr(s)) == expected
            assert s.after(D(2025, 7, 31)).dates() == expected[0][2:]
            assert list(reversed(s)) == expected[0][::-1] and s[1:4] == expected[0][1:4]

    run_threads(work, repeat=8)

import datetime
import re

import pytest

from engine_messages import DATE_OUT_OF_RANGE
from siphash_ref import py_hash as siphash13
from quelt import (BusinessDayConvention, Calendar, Period, QueltError, Rule, Weekday, WeekendShift, _quelt,
                   calendars)

D = datetime.date
US = calendars.us.SETTLEMENT


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


def test_builtin_lookup():
    nyse = _quelt._builtin("us::NYSE")
    assert nyse.name == "New York stock exchange"
    assert nyse.weekend == (Weekday.SAT, Weekday.SUN)
    assert repr(nyse) == "calendars.us.NYSE"
    again = _quelt._builtin(name="us::NYSE")
    assert again is not nyse and again == nyse and hash(again) == hash(nyse)
    assert calendars.us.NYSE == nyse and calendars.TARGET == _quelt._builtin("TARGET")
    assert repr(_quelt._builtin("NULL_CALENDAR")) == "calendars.NULL_CALENDAR"


@pytest.mark.parametrize("path", ["us::nyse", "us.NYSE", "US::NYSE", " us::NYSE", "", "us::NYSE\n"])
def test_builtin_unknown(path):
    with pytest.raises(QueltError) as info:
        _quelt._builtin(path)
    assert str(info.value) == "no built-in calendar named " + '"' + path.replace("\n", "\\n") + '"'


def test_builtin_unknown_quotes_the_path_as_a_literal():
    # The one place a failed lookup becomes an error escapes what it names.
    with pytest.raises(QueltError) as info:
        _quelt._builtin('a"b\\c\td\0')
    assert str(info.value) == 'no built-in calendar named "a\\"b\\\\c\\td\\0"'


@pytest.mark.parametrize("arg", [b"us::NYSE", 1, None])
def test_builtin_type(arg):
    with pytest.raises(TypeError) as info:
        _quelt._builtin(arg)
    assert notes(info) == ["while processing 'name'"]


def test_target_hash_stream():
    stream = bytes(8) + b"TARGET\xff" + bytes(8)
    assert hash(calendars.TARGET) == siphash13(stream)


def test_custom_hash_stream():
    cal = Calendar("X", ["sat"], [Rule.one_off(D(1901, 1, 2))]).with_name("Y")
    stream = ((1).to_bytes(8, "little") + b"X\xff" + (1).to_bytes(8, "little") + b"Sat\xff" + (1).to_bytes(8, "little")
              + (4).to_bytes(8, "little") + (1).to_bytes(4, "little")
              + (1).to_bytes(8, "little") + (0).to_bytes(8, "little") + b"Y\xff")
    assert hash(cal) == siphash13(stream)


def test_constructor():
    acme = Calendar("Acme", ["sat", "sun"], [Rule.fixed(1, 1)])
    assert acme.name == "Acme"
    assert repr(acme) == 'Calendar("Acme", [Weekday.SAT, Weekday.SUN], [Rule.fixed(1, 1, shift=WeekendShift.NONE)])'
    x = Calendar("X")
    assert x.weekend == () and repr(x) == 'Calendar("X", [], [])'
    assert x == Calendar("X", []) == Calendar("X", [], []) == Calendar(name="X", weekend=(), rules=())
    assert x.is_business_day(D(2024, 7, 6)) and not x.is_weekend(D(2024, 7, 6))
    odd = Calendar("X", ["sun", "sat", "sat"])
    assert odd.weekend == (Weekday.SAT, Weekday.SUN)
    assert odd != Calendar("X", ["sat", "sun"])
    assert repr(odd) == 'Calendar("X", [Weekday.SUN, Weekday.SAT, Weekday.SAT], [])'
    assert Calendar("X", ["sat", "sun"]) != Calendar("X", ["sun", "sat"])
    assert Calendar("X", (Weekday.FRI, "Saturday")).weekend == (Weekday.FRI, Weekday.SAT)


def test_weekend_getter_makes_new_objects():
    w = US.weekend
    assert w == (Weekday.SAT, Weekday.SUN) and w[0] is not Weekday.SAT


@pytest.mark.parametrize(
    "args, exc, message, note",
    [
        (("X", None), TypeError, "'None' is not an instance of 'Sequence'", "weekend"),
        (("X", "sat"), TypeError, None, "weekend"),
        (("X", {"sat"}), TypeError, "'set' object is not an instance of 'Sequence'", "weekend"),
        (("X", [6, 7]), TypeError, "expected a Weekday or a str naming one, got int.", "weekend"),
        (("X", ["caturday"]), QueltError, None, "weekend"),
        (("X", ["sat"], [1]), TypeError, "'int' object is not an instance of 'Rule'", "rules"),
        (("X", ["sat"], None), TypeError, None, "rules"),
        ((5,), TypeError, "'int' object is not an instance of 'str'", "name"),
    ],
)
def test_constructor_refusals(args, exc, message, note):
    with pytest.raises(exc) as info:
        Calendar(*args)
    if message:
        assert str(info.value) == message
    assert notes(info) == [f"while processing '{note}'"]


def test_constructor_argument_errors():
    with pytest.raises(TypeError, match=r"Calendar.__new__\(\) missing 1 required positional argument: 'name'"):
        Calendar()
    with pytest.raises(TypeError, match=r"takes from 1 to 3 positional arguments but 4 were given"):
        Calendar("X", [], [], 1)


def test_us_settlement_examples():
    assert US.name == "US settlement"
    assert US.is_holiday(D(2024, 7, 4)) is True
    assert US.adjust(D(2024, 7, 4), "following") == D(2024, 7, 5)
    assert US.adjust(D(2024, 7, 4), BusinessDayConvention.PRECEDING) == D(2024, 7, 3)
    assert len(US.business_days(D(2024, 7, 1), D(2024, 8, 1))) == 22
    assert US.holidays(D(2021, 7, 1), D(2021, 7, 8)) == [D(2021, 7, 4), D(2021, 7, 5)]
    assert US.business_days(D(2021, 7, 1), D(2021, 7, 8)) == [D(2021, 7, d) for d in (1, 2, 6, 7)]
    assert US.holidays(D(2024, 1, 1), D(2024, 1, 1)) == [] == US.holidays(D(2024, 2, 1), D(2024, 1, 1))
    assert US.first_business_day_of_month(D(2022, 1, 15)) == D(2022, 1, 3)
    assert US.last_business_day_of_month(D(2021, 12, 1)) == D(2021, 12, 30)
    assert US.next_business_day(D(2024, 7, 3)) == D(2024, 7, 5)
    assert US.prev_business_day(D(2024, 7, 5)) == D(2024, 7, 3)
    assert US.is_weekend(D(2024, 7, 4)) is False and US.is_weekend(D(2024, 7, 6)) is True


@pytest.mark.parametrize(
    "day, convention, expected",
    [
        (D(2026, 5, 31), "following", D(2026, 6, 1)),
        (D(2026, 5, 31), "modfollowing", D(2026, 5, 29)),
        (D(2026, 8, 1), "preceding", D(2026, 7, 31)),
        (D(2026, 8, 1), "modpreceding", D(2026, 8, 3)),
        (D(2026, 8, 1), "unadjusted", D(2026, 8, 1)),
        (D(2024, 7, 5), "Modified Following", D(2024, 7, 5)),
    ],
)
def test_adjust(day, convention, expected):
    assert US.adjust(day, convention) == expected
    assert US.adjust(date=day, convention=convention) == expected


class Day(datetime.date):
    pass


@pytest.mark.parametrize(
    "call",
    [
        lambda d: US.adjust(d, "following"),
        lambda d: US.adjust(d, BusinessDayConvention.UNADJUSTED),
        lambda d: US.advance(d, Period.days(0), "preceding"),
    ],
)
def test_a_date_that_does_not_move(call):
    # An exact date is immutable, so the same object may come back; a
    # subclass instance never does: the result is always exactly a date.
    day = D(2024, 7, 3)
    assert call(day) is day
    sub = call(Day(2024, 7, 3))
    assert type(sub) is D and sub == day
    moved = US.adjust(D(2024, 7, 4), "following")
    assert type(moved) is D and moved == D(2024, 7, 5)


def test_range_edges():
    exchange = _quelt._builtin("france::EXCHANGE")
    with pytest.raises(QueltError, match=f"^{re.escape(DATE_OUT_OF_RANGE)}$"):
        exchange.adjust(D(2199, 12, 31), "following")
    target = calendars.TARGET
    assert target.adjust(D(1901, 1, 1), "following") == D(1901, 1, 2)
    with pytest.raises(QueltError):
        target.adjust(D(1901, 1, 1), "preceding")
    for cal in (US, Calendar("X")):
        assert cal.next_business_day(D(2199, 12, 31)) is None
        assert cal.prev_business_day(D(1901, 1, 1)) is None
    closed = Calendar("closed", ["mon", "tue", "wed", "thu", "fri", "sat", "sun"])
    assert closed.next_business_day(D(2000, 1, 1)) is None
    assert closed.first_business_day_of_month(D(2000, 1, 1)) is None
    assert closed.adjust(D(2000, 1, 1), "unadjusted") == D(2000, 1, 1)
    with pytest.raises(QueltError):
        closed.adjust(D(2000, 1, 1), "modfollowing")
    everything = Calendar("X").business_days(D(1901, 1, 1), D(2199, 12, 31))
    assert len(everything) == 109207 and everything[0] == D(1901, 1, 1) and everything[-1] == D(2199, 12, 30)


def test_advance():
    assert US.advance(D(2024, 2, 29), Period.months(1), "following", end_of_month=True) == D(2024, 4, 1)
    assert US.advance(D(2024, 2, 29), Period.months(1), "following") == D(2024, 3, 29)
    assert US.advance(D(2024, 7, 3), Period.days(1), "following") == D(2024, 7, 5)
    assert US.advance(D(2024, 1, 15), "monthly", "following") == D(2024, 2, 15)
    with pytest.raises(QueltError):
        US.advance(D(2199, 12, 1), Period.months(1), "following")
    with pytest.raises(TypeError) as info:
        US.advance(D(2024, 1, 1), 3, "following")
    assert str(info.value) == "expected a Period, a Frequency, or a str naming a frequency."
    assert notes(info) == ["while processing 'period'"]
    with pytest.raises(TypeError) as info:
        US.advance(D(2024, 1, 1), Period.days(1), "following", 1)
    assert notes(info) == ["while processing 'end_of_month'"]
    with pytest.raises(TypeError):
        US.advance(D(2024, 1, 1), Period.days(1), "following", None)


@pytest.mark.parametrize(
    "arg, exc, message",
    [
        (datetime.datetime(2024, 1, 1), TypeError, None),
        ("2024-01-01", TypeError, None),
        (45000, TypeError, "quelt takes a datetime.date, got int."),
        (D(2200, 1, 1), QueltError, DATE_OUT_OF_RANGE),
        (D(1900, 12, 31), QueltError, DATE_OUT_OF_RANGE),
    ],
)
def test_date_argument_refusals(arg, exc, message):
    for method in (US.is_business_day, US.is_holiday, US.is_weekend, US.next_business_day,
                   US.last_business_day_of_month):
        with pytest.raises(exc) as info:
            method(arg)
        if message:
            assert str(info.value) == message
        assert notes(info) == ["while processing 'date'"]
    with pytest.raises(exc) as info:
        US.holidays(D(2024, 1, 1), arg)
    assert notes(info) == ["while processing 'end'"]


def test_convention_refusal():
    with pytest.raises(QueltError) as info:
        US.adjust(D(2024, 1, 1), "modified")
    assert notes(info) == ["while processing 'convention'"]
    with pytest.raises(TypeError):
        US.adjust(D(2024, 1, 1), 1)


def test_derivations():
    one_off = Rule.one_off(D(2026, 8, 3))
    derived = US.with_rule(one_off)
    assert not derived.is_business_day(D(2026, 8, 3)) and US.is_business_day(D(2026, 8, 3))
    assert repr(derived) == "calendars.us.SETTLEMENT.with_rule(Rule.one_off(datetime.date(2026, 8, 3)))"
    u = US.union(_quelt._builtin("france::SETTLEMENT"))
    assert u.is_holiday(D(2026, 7, 14)) and u.name == "US settlement + France settlement"
    assert US.with_name("Y").name == "Y" and US.name == "US settlement"
    assert US.with_name(US.name) != US
    assert US.with_weekend([]).weekend == () and US.with_weekend(["fri"]).weekend == (Weekday.FRI,)
    x = Calendar("X", ["sat", "sun"]).with_weekend(["fri"])
    assert repr(x) == 'Calendar("X", [Weekday.SAT, Weekday.SUN], []).with_weekend([Weekday.FRI])'
    only = _quelt._builtin("NULL_CALENDAR").with_rule(one_off)
    assert only.holidays(D(1901, 1, 1), D(2199, 12, 31)) == [D(2026, 8, 3)]
    with pytest.raises(TypeError) as info:
        US.with_rule(1)
    assert str(info.value) == "'int' object is not an instance of 'Rule'" and notes(info) == ["while processing 'rule'"]
    with pytest.raises(TypeError) as info:
        US.union("us::NYSE")
    assert str(info.value) == "'str' object is not an instance of 'Calendar'" and notes(info) == ["while processing 'other'"]


def test_union_nesting_shows_in_identity():
    a, b, c = US, calendars.france.SETTLEMENT, calendars.uk.SETTLEMENT
    left, right = a.union(b).union(c), a.union(b.union(c))
    assert left.name == right.name == "US settlement + France settlement + UK settlement"
    days = (D(2024, 1, 1), D(2024, 12, 31))
    assert left.holidays(*days) == right.holidays(*days)
    assert left != right and hash(left) != hash(right)
    assert repr(left) == ("calendars.us.SETTLEMENT.union(calendars.france.SETTLEMENT)"
                          ".union(calendars.uk.SETTLEMENT)")
    assert repr(right) == "calendars.us.SETTLEMENT.union(calendars.france.SETTLEMENT.union(calendars.uk.SETTLEMENT))"
    assert a.union(a).holidays(*days) == a.holidays(*days)


def test_substitutes_over_joined_rules():
    fifth = Calendar("A", ["sat", "sun"], [Rule.fixed(7, 5, shift="forward")])
    sixth = Calendar("B", ["sat", "sun"], [Rule.fixed(7, 6)])
    assert not fifth.is_holiday(D(2026, 7, 7)) and not sixth.is_holiday(D(2026, 7, 7))
    assert fifth.union(sixth).is_holiday(D(2026, 7, 7))
    assert fifth.with_rule(Rule.fixed(7, 6)).holidays(D(2026, 7, 1), D(2026, 7, 10)) == [
        D(2026, 7, 5), D(2026, 7, 6), D(2026, 7, 7)]


def test_quoted_name_in_repr():
    cal = Calendar('a"b\\c\nd\'e')
    assert repr(cal) == 'Calendar("a\\"b\\\\c\\nd\'e", [], [])'
    assert repr(US.with_name("é")) == 'calendars.us.SETTLEMENT.with_name("é")'


def test_comparisons():
    assert (US == 1) is False and (US != 1) is True
    with pytest.raises(TypeError):
        US < US
    assert len({US, _quelt._builtin("us::SETTLEMENT"), calendars.TARGET}) == 2


def test_class_properties():
    assert Calendar.__module__ == "quelt" and Calendar.__qualname__ == "Calendar"
    assert Calendar.__text_signature__ == "(name, weekend=..., rules=...)"
    assert US.adjust.__text_signature__ == "($self, date, convention)"
    with pytest.raises(TypeError):
        type("Sub", (Calendar,), {})
    with pytest.raises(AttributeError):
        US.name = "x"
    import weakref
    with pytest.raises(TypeError):
        weakref.ref(US)


def test_range_scans_agree_with_the_day_questions():
    # Sparse and dense lists over the whole span, month and year ends included.
    first, last = D(1901, 1, 1), D(2199, 12, 31)
    every_day = [first + datetime.timedelta(days=i) for i in range((last - first).days)]
    assert US.holidays(first, last) == [d for d in every_day if US.is_holiday(d)]
    assert US.business_days(first, last) == [d for d in every_day if US.is_business_day(d)]

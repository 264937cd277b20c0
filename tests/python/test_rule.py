import datetime
import pickle

import pytest

from engine_messages import (DATE_OUT_OF_RANGE, DAY_OUT_OF_RANGE, INVERTED_YEAR_RANGE, MONTH_OUT_OF_RANGE,
                             ORDINAL_OUT_OF_RANGE, YEAR_OUT_OF_RANGE)
from siphash_ref import py_hash as siphash13
from quelt import EasterMethod, QueltError, Rule, Weekday, WeekendShift, _quelt

D = datetime.date


def notes(exc_info):
    return getattr(exc_info.value, "__notes__", [])


@pytest.mark.parametrize(
    "rule, day, expected",
    [
        (Rule.fixed(7, 4, shift="sat_back_sun_forward"), D(2026, 7, 4), True),  # a Saturday still matches
        (Rule.fixed(7, 4, shift="sat_back_sun_forward"), D(2026, 7, 3), False),  # the observed day is the calendar's
        (Rule.nth_weekday(4, "thu", 11), D(2026, 11, 26), True),
        (Rule.easter(-2), D(2026, 4, 3), True),
        (Rule.easter(0, method="orthodox"), D(2026, 4, 12), True),
        (Rule.fixed(2, 29), D(2024, 2, 29), True),
        (Rule.last_weekday("mon", 5), D(2026, 5, 25), True),
        (Rule.fixed(1, 1, years=(2000, None)), D(1999, 1, 1), False),
        (Rule.one_off(D(2026, 8, 3)), D(2026, 8, 3), True),
        (Rule.one_off(D(2026, 8, 3)), D(2027, 8, 3), False),
        (Rule.fixed(2, 29, years=(2001, 2003)), D(2004, 2, 29), False),
        (Rule.easter(400), D(2026, 12, 31), False),
    ],
)
def test_is_holiday(rule, day, expected):
    assert rule.is_holiday(day) is expected


@pytest.mark.parametrize(
    "call, exc, message, note",
    [
        (lambda: Rule.fixed(2, 30), QueltError, f"{DAY_OUT_OF_RANGE}: Feb has no day 30", None),
        (lambda: Rule.fixed(4, 31), QueltError, f"{DAY_OUT_OF_RANGE}: Apr has no day 31", None),
        (lambda: Rule.fixed(1, 0), QueltError, f"{DAY_OUT_OF_RANGE}: Jan has no day 0", None),
        (lambda: Rule.fixed(13, 1), QueltError, MONTH_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(0, 1), QueltError, MONTH_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(13, 40), QueltError, MONTH_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(256, 1), OverflowError, "out of range integral type conversion attempted", "month"),
        (lambda: Rule.fixed(-1, 1), OverflowError, "out of range integral type conversion attempted", "month"),
        (lambda: Rule.fixed(13, 1, years=[2000, 2001]), TypeError, "'list' object is not an instance of 'tuple'", "years"),
        (lambda: Rule.nth_weekday(0, "mon", 1), QueltError, ORDINAL_OUT_OF_RANGE, None),
        (lambda: Rule.nth_weekday(6, "mon", 1), QueltError, ORDINAL_OUT_OF_RANGE, None),
        (lambda: Rule.nth_weekday(0, "mon", 13), QueltError, ORDINAL_OUT_OF_RANGE, None),
        (lambda: Rule.nth_weekday(1, 1, 5), TypeError, "expected a Weekday or a str naming one, got int.", "weekday"),
        (lambda: Rule.fixed(1, 1, years=(2000, 1999)), QueltError, INVERTED_YEAR_RANGE, None),
        (lambda: Rule.fixed(1, 1, years=(1900, None)), QueltError, YEAR_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(1, 1, years=(None, 2200)), QueltError, YEAR_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(1, 1, years=(3000, 1000)), QueltError, YEAR_OUT_OF_RANGE, None),
        (lambda: Rule.fixed(1, 1, years=(2000,)), ValueError, "expected tuple of length 2, but got tuple of length 1", "years"),
        (lambda: Rule.fixed(1, 1, years=(70000, None)), OverflowError, "out of range integral type conversion attempted", "years"),
        (lambda: Rule.easter(40000), OverflowError, "out of range integral type conversion attempted", "days"),
        (lambda: Rule.one_off(D(1900, 12, 31)), QueltError, DATE_OUT_OF_RANGE, "date"),
        (lambda: Rule.fixed(1, 1, shift="fed"), QueltError, None, "shift"),
        (lambda: Rule.easter(1, method=0), TypeError, "expected a EasterMethod or a str naming one, got int.", "method"),
    ],
)
def test_constructor_refusals(call, exc, message, note):
    with pytest.raises(exc) as info:
        call()
    if message is not None:
        assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])
    if exc is ValueError:
        assert not isinstance(info.value, QueltError)


def test_datetime_refused():
    with pytest.raises(TypeError):
        Rule.one_off(datetime.datetime(2024, 1, 1))


def test_argument_handling():
    with pytest.raises(TypeError, match=r"Rule.fixed\(\) takes 2 positional arguments but 3 were given"):
        Rule.fixed(1, 1, "forward")  # shift is keyword-only
    with pytest.raises(TypeError, match=r"Rule.nth_weekday\(\) missing 1 required positional argument: 'month'"):
        Rule.nth_weekday(1, "mon")
    assert Rule.fixed(month=1, day=2) == Rule.fixed(1, 2)
    with pytest.raises(TypeError):
        Rule()
    with pytest.raises(TypeError):
        type("Sub", (Rule,), {})


def test_equality_and_hash():
    base = Rule.fixed(1, 1)
    same = [Rule.fixed(1, 1, shift=None), Rule.fixed(1, 1, shift="none"), Rule.fixed(1, 1, years=(None, None)),
            Rule.fixed(1, 1, years=(1901, 2199))]
    for r in same:
        assert r == base and hash(r) == hash(base) and not (r != base)
    assert base != Rule.fixed(1, 1, shift="forward")
    assert base != Rule.fixed(1, 1, years=(1901, 2198))
    assert Rule.easter(0) == Rule.easter(0, method="western") != Rule.easter(0, method="orthodox")
    assert Rule.easter(1, method="julian") == Rule.easter(1, method="orthodox")
    assert base != 1 and not (base == "x")
    with pytest.raises(TypeError):
        base < Rule.fixed(1, 2)


def test_hash_stream():
    # Eight zero bytes, 7, 4, "SatBackSunForward", 0xFF, 1901 and 2199 little-endian.
    stream = bytes(8) + b"\x07\x04" + b"SatBackSunForward\xff" + (1901).to_bytes(2, "little") + (2199).to_bytes(2, "little")
    assert hash(Rule.fixed(7, 4, shift="sat_back_sun_forward")) == siphash13(stream)
    one_off = (4).to_bytes(8, "little") + (45000).to_bytes(4, "little")
    assert hash(Rule.one_off(D(1901, 1, 1) + datetime.timedelta(45000))) == siphash13(one_off)


ALL_KINDS = [
    Rule.fixed(7, 4, shift="sat_back_sun_forward"),
    Rule.fixed(1, 1, years=(None, 1970)),
    Rule.nth_weekday(4, "thu", 11),
    Rule.nth_weekday(1, "Monday", 5, years=(1996, 2019)),
    Rule.last_weekday(Weekday.MON, 5, years=(2023, None)),
    Rule.easter(-2, years=(1901, 1995)),
    Rule.easter(1, method="julian"),
    Rule.one_off(D(2025, 1, 9)),
]


@pytest.mark.parametrize(
    "rule, text",
    list(zip(ALL_KINDS, [
        "Rule.fixed(7, 4, shift=WeekendShift.SAT_BACK_SUN_FORWARD)",
        "Rule.fixed(1, 1, shift=WeekendShift.NONE, years=(1901, 1970))",
        "Rule.nth_weekday(4, Weekday.THU, 11)",
        "Rule.nth_weekday(1, Weekday.MON, 5, years=(1996, 2019))",
        "Rule.last_weekday(Weekday.MON, 5, years=(2023, 2199))",
        "Rule.easter(-2, method=EasterMethod.WESTERN, years=(1901, 1995))",
        "Rule.easter(1, method=EasterMethod.ORTHODOX)",
        "Rule.one_off(datetime.date(2025, 1, 9))",
    ])),
)
def test_repr_evaluates_back(rule, text):
    assert repr(rule) == text
    scope = {"Rule": Rule, "Weekday": Weekday, "WeekendShift": WeekendShift, "EasterMethod": EasterMethod,
             "datetime": datetime}
    assert eval(text, scope) == rule


@pytest.mark.parametrize("rule", ALL_KINDS)
def test_pickle_round_trip(rule):
    back = pickle.loads(pickle.dumps(rule))
    assert back == rule and hash(back) == hash(rule) and back is not rule


def test_reduce_state():
    assert Rule.nth_weekday(4, "thu", 11).__reduce__() == (_quelt._rebuild_rule, (("nth_weekday", 4, "Thu", 11, 1901, 2199),))
    assert Rule.fixed(7, 4, shift="sat_back_sun_forward").__reduce__()[1] == (("fixed", 7, 4, "SatBackSunForward", 1901, 2199),)
    assert Rule.easter(-2).__reduce__()[1] == (("easter", -2, "Western", 1901, 2199),)
    assert Rule.last_weekday("mon", 8).__reduce__()[1] == (("last_weekday", "Mon", 8, 1901, 2199),)
    assert Rule.one_off(D(2025, 1, 9)).__reduce__()[1] == (("one_off", D(2025, 1, 9)),)


def test_rebuild_rule_accepts():
    expected = Rule.fixed(7, 4, shift="sat_back_sun_forward")
    assert _quelt._rebuild_rule(("fixed", 7, 4, "SatBackSunForward", 1901, 2199)) == expected
    assert _quelt._rebuild_rule(("fixed", 7, 4, "sat back sun forward", 1901, 2199)) == expected
    assert _quelt._rebuild_rule(state=("one_off", D(2025, 1, 9), "extra")) == Rule.one_off(D(2025, 1, 9))


@pytest.mark.parametrize(
    "state, exc, message, note",
    [
        (("Fixed", 7, 4), QueltError, 'unknown rule kind "Fixed"', None),
        (("fixed\n",), QueltError, 'unknown rule kind "fixed\\n"', None),
        ((5, 7, 4), TypeError, "'int' object is not an instance of 'str'", None),
        (("fixed", 7, 4, None, 1901, 2199), TypeError, "expected a WeekendShift or a str naming one, got NoneType.", None),
        (("one_off",), IndexError, "tuple index out of range", None),
        (("fixed", 7, 4, "None", 1901), IndexError, "tuple index out of range", None),
        ((), IndexError, "tuple index out of range", None),
        (["one_off", D(2025, 1, 9)], TypeError, "'list' object is not an instance of 'tuple'", "state"),
        (("easter", -2, "Western", 1996, 1995), QueltError, INVERTED_YEAR_RANGE, None),
        (("fixed", 2, 30, "None", 1901, 2199), QueltError, f"{DAY_OUT_OF_RANGE}: Feb has no day 30", None),
        (("nth_weekday", 9, "Mon", 1, 1901, 2199), QueltError, ORDINAL_OUT_OF_RANGE, None),
        (("last_weekday", "Mon", 5, 1900, 2000), QueltError, YEAR_OUT_OF_RANGE, None),
        (("one_off", D(2200, 1, 1)), QueltError, DATE_OUT_OF_RANGE, None),
        (("easter", 1 << 20, "Western", 1901, 2199), OverflowError, "out of range integral type conversion attempted", None),
    ],
)
def test_rebuild_rule_refusals(state, exc, message, note):
    with pytest.raises(exc) as info:
        _quelt._rebuild_rule(state)
    assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])


def test_immutable():
    r = Rule.fixed(1, 1)
    with pytest.raises(AttributeError):
        r.x = 1

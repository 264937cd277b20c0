import copy
import datetime
import operator
import pickle
import weakref

import pytest

import quelt
from quelt import (
    BusinessDayConvention,
    DateGenerationRule,
    EasterMethod,
    Frequency,
    QueltError,
    Weekday,
    WeekendShift,
)
from siphash_ref import py_hash, text

# class, attribute, stored value, display name; in declaration order.
MEMBERS = {
    Frequency: [
        ("ANNUAL", 1, "Annual"), ("SEMIANNUAL", 2, "Semiannual"), ("EVERY_FOURTH_MONTH", 3, "EveryFourthMonth"),
        ("QUARTERLY", 4, "Quarterly"), ("BIMONTHLY", 6, "Bimonthly"), ("MONTHLY", 12, "Monthly"),
        ("EVERY_FOURTH_WEEK", 13, "EveryFourthWeek"), ("BIWEEKLY", 26, "Biweekly"), ("WEEKLY", 52, "Weekly"),
        ("DAILY", 365, "Daily"),
    ],
    EasterMethod: [("WESTERN", 0, "Western"), ("ORTHODOX", 1, "Orthodox")],
    WeekendShift: [
        ("NONE", 0, "None"), ("FORWARD", 1, "Forward"), ("SUN_FORWARD", 2, "SunForward"),
        ("SAT_BACK_SUN_FORWARD", 3, "SatBackSunForward"),
    ],
    DateGenerationRule: [("FORWARD", 0, "Forward"), ("BACKWARD", 1, "Backward"), ("ZERO", 2, "Zero")],
    Weekday: [
        ("MON", 1, "Mon"), ("TUE", 2, "Tue"), ("WED", 3, "Wed"), ("THU", 4, "Thu"), ("FRI", 5, "Fri"),
        ("SAT", 6, "Sat"), ("SUN", 7, "Sun"),
    ],
    BusinessDayConvention: [
        ("UNADJUSTED", 0, "Unadjusted"), ("FOLLOWING", 1, "Following"),
        ("MODIFIED_FOLLOWING", 2, "ModifiedFollowing"), ("PRECEDING", 3, "Preceding"),
        ("MODIFIED_PRECEDING", 4, "ModifiedPreceding"),
    ],
}
ALL_MEMBERS = [(cls, *m) for cls, ms in MEMBERS.items() for m in ms]

# The aliases, beyond each member's display name and attribute name.
ALIASES = [
    (EasterMethod, "gregorian", "WESTERN"), (EasterMethod, "julian", "ORTHODOX"),
    (Frequency, "yearly", "ANNUAL"), (Frequency, "halfyearly", "SEMIANNUAL"),
    (Frequency, "fortnightly", "BIWEEKLY"),
    (BusinessDayConvention, "modfollowing", "MODIFIED_FOLLOWING"),
    (BusinessDayConvention, "modpreceding", "MODIFIED_PRECEDING"),
    (Weekday, "Monday", "MON"), (Weekday, "Tuesday", "TUE"), (Weekday, "Wednesday", "WED"),
    (Weekday, "Thursday", "THU"), (Weekday, "Friday", "FRI"), (Weekday, "Saturday", "SAT"),
    (Weekday, "Sunday", "SUN"),
]
SPELLINGS = ALIASES + [(cls, display, attr) for cls, attr, _, display in ALL_MEMBERS] + [
    (cls, attr, attr) for cls, attr, _, _ in ALL_MEMBERS
]

CANONICAL = {cls: ", ".join(d for _, _, d in ms) for cls, ms in MEMBERS.items()}

# Case, spaces, underscores, hyphens and every other non-alphanumeric never matter.
VARIANTS = [
    lambda s: s,
    str.upper,
    str.lower,
    lambda s: " ".join(s),
    lambda s: "-_" + "_".join(s) + ". ",
    lambda s: "é".join(s),  # non-ASCII letters are dropped too
]


@pytest.mark.parametrize("cls, spelling, attr", SPELLINGS)
def test_every_spelling_names_its_member(cls, spelling, attr):
    member = getattr(cls, attr)
    for variant in VARIANTS:
        got = cls(variant(spelling))
        assert got == member and got is not member
        assert type(got) is cls


def test_the_table_spells_exactly_the_required_names():
    # The class lists what its parser knows: each member's display name, then its aliases.
    for cls, ms in MEMBERS.items():
        want = []
        for attr, _, display in ms:
            want += [(display, attr)] + [(alias, attr) for c, alias, a in ALIASES if c is cls and a == attr]
        assert [(text, m) for text, m in cls._spellings] == [(text, getattr(cls, attr)) for text, attr in want]


# Every spelling the class's table holds, each with the member it names.
TABLE_SPELLINGS = [(cls, text, member) for cls in MEMBERS for text, member in cls._spellings]


@pytest.mark.parametrize("cls, spelling, member", TABLE_SPELLINGS,
                         ids=[f"{c.__name__}-{t}" for c, t, _ in TABLE_SPELLINGS])
def test_every_table_spelling_round_trips(cls, spelling, member):
    assert type(member) is cls and member in [getattr(cls, attr) for attr, _, _ in MEMBERS[cls]]
    for variant in VARIANTS:
        got = cls(variant(spelling))
        assert got == member and hash(got) == hash(member) and repr(got) == repr(member)
        assert pickle.loads(pickle.dumps(got)) == member and cls(str(got)) == member


@pytest.mark.parametrize("cls, attr, value, display", ALL_MEMBERS)
def test_member_text_hash_and_pickle(cls, attr, value, display):
    m = getattr(cls, attr)
    assert getattr(cls, attr) is m
    assert str(m) == display
    assert repr(m) == f"{cls.__name__}.{attr}"
    assert hash(m) == py_hash(text(display))
    assert m.__reduce__() == (cls, (display,))
    for clone in (pickle.loads(pickle.dumps(m)), copy.copy(m), copy.deepcopy(m), cls(m)):
        assert clone == m and clone is not m and hash(clone) == hash(m)
    assert pickle.loads(pickle.dumps(m, protocol=0)) == m


def test_members_are_declared_in_order():
    for cls, ms in MEMBERS.items():
        upper = [k for k, v in vars(cls).items() if k.isupper()]
        assert upper == [a for a, _, _ in ms]


def test_the_pickle_names_the_package():
    data = pickle.dumps(Frequency.EVERY_FOURTH_WEEK, protocol=2)
    assert b"quelt" in data and b"Frequency" in data and b"EveryFourthWeek" in data


def test_per_year_and_weekday_numbers():
    for attr, value, _ in MEMBERS[Frequency]:
        assert getattr(Frequency, attr).per_year() == value
    for attr, value, _ in MEMBERS[Weekday]:
        day = getattr(Weekday, attr)
        assert day.get() == value == int(day) == operator.index(day)
    assert list(range(7))[Weekday.MON] == 1
    assert list(range(Weekday.SUN)) == list(range(7))
    assert Weekday("saturday").get() == 6
    with pytest.raises(TypeError):
        int(Frequency.MONTHLY)
    with pytest.raises(TypeError):
        operator.index(BusinessDayConvention.FOLLOWING)


def test_ordered_classes_order_by_stored_value():
    freqs = [getattr(Frequency, a) for a, _, _ in MEMBERS[Frequency]]
    for a in freqs:
        for b in freqs:
            pa, pb = a.per_year(), b.per_year()
            assert (a < b, a <= b, a == b, a != b, a > b, a >= b) == (pa < pb, pa <= pb, pa == pb, pa != pb, pa > pb, pa >= pb)
    assert Frequency.ANNUAL < Frequency.MONTHLY
    assert max(Frequency.WEEKLY, Frequency.MONTHLY) is Frequency.WEEKLY
    assert sorted([Weekday.SUN, Weekday.FRI, Weekday.MON]) == [Weekday.MON, Weekday.FRI, Weekday.SUN]


@pytest.mark.parametrize("cls", [EasterMethod, WeekendShift, DateGenerationRule, BusinessDayConvention])
def test_unordered_classes_only_compare_for_equality(cls):
    a, b = (getattr(cls, attr) for attr, _, _ in MEMBERS[cls][:2])
    assert a != b and not (a == b) and a == cls(str(a))
    for op in (operator.lt, operator.le, operator.gt, operator.ge):
        with pytest.raises(TypeError):
            op(a, b)


def test_no_cross_class_or_integer_equality():
    assert Frequency.ANNUAL != 1 and not (Frequency.ANNUAL == 1)
    assert Weekday.MON != 1
    assert WeekendShift.FORWARD != DateGenerationRule.FORWARD
    assert hash(WeekendShift.FORWARD) == hash(DateGenerationRule.FORWARD)
    assert WeekendShift.NONE != None  # noqa: E711
    with pytest.raises(TypeError):
        Frequency.ANNUAL < 2
    with pytest.raises(TypeError):
        Weekday.MON < Frequency.ANNUAL
    assert {Frequency.ANNUAL: 1}[Frequency("annual")] == 1


# parser class, argument, exception, message
REFUSALS = [
    (BusinessDayConvention, "modified", QueltError,
     "unknown BusinessDayConvention 'modified'; expected one of " + CANONICAL[BusinessDayConvention]),
    (BusinessDayConvention, "nope", QueltError,
     "unknown BusinessDayConvention 'nope'; expected one of " + CANONICAL[BusinessDayConvention]),
    (Frequency, "", QueltError, "unknown Frequency ''; expected one of " + CANONICAL[Frequency]),
    (Frequency, "fortnight", QueltError, "unknown Frequency 'fortnight'; expected one of " + CANONICAL[Frequency]),
    (Frequency, "every 4th month", QueltError,
     "unknown Frequency 'every 4th month'; expected one of " + CANONICAL[Frequency]),
    (Frequency, "12M", QueltError, "unknown Frequency '12M'; expected one of " + CANONICAL[Frequency]),
    (Frequency, "annually", QueltError, "unknown Frequency 'annually'; expected one of " + CANONICAL[Frequency]),
    (Frequency, "semi", QueltError, "unknown Frequency 'semi'; expected one of " + CANONICAL[Frequency]),
    (Frequency, "---", QueltError, "unknown Frequency '---'; expected one of " + CANONICAL[Frequency]),
    (Weekday, "Mönday", QueltError, "unknown Weekday 'Mönday'; expected one of Mon, Tue, Wed, Thu, Fri, Sat, Sun"),
    (EasterMethod, "orthodox easter", QueltError,
     "unknown EasterMethod 'orthodox easter'; expected one of Western, Orthodox"),
    (EasterMethod, "coptic", QueltError, "unknown EasterMethod 'coptic'; expected one of Western, Orthodox"),
    (WeekendShift, "fed", QueltError,
     "unknown WeekendShift 'fed'; expected one of None, Forward, SunForward, SatBackSunForward"),
    (WeekendShift, "sifma", QueltError,
     "unknown WeekendShift 'sifma'; expected one of None, Forward, SunForward, SatBackSunForward"),
    (WeekendShift, "federal", QueltError,
     "unknown WeekendShift 'federal'; expected one of None, Forward, SunForward, SatBackSunForward"),
    (DateGenerationRule, "Forwards", QueltError,
     "unknown DateGenerationRule 'Forwards'; expected one of Forward, Backward, Zero"),
    (Weekday, 1, TypeError, "expected a Weekday or a str naming one, got int."),
    (Weekday, True, TypeError, "expected a Weekday or a str naming one, got bool."),
    (WeekendShift, None, TypeError, "expected a WeekendShift or a str naming one, got NoneType."),
    (EasterMethod, 1, TypeError, "expected a EasterMethod or a str naming one, got int."),
    (Frequency, Weekday.MON, TypeError, "expected a Frequency or a str naming one, got Weekday."),
    (Frequency, b"weekly", TypeError, "expected a Frequency or a str naming one, got bytes."),
    (Frequency, "week\udc80ly", TypeError, "expected a Frequency or a str naming one, got str."),
    (Frequency, 1.5, TypeError, "expected a Frequency or a str naming one, got float."),
    (DateGenerationRule, datetime.date(2024, 1, 1), TypeError,
     "expected a DateGenerationRule or a str naming one, got date."),
    (BusinessDayConvention, ["following"], TypeError,
     "expected a BusinessDayConvention or a str naming one, got list."),
]


@pytest.mark.parametrize("cls, arg, exc, message", REFUSALS)
def test_refusals_keep_type_and_message_and_gain_the_note(cls, arg, exc, message):
    with pytest.raises(exc) as info:
        cls(arg)
    assert type(info.value) is exc
    assert info.value.args == (message,)
    assert info.value.__notes__ == ["while processing 'spelling'"]


def test_long_and_odd_texts_are_quoted_whole():
    for spelling in ["Following" * 100, "x" * 10_000 + "following", "a\nb'c\"\\", "\0follow", "😀 mon"]:
        with pytest.raises(QueltError) as info:
            BusinessDayConvention(spelling)
        assert str(info.value) == f"unknown BusinessDayConvention '{spelling}'; expected one of " + CANONICAL[
            BusinessDayConvention]
    # a surrogate anywhere makes the text unreadable, even one that would otherwise match
    for spelling in ["mon\ud800", "\udfff" + "x" * 100]:
        with pytest.raises(TypeError) as info:
            Weekday(spelling)
        assert info.value.args == ("expected a Weekday or a str naming one, got str.",)


def test_non_ascii_characters_are_dropped_not_folded():
    assert Weekday("Moné") == Weekday.MON
    assert Weekday("M\u0301on") == Weekday.MON
    for spelling in ["\uff2don", "Mönday", "\u0661\u0662M"]:  # full-width M, umlaut, Arabic digits
        with pytest.raises(QueltError):
            Weekday(spelling)


def test_str_subclass_is_read_by_its_text():
    class S(str):
        def __str__(self):
            return "daily"

    assert Frequency(S("weekly")) == Frequency.WEEKLY


def test_constructor_arguments():
    assert Frequency(spelling="quarterly") == Frequency.QUARTERLY
    assert Frequency.__text_signature__ == "(spelling)"
    for cls in MEMBERS:
        assert cls.__text_signature__ == "(spelling)"
        assert cls.__module__ == "quelt" and cls.__qualname__ == cls.__name__
    cases = [
        ((), {}, "Frequency.__new__() missing 1 required positional argument: 'spelling'"),
        (("a", "b"), {}, "Frequency.__new__() takes 1 positional arguments but 2 were given"),
        ((), {"name": "x"}, "Frequency.__new__() got an unexpected keyword argument 'name'"),
        (("a",), {"spelling": "b"}, "Frequency.__new__() got multiple values for argument 'spelling'"),
    ]
    for args, kwargs, message in cases:
        with pytest.raises(TypeError) as info:
            Frequency(*args, **kwargs)
        assert str(info.value) == message
        assert not hasattr(info.value, "__notes__")


@pytest.mark.parametrize("cls", list(MEMBERS))
def test_classes_are_sealed_values(cls):
    member = getattr(cls, MEMBERS[cls][0][0])
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    with pytest.raises(AttributeError):
        member.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(member)
    assert not hasattr(member, "__dict__")


def test_docstrings_carry_the_signature():
    assert Frequency.per_year.__text_signature__ == "($self)"
    assert Weekday.get.__text_signature__ == "($self)"
    assert Frequency.__reduce__.__text_signature__ == "($self)"
    assert "annual is the smallest" in Frequency.__doc__.lower()
    assert "SAT_BACK_SUN_FORWARD" in WeekendShift.__doc__

"""A well-formed call (exact dates, members or spellings, by position or by
keyword) is answered on a fast path; every other shape (a date subclass, a
str subclass, a refusal) on the general one, which judges it.  Every shape of
a call must agree with the plain one on every input, refusals included (the
exception's class, message and notes), and an exact date that does not move
comes back as itself whichever path answers."""

import datetime
import functools
import inspect
import itertools
import sys

import pytest

from quelt import BusinessDayConvention as B
from quelt import (Calendar, DateGenerationRule, DayCount, EasterMethod, Frequency, Generation, Period, QueltError,
                   Rule, Schedule, Weekday, WeekendShift, _quelt, calendars, easter_monday, easter_sunday)
from sample_values import VALUES
from threads import run_threads

D = datetime.date
P = inspect.Parameter


class Day(datetime.date):
    pass


def sub(d):
    return Day(d.year, d.month, d.day)


def outcome(call):
    try:
        r = call()
    except Exception as e:  # noqa: BLE001 - every refusal is compared whole
        return ("refused", type(e), str(e), getattr(e, "__notes__", None))
    return ("value", type(r), r)


class Text(str):
    pass


def shapes_of(text):
    """The str shapes a spelling reaches a parser in: the literal (interned, so
    read from the spelling cache once seen), the same text built at run time
    (not interned, read afresh every time), and a str subclass."""
    return [text, "".join(list(text)), Text(text)]


def span(first, n):
    return [first + datetime.timedelta(days=i) for i in range(n)]


# Both ends of the range, and a year of month ends, holidays and weekends.
DAYS = span(D(1901, 1, 1), 20) + span(D(2199, 12, 12), 20) + span(D(2024, 1, 1), 366)

CALENDARS = [
    _quelt._builtin("us::NYSE"),
    calendars.TARGET,
    Calendar("closed", ["mon", "tue", "wed", "thu", "fri", "sat", "sun"]),
]

CONVENTIONS = [(B.FOLLOWING, "following"), (B.MODIFIED_FOLLOWING, "modfollowing"), (B.PRECEDING, "preceding"),
               (B.MODIFIED_PRECEDING, "modpreceding"), (B.UNADJUSTED, "unadjusted")]


# --- the fast paths against the general ones ---------------------------------------------
#
# Every parameter of a callable with a fast path, as its text signature lists
# it, is given in every shape: the calls are built from the signature, so a
# parameter added to one is compared on both paths with no edit here.  Its
# values are the test's grid, else its sample in VALUES (a flag's both
# values); one with neither fails by name.

LEFT_OUT = object()


@functools.cache
def parameters(f):
    return list(inspect.signature(f).parameters.values())


def other_shapes(value):
    """(label, value) for each other shape the same argument may take: a date
    or str subclass (read on the general path), a member's spelling."""
    if type(value) is D:
        return [("a date subclass", sub(value))]
    if type(value) is str:
        return [("a str subclass", Text(value))]
    if type(value) in (B, Frequency):
        return [("spelled", str(value)), ("spelled in capitals", str(value).upper())]
    return []


def samples(name):
    """A parameter's values where the test gives none: its sample, or both
    values of a flag, since a fast path that checks a flag's type and ignores
    its value is wrong for one of them only."""
    sample = VALUES[name]
    return [False, True] if type(sample) is bool else [sample]


def grid(f, **values):
    """Each combination of values for f's parameters, those of `values` (name:
    list) or its samples, an optional one also left out."""
    params = parameters(f)
    missing = [p.name for p in params if p.name not in values and p.name not in VALUES]
    assert not missing, f"{f.__qualname__}{f.__text_signature__}: no sample value for {missing}; add one to VALUES"
    choices = []
    for p in params:
        given = list(values[p.name]) if p.name in values else samples(p.name)
        choices.append([(p.name, v) for v in ([LEFT_OUT] if p.default is not P.empty else []) + given])
    for combination in itertools.product(*choices):
        yield {name: v for name, v in combination if v is not LEFT_OUT}


def call_shapes(f, given):
    """(the plain call, [(label, arguments, call)] for every other shape of
    it): by keyword, in either order, each argument in each of its other
    shapes, a parameter left out given its default."""
    params = parameters(f)
    positional = []
    for p in params:
        if p.kind is not P.POSITIONAL_OR_KEYWORD or p.name not in given:
            break
        positional.append(p.name)

    def call(label, values, by_position=len(positional)):
        head = [values[name] for name in positional[:by_position]]
        tail = {name: v for name, v in values.items() if name not in positional[:by_position]}
        return label, values, lambda: f(*head, **tail)

    shapes = [call("by keyword", given, 0), call("by keyword, reversed", dict(reversed(given.items())), 0)]
    every_other = dict(given)
    for name, value in given.items():
        for label, other in other_shapes(value):
            shapes.append(call(f"{name} {label}", dict(given, **{name: other})))
            every_other[name] = other
    shapes.append(call("by keyword, each argument in another shape", every_other, 0))
    for p in params:
        if p.name not in given and p.default is not P.empty:
            shapes.append(call(f"{p.name} given its default", dict(given, **{p.name: p.default})))
    return call("plain", given)[2], shapes


def assert_shapes_agree(f, given, keeps_its_date=False):
    """Every shape of the call agrees with the plain one; where keeps_its_date,
    an exact date argument that does not move comes back as itself."""
    plain, shapes = call_shapes(f, given)
    answer = outcome(plain)
    for label, _, call in shapes:
        assert outcome(call) == answer, (f.__qualname__, given, label)
    d = given.get("date")
    if keeps_its_date and answer[0] == "value" and answer[2] == d:
        assert plain() is d, given
        for label, arguments, call in shapes:
            if arguments["date"] is d:
                assert call() is d, (given, label)


@pytest.mark.parametrize("cal", CALENDARS, ids=lambda c: c.name)
def test_day_questions_agree(cal):
    for name in ("is_business_day", "is_holiday", "is_weekend", "next_business_day", "prev_business_day",
                 "first_business_day_of_month", "last_business_day_of_month"):
        ask = getattr(cal, name)
        for given in grid(ask, date=DAYS):
            assert_shapes_agree(ask, given)


@pytest.mark.parametrize("cal", CALENDARS, ids=lambda c: c.name)
@pytest.mark.parametrize("member, spelled", CONVENTIONS, ids=[s for _, s in CONVENTIONS])
def test_adjust_agrees(cal, member, spelled):
    for given in grid(cal.adjust, date=DAYS, convention=[member, spelled]):
        assert_shapes_agree(cal.adjust, given, keeps_its_date=True)


PERIODS = [Period.days(1), Period.weeks(-2), Period.months(1), Period.months(-6), Period.years(1),
           Period.months(0), Period.days(2 ** 31 - 1)]


@pytest.mark.parametrize("cal", CALENDARS[:2], ids=lambda c: c.name)
@pytest.mark.parametrize("period", PERIODS, ids=str)
def test_advance_agrees(cal, period):
    conventions = [c for pair in CONVENTIONS[:3] for c in pair]
    for given in grid(cal.advance, date=DAYS, period=[period], convention=conventions):
        assert_shapes_agree(cal.advance, given, keeps_its_date=True)


def test_advance_left_without_end_of_month_is_advance_with_false():
    # The default is read in one place by both paths: the fast one (an exact
    # date) and the general one (a date subclass), positionally and by keyword.
    cal = CALENDARS[0]
    for d in DAYS[::3]:
        for period in (Period.months(1), Period.years(-1)):
            defaulted = [outcome(lambda: cal.advance(d, period, B.FOLLOWING)),
                         outcome(lambda: cal.advance(sub(d), period, B.FOLLOWING)),
                         outcome(lambda: cal.advance(date=sub(d), period=period, convention="following"))]
            explicit = outcome(lambda: cal.advance(d, period, B.FOLLOWING, False))
            assert defaulted == [explicit] * 3, (d, period)


def test_advance_by_a_frequency_agrees_with_its_period():
    cal = CALENDARS[0]
    for d in DAYS:
        assert outcome(lambda: cal.advance(d, Frequency.QUARTERLY, B.FOLLOWING)) == \
            outcome(lambda: cal.advance(d, Period.months(3), B.FOLLOWING))


DAY_COUNTS = [DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda(), DayCount.act_act_icma("quarterly"),
              DayCount.thirty_360_bond(), DayCount.thirty_360_us(), DayCount.thirty_360_european(),
              DayCount.thirty_360_isda(D(2024, 2, 29)),
              # Bound, with stubs at both ends of the range.
              DayCount.act_act_icma("semiannual").bind(
                  Schedule(D(1901, 3, 1), D(2199, 1, 15), "semiannual", calendars.us.GOVERNMENT_BOND))]


@pytest.mark.parametrize("dc", DAY_COUNTS, ids=repr)
def test_year_fraction_agrees(dc):
    ends = DAYS[::7] + [D(2024, 2, 29), D(2199, 12, 31)]
    for given in grid(dc.year_fraction, start=ends, end=ends[::5]):
        assert_shapes_agree(dc.year_fraction, given)


# --- spelled arguments ----------------------------------------------------------------

# Every spelling shape accepted for a member, and a table of texts each parser
# refuses (unknown, a surrogate, a NUL in a name, non-ASCII look-alikes, too
# long to be a key), each in every str shape.
ACCEPTED = {
    B.MODIFIED_FOLLOWING: ["modfollowing", "MODIFIED_FOLLOWING", "Modified Following", "mod-following", "m.o.d.f.o.l.l.o.w.i.n.g",
                           "modfollowing\0", "Modifiedé Following"],
    Frequency.SEMIANNUAL: ["semiannual", "SEMI_ANNUAL", "half-yearly", "Semi Annual", "semi\u2013annual"],
    Weekday.THU: ["thu", "THURSDAY", "Thurs day"],
    WeekendShift.SAT_BACK_SUN_FORWARD: ["satbacksunforward", "SAT_BACK_SUN_FORWARD"],
    DateGenerationRule.BACKWARD: ["backward", "BACKWARD"],
    EasterMethod.ORTHODOX: ["orthodox", "Julian"],
}
REFUSED = ["", "modfollowing\ud800", "\udfffthu", "mod\0follwing", "ｍｏｄｆｏｌｌｏｗｉｎｇ", "Mödfollowing", "folowing",
           "following" * 3, "backwards", "x" * 1000]


def spelled_calls():
    """(name, member, call) for every call that takes a spelled enum argument:
    call(arg) passes arg where the member goes, by position where the
    parameter has one and by keyword."""
    cal, d, e = CALENDARS[0], D(2024, 7, 4), D(2025, 1, 15)
    mf, semi = B.MODIFIED_FOLLOWING, Frequency.SEMIANNUAL
    return [
        ("adjust", mf, lambda x: cal.adjust(d, x)),
        ("adjust, keywords", mf, lambda x: cal.adjust(date=d, convention=x)),
        ("adjust, a date subclass", mf, lambda x: cal.adjust(sub(d), x)),
        ("advance", mf, lambda x: cal.advance(d, Period.months(6), x)),
        ("advance, keywords", mf, lambda x: cal.advance(d, Period.months(6), convention=x, end_of_month=True)),
        ("advance by a frequency", semi, lambda x: cal.advance(d, x, mf)),
        ("act_act_icma", semi, lambda x: DayCount.act_act_icma(x)),
        ("act_act_icma, keyword", semi, lambda x: DayCount.act_act_icma(frequency=x)),
        ("from_frequency", semi, lambda x: Period.from_frequency(x)),
        ("from_frequency, keyword", semi, lambda x: Period.from_frequency(frequency=x)),
        ("Frequency", semi, lambda x: Frequency(x)),
        ("BusinessDayConvention", mf, lambda x: B(spelling=x)),
        ("Schedule convention", mf, lambda x: Schedule(e, D(2027, 1, 15), semi, cal, convention=x)),
        ("Schedule termination_convention", mf,
         lambda x: Schedule(e, D(2027, 1, 15), semi, cal, termination_convention=x)),
        ("Schedule tenor", semi, lambda x: Schedule(e, D(2027, 1, 15), x, cal)),
        ("Schedule rule", DateGenerationRule.BACKWARD, lambda x: Schedule(e, D(2027, 3, 1), semi, cal, rule=x)),
        ("nth_weekday", Weekday.THU, lambda x: Rule.nth_weekday(4, x, 11)),
        ("last_weekday, keyword", Weekday.THU, lambda x: Rule.last_weekday(weekday=x, month=5)),
        ("fixed shift", WeekendShift.SAT_BACK_SUN_FORWARD, lambda x: Rule.fixed(7, 4, shift=x)),
        ("easter method", EasterMethod.ORTHODOX, lambda x: Rule.easter(-2, method=x)),
        ("easter_sunday", EasterMethod.ORTHODOX, lambda x: easter_sunday(2024, x)),
        ("easter_monday, keyword", EasterMethod.ORTHODOX, lambda x: easter_monday(year=2024, method=x)),
        ("Generation tenor", semi, lambda x: Generation(x, end_of_month=False)),
        ("Calendar weekend", Weekday.THU, lambda x: Calendar("c", [x, "fri"]).weekend),
        ("with_weekend", Weekday.THU, lambda x: cal.with_weekend([x]).is_business_day(D(2024, 7, 11))),
    ]


@pytest.mark.parametrize("name, member, call", spelled_calls(), ids=[c[0] for c in spelled_calls()])
def test_a_spelling_is_the_member_and_a_refusal_is_the_same_in_every_shape(name, member, call):
    plain = outcome(lambda: call(member))
    assert plain[0] == "value", plain
    for text in ACCEPTED[member]:
        for shaped in shapes_of(text):
            assert outcome(lambda: call(shaped)) == plain, (name, shaped)
    for text in REFUSED:
        shaped = shapes_of(text)
        first = outcome(lambda: call(shaped[0]))
        assert first[0] == "refused", (name, text)
        assert outcome(lambda: call(shaped[1])) == first, (name, text)
        # A wrong type is named as it is: the subclass's name for the subclass.
        as_subclass = outcome(lambda: call(shaped[2]))
        assert as_subclass == first[:2] + (first[2].replace("got str.", "got Text."), first[3]), (name, text)
        # The literal again, now that the caches have seen it: still refused the same way.
        assert outcome(lambda: call(shaped[0])) == first


def test_every_table_spelling_reads_as_its_member_on_the_fast_paths():
    # Whatever the member tables spell, the fast paths read as the member itself:
    # month ends, a weekend and a holiday, where the conventions differ.
    cal, days = CALENDARS[0], span(D(2024, 3, 28), 6) + span(D(2024, 8, 29), 5) + [D(2024, 7, 4)]
    for text, member in B._spellings:
        for shaped in shapes_of(text):
            for d in days:
                assert cal.adjust(d, shaped) == cal.adjust(d, member), (text, d)
                assert cal.advance(d, Period.months(1), shaped) == cal.advance(d, Period.months(1), member)
    for text, member in Frequency._spellings:
        for shaped in shapes_of(text):
            assert Period.from_frequency(shaped) == Period.from_frequency(member), text
            assert DayCount.act_act_icma(shaped) == DayCount.act_act_icma(member), text
            assert cal.advance(days[0], shaped, B.FOLLOWING) == cal.advance(days[0], member, B.FOLLOWING), text


def test_more_interned_spellings_than_the_cache_holds_all_read_right():
    texts = [sys.intern(f"{sep.join(['mod', 'following'])}") for sep in ("", "_", "-", " ", ".", "__", "--", "  ")]
    cal, d = CALENDARS[0], D(2024, 7, 4)
    for _ in range(3):
        for t in texts + [sys.intern("following"), sys.intern("PRECEDING")]:
            assert cal.adjust(d, t) == cal.adjust(d, B(t))
        assert [B(t) for t in texts] == [B.MODIFIED_FOLLOWING] * len(texts)


def test_the_spelling_cache_answers_what_a_fresh_reading_does():
    # Every member's names and near misses, each read as an interned str
    # (found in the cache from its second reading on) and as an equal str
    # built at run time (never cached), refusals included.
    for cls in (B, Frequency, Weekday, WeekendShift, DateGenerationRule, EasterMethod):
        members = {attr: m for attr, m in vars(cls).items() if type(m) is cls}
        for attr, member in members.items():
            for text in (str(member), attr, attr.lower(), f"{member}!", f"{attr}x", f"-{attr}-", attr[:-1]):
                interned = sys.intern("".join(list(text)))
                first = outcome(lambda: cls(interned))
                assert outcome(lambda: cls(interned)) == first == outcome(lambda: cls("".join(list(text)))), text
                if first[0] == "value":
                    assert first[2] == cls(Text(text))


def test_spellings_read_in_threads_agree():
    # Fresh interned spellings, so that the workers race to fill the caches.
    texts = [sys.intern(f"Modified{'_' * i}Following") for i in range(1, 12)]
    freqs = [sys.intern(f"semi{'-' * i}annual") for i in range(1, 12)]
    cal, d = CALENDARS[0], D(2024, 7, 4)

    def work():
        out = []
        for _ in range(200):
            out += [cal.adjust(d, t) for t in texts] + [Frequency(f) for f in freqs]
        return out

    results = run_threads(work, repeat=8)
    assert all(r == results[0] for r in results)
    assert set(results[0]) == {D(2024, 7, 5), Frequency.SEMIANNUAL}


# --- keyword arguments ----------------------------------------------------------------

def keyword_calls():
    """(name, positional call, the same by keyword, by keyword in another order)."""
    cal, d, e, mf = CALENDARS[0], D(2024, 7, 4), D(2025, 1, 15), B.MODIFIED_FOLLOWING
    icma = DayCount.act_act_icma("semiannual")
    sched = Schedule(e, D(2030, 1, 15), "semiannual", cal)
    return [
        ("is_business_day", lambda: cal.is_business_day(d), lambda: cal.is_business_day(date=d), None),
        ("next_business_day", lambda: cal.next_business_day(d), lambda: cal.next_business_day(date=d), None),
        ("adjust", lambda: cal.adjust(d, mf), lambda: cal.adjust(date=d, convention=mf),
         lambda: cal.adjust(convention=mf, date=d)),
        ("advance", lambda: cal.advance(d, Period.months(1), mf, True),
         lambda: cal.advance(d, period=Period.months(1), convention=mf, end_of_month=True),
         lambda: cal.advance(end_of_month=True, convention=mf, period=Period.months(1), date=d)),
        ("holidays", lambda: cal.holidays(d, e), lambda: cal.holidays(start=d, end=e),
         lambda: cal.holidays(end=e, start=d)),
        ("year_fraction", lambda: icma.year_fraction(d, e), lambda: icma.year_fraction(start=d, end=e),
         lambda: icma.year_fraction(end=e, start=d)),
        ("day_count", lambda: icma.day_count(d, e), lambda: icma.day_count(d, end=e), None),
        ("business_days", lambda: cal.business_days(d, e), lambda: cal.business_days(start=d, end=e), None),
        ("year_fraction_with_reference", lambda: icma.year_fraction_with_reference(d, e, d, D(2025, 1, 4)),
         lambda: icma.year_fraction_with_reference(d, e, ref_end=D(2025, 1, 4), ref_start=d), None),
        ("with_name", lambda: cal.with_name("x"), lambda: cal.with_name(name="x"), None),
        ("Generation", lambda: Generation(Period.months(6), True),
         lambda: Generation(end_of_month=True, tenor=Period.months(6)), None),
        ("Period.months", lambda: Period.months(3), lambda: Period.months(n=3), None),
        ("Rule.fixed", lambda: Rule.fixed(7, 4), lambda: Rule.fixed(month=7, day=4), lambda: Rule.fixed(day=4, month=7)),
        ("Schedule", lambda: Schedule(e, D(2030, 1, 15), "semiannual", cal),
         lambda: Schedule(effective=e, termination=D(2030, 1, 15), tenor="semiannual", calendar=cal),
         lambda: Schedule(calendar=cal, tenor="semiannual", termination=D(2030, 1, 15), effective=e)),
        ("Schedule.next_date", lambda: sched.next_date(d), lambda: sched.next_date(ref_date=d), None),
    ]


@pytest.mark.parametrize("name, positional, keyword, reordered", keyword_calls(),
                         ids=[c[0] for c in keyword_calls()])
def test_keywords_agree_with_positions(name, positional, keyword, reordered):
    plain = outcome(positional)
    assert plain[0] == "value"
    assert outcome(keyword) == plain
    if reordered:
        assert outcome(reordered) == plain


def test_keyword_names_match_by_text_whatever_the_str():
    # Names built at run time are not the interned ones the call sites pass;
    # a str subclass is matched by its text.  Unknown, repeated and missing
    # names are refused the same way however the names are made.
    cal, d = CALENDARS[0], D(2024, 7, 4)
    plain = outcome(lambda: cal.adjust(d, B.FOLLOWING))
    for name in ("convention", "".join(list("convention")), Text("convention")):
        assert outcome(lambda: cal.adjust(d, **{name: B.FOLLOWING})) == plain
        assert outcome(lambda: cal.adjust(date=d, **{name: "following"})) == plain
    refusals = []
    for name in ("conventio", "".join(list("conventio")), Text("conventio"), "convention\0", "cönvention",
                 "conventi\ud800"):
        r = outcome(lambda: cal.adjust(d, **{name: B.FOLLOWING}))
        assert r[:2] == ("refused", TypeError)
        assert r[2] == f"Calendar.adjust() got an unexpected keyword argument '{name}'"
        refusals.append(r)
    assert outcome(lambda: cal.adjust(d, B.FOLLOWING, date=d)) == (
        "refused", TypeError, "Calendar.adjust() got multiple values for argument 'date'", None)
    assert outcome(lambda: cal.adjust(convention=B.FOLLOWING)) == (
        "refused", TypeError, "Calendar.adjust() missing 1 required positional argument: 'date'", None)


@pytest.mark.parametrize("name", ["is_business_day", "is_holiday", "is_weekend", "next_business_day",
                                  "prev_business_day", "first_business_day_of_month", "last_business_day_of_month"])
def test_one_parameter_keyword_whatever_the_str(name):
    # A method of one parameter places its lone keyword without the general
    # placement; every other name, shape and count still goes through it.
    cal, d = CALENDARS[0], D(2024, 7, 4)
    ask = getattr(cal, name)
    plain = outcome(lambda: ask(d))
    assert plain[0] == "value"
    for key in ("date", "".join(list("date")), Text("date")):
        assert outcome(lambda: ask(**{key: d})) == plain
        assert outcome(lambda: ask(**{key: sub(d)})) == plain
    for key in ("dat", "datex", "DATE", "date\0", "däte", "dat\ud800", Text("dat"), "".join(list("dates"))):
        assert outcome(lambda: ask(**{key: d})) == (
            "refused", TypeError, f"Calendar.{name}() got an unexpected keyword argument '{key}'", None)
    assert outcome(lambda: ask(d, date=d)) == (
        "refused", TypeError, f"Calendar.{name}() got multiple values for argument 'date'", None)
    assert outcome(lambda: ask(date=d, other=d)) == (
        "refused", TypeError, f"Calendar.{name}() got an unexpected keyword argument 'other'", None)
    assert outcome(lambda: ask(other=d, date=d)) == (
        "refused", TypeError, f"Calendar.{name}() got an unexpected keyword argument 'other'", None)
    assert outcome(lambda: ask()) == (
        "refused", TypeError, f"Calendar.{name}() missing 1 required positional argument: 'date'", None)
    # The value is judged as it is positionally, its note naming the parameter.
    assert outcome(lambda: ask(date="2024-07-04")) == outcome(lambda: ask("2024-07-04"))

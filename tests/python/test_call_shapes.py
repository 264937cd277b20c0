"""The plain call (exact dates, members, positional arguments) is answered on
a fast path; every other shape (a date subclass, a spelled convention,
keywords) on the general one.  Both must agree on every input, refusals
included; an exact date that does not move comes back as itself whichever path
answers, and a date subclass comes back as an exact date."""

import datetime

import pytest

from quelt import BusinessDayConvention as B
from quelt import Calendar, DayCount, Frequency, Period, QueltError, Schedule, _quelt, calendars

D = datetime.date


class Day(datetime.date):
    pass


def sub(d):
    return Day(d.year, d.month, d.day)


def outcome(call):
    try:
        r = call()
    except QueltError as e:
        return ("refused", str(e))
    return ("value", type(r), r)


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


@pytest.mark.parametrize("cal", CALENDARS, ids=lambda c: c.name)
def test_day_questions_agree(cal):
    for name in ("is_business_day", "is_holiday", "is_weekend", "next_business_day", "prev_business_day",
                 "first_business_day_of_month", "last_business_day_of_month"):
        ask = getattr(cal, name)
        for d in DAYS:
            plain = outcome(lambda: ask(d))
            assert plain == outcome(lambda: ask(sub(d))) == outcome(lambda: ask(date=d)), (name, d)


@pytest.mark.parametrize("cal", CALENDARS, ids=lambda c: c.name)
@pytest.mark.parametrize("member, spelled", CONVENTIONS, ids=[s for _, s in CONVENTIONS])
def test_adjust_agrees(cal, member, spelled):
    for d in DAYS:
        plain = outcome(lambda: cal.adjust(d, member))
        assert plain == outcome(lambda: cal.adjust(sub(d), member)) == outcome(lambda: cal.adjust(d, spelled)) \
            == outcome(lambda: cal.adjust(d, convention=member)), d
        if plain[0] == "value" and plain[2] == d:
            assert cal.adjust(d, member) is d
            assert cal.adjust(d, spelled) is d
            assert cal.adjust(d, convention=member) is d


PERIODS = [Period.days(1), Period.weeks(-2), Period.months(1), Period.months(-6), Period.years(1),
           Period.months(0), Period.days(2 ** 31 - 1)]


@pytest.mark.parametrize("cal", CALENDARS[:2], ids=lambda c: c.name)
@pytest.mark.parametrize("period", PERIODS, ids=str)
def test_advance_agrees(cal, period):
    for d in DAYS:
        for member, spelled in CONVENTIONS[:3]:
            for eom in (None, False, True):
                extra = () if eom is None else (eom,)
                plain = outcome(lambda: cal.advance(d, period, member, *extra))
                general = [
                    outcome(lambda: cal.advance(sub(d), period, member, *extra)),
                    outcome(lambda: cal.advance(d, period, spelled, *extra)),
                    outcome(lambda: cal.advance(d, period, member, end_of_month=bool(eom))),
                ]
                assert general == [plain] * 3, (d, member, eom)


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
    for a in ends:
        for b in ends[::5]:
            plain = outcome(lambda: dc.year_fraction(a, b))
            assert plain == outcome(lambda: dc.year_fraction(sub(a), b)) == \
                outcome(lambda: dc.year_fraction(a, end=b)), (a, b)

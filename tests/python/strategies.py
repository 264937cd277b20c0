"""hypothesis strategies for quelt's values: dates, rules, calendars built by
any chain of derivations, and the arguments of a generated schedule."""

import calendar as _stdcal
import datetime

from hypothesis import strategies as st

from quelt import Calendar, DayCount, Frequency, Period, Rule, _quelt
from quelt.calendars import _PATHS as PATHS  # the engine's table, in its order

D = datetime.date
FIRST, LAST = D(1901, 1, 1), D(2199, 12, 31)

WEEKDAYS = ("mon", "tue", "wed", "thu", "fri", "sat", "sun")
CONVENTIONS = ("unadjusted", "following", "modified following", "preceding", "modified preceding")
SHIFTS = ("none", "forward", "sun forward", "sat back sun forward")
FREQUENCIES = (Frequency.ANNUAL, Frequency.SEMIANNUAL, Frequency.EVERY_FOURTH_MONTH, Frequency.QUARTERLY,
               Frequency.BIMONTHLY, Frequency.MONTHLY, Frequency.EVERY_FOURTH_WEEK, Frequency.BIWEEKLY,
               Frequency.WEEKLY, Frequency.DAILY)
MONTH_DAYS = (31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)


def dates(lo=FIRST, hi=LAST):
    """Any date in [lo, hi], drawn towards the range ends, month ends and year turns."""
    special = [d for d in (FIRST, LAST, D(1901, 12, 31), D(2000, 2, 29), D(2100, 2, 28), D(2199, 1, 1))
               if lo <= d <= hi]

    def month_end(k):
        y, m = divmod(k, 12)
        return min(max(D(y, m + 1, _stdcal.monthrange(y, m + 1)[1]), lo), hi)

    return st.one_of(st.dates(lo, hi), st.sampled_from(special + [lo, hi]),
                     st.integers(lo.year * 12 + lo.month - 1, hi.year * 12 + hi.month - 1).map(month_end))


def year_ranges():
    return st.one_of(st.none(), st.tuples(st.integers(1901, 2199), st.integers(1901, 2199))
                     .map(sorted).map(tuple), st.tuples(st.none() | st.integers(1901, 2199), st.none()))


@st.composite
def rules(draw):
    kind = draw(st.sampled_from(("fixed", "nth", "last", "easter", "one_off")))
    years = draw(year_ranges())
    month = draw(st.integers(1, 12))
    if kind == "fixed":
        return Rule.fixed(month, draw(st.integers(1, MONTH_DAYS[month - 1])), shift=draw(st.sampled_from(SHIFTS)),
                          years=years)
    if kind == "nth":
        return Rule.nth_weekday(draw(st.integers(1, 5)), draw(st.sampled_from(WEEKDAYS)), month, years=years)
    if kind == "last":
        return Rule.last_weekday(draw(st.sampled_from(WEEKDAYS)), month, years=years)
    if kind == "easter":
        return Rule.easter(draw(st.integers(-60, 70)), method=draw(st.sampled_from(("western", "orthodox"))),
                           years=years)
    return Rule.one_off(draw(dates()))


def weekends(max_days=6):
    """Weekday lists in any order with repeats; at most ``max_days`` distinct days,
    so that a calendar keeps business days to search for."""
    return (st.lists(st.sampled_from(WEEKDAYS), max_size=8)
            .filter(lambda w: len(set(w)) <= max_days))


names = st.text(st.characters(exclude_categories=("Cs",)), max_size=12)


def calendars(max_weekend_days=6, max_leaves=4, name_text=names):
    """Calendars made by any chain of derivations, unions nested either way."""
    def derive(children):
        return st.one_of(
            st.builds(lambda c, n: c.with_name(n), children, name_text),
            st.builds(lambda c, w: c.with_weekend(w), children, weekends(max_weekend_days)),
            st.builds(lambda c, r: c.with_rule(r), children, rules()),
            st.builds(lambda a, b: a.union(b), children, children)
            .filter(lambda c: len(c.weekend) <= max_weekend_days),
        )
    base = st.one_of(
        st.sampled_from(PATHS).map(_quelt._builtin),
        st.builds(Calendar, name_text, weekends(max_weekend_days), st.lists(rules(), max_size=5)),
    )
    return st.recursive(base, derive, max_leaves=max_leaves)


def tenors():
    return st.one_of(
        st.sampled_from(FREQUENCIES),
        st.builds(Period.months, st.integers(1, 24)),
        st.builds(Period.weeks, st.integers(1, 8)),
        st.builds(Period.days, st.integers(1, 60)),
        st.builds(Period.years, st.integers(1, 3)),
    )


@st.composite
def schedule_terms(draw, calendars_=None, lo=D(1990, 1, 1), hi=D(2110, 12, 31)):
    """(args, keywords) of a generated schedule; stub dates may be anywhere, the
    schedule may be refused."""
    eff = draw(dates(lo, hi - datetime.timedelta(days=1)))
    inside = lambda a, b: dates(a + datetime.timedelta(days=1), b - datetime.timedelta(days=1))
    if draw(st.integers(0, 9)) == 0:
        term = draw(dates(lo, hi))  # in either order, or equal
    else:
        term = draw(dates(eff + datetime.timedelta(days=1), min(hi, eff + datetime.timedelta(days=3000))))
    cal = draw(calendars_ if calendars_ is not None else st.sampled_from(PATHS).map(_quelt._builtin))
    kw = {}
    if draw(st.booleans()):
        kw["rule"] = draw(st.sampled_from(("forward", "backward", "zero")))
    if draw(st.booleans()):
        kw["convention"] = draw(st.sampled_from(CONVENTIONS))
    if draw(st.booleans()):
        kw["termination_convention"] = draw(st.sampled_from(CONVENTIONS))
    kw["end_of_month"] = draw(st.booleans())
    for stub in ("first_date", "next_to_last_date"):
        if eff < term and draw(st.booleans()):
            # Mostly strictly inside, sometimes on an end, which is refused.
            far = (term - eff).days > 2 and draw(st.integers(0, 5)) > 0
            kw[stub] = draw(inside(eff, term) if far else dates(eff, term))
    return (eff, term, draw(tenors()), cal), kw


DAY_COUNTS = (DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda(), DayCount.thirty_360_bond(),
              DayCount.thirty_360_us(), DayCount.thirty_360_european(),
              DayCount.thirty_360_isda(D(2030, 2, 28))) + tuple(DayCount.act_act_icma(f) for f in FREQUENCIES)


"""Properties that hold for every calendar, date, schedule and day count, drawn
by hypothesis where the tables of the other test files cannot reach: random
recipes, year turns, the ends of the date range, splits of an accrual."""

import datetime
import pickle
from fractions import Fraction

from hypothesis import assume, given, strategies as st

from engine_messages import (DATE_OUT_OF_RANGE, EFFECTIVE_NOT_BEFORE_TERMINATION, INVALID_REFERENCE_PERIOD,
                             NOT_STRICTLY_MONOTONIC, STUB_DATE_OUT_OF_RANGE, ZERO_TENOR)
import strategies as qs
from quelt import (Calendar, _quelt, DayCount, EasterMethod, Generation, Period, QueltError, Rule, Schedule, Weekday,
                   WeekendShift, calendars)

D = datetime.date
DAY = datetime.timedelta(days=1)


def business_scan(cal, d, step):
    """The first business day from d in direction step (d excluded), by the point test alone; None past the range."""
    while True:
        if (step > 0 and d == qs.LAST) or (step < 0 and d == qs.FIRST):
            return None
        d += step * DAY
        if cal.is_business_day(d):
            return d


@given(qs.calendars(), qs.dates())
def test_adjust_lands_on_the_conventions_side(cal, d):
    following, preceding = business_scan(cal, d, +1), business_scan(cal, d, -1)
    same_month = lambda x: x is not None and (x.year, x.month) == (d.year, d.month)
    if cal.is_business_day(d):
        expected = dict.fromkeys(qs.CONVENTIONS, d)
    else:
        expected = {"unadjusted": d, "following": following, "preceding": preceding,
                    "modified following": following if same_month(following) else (
                        None if following is None else preceding),
                    "modified preceding": preceding if same_month(preceding) else (
                        None if preceding is None else following)}
    for convention, want in expected.items():
        if want is None:
            try:
                got = cal.adjust(d, convention)
            except QueltError as e:
                assert str(e) == DATE_OUT_OF_RANGE
            else:
                raise AssertionError(f"{convention} of {d} gave {got}, expected a refusal")
        else:
            assert cal.adjust(d, convention) == want, convention
    assert cal.next_business_day(d) == following and cal.prev_business_day(d) == preceding
    month = [x for x in (D(d.year, d.month, 1) + n * DAY for n in range(31)) if x.month == d.month]
    open_days = [x for x in month if cal.is_business_day(x)]
    assert cal.first_business_day_of_month(d) == (open_days[0] if open_days else None)
    assert cal.last_business_day_of_month(d) == (open_days[-1] if open_days else None)


@given(qs.calendars(), qs.dates(), st.integers(0, 400))
def test_range_scans_agree_with_the_point_tests(cal, start, length):
    # A range over a year turn or a range end is where substitute days are found by look-ahead.
    end = min(start + length * DAY, qs.LAST)
    days = [start + n * DAY for n in range((end - start).days)]
    assert cal.business_days(start, end) == [d for d in days if cal.is_business_day(d)]
    holidays = cal.holidays(start, end)
    assert holidays == [d for d in days if cal.is_holiday(d)]
    for d in days:
        # A business day is neither a weekend day nor a holiday.
        assert cal.is_business_day(d) == (not cal.is_weekend(d) and not cal.is_holiday(d))
    assert cal.business_days(end, start) == [] and cal.holidays(end, start) == []


@given(qs.calendars(max_leaves=2), qs.calendars(max_leaves=2), qs.dates(), st.integers(0, 60))
def test_a_union_closes_every_day_either_side_closes(a, b, start, length):
    u = a.union(b)
    assert u.name == f"{a.name} + {b.name}"
    assert set(u.weekend) == set(a.weekend) | set(b.weekend)
    end = min(start + length * DAY, qs.LAST)
    open_days = set(u.business_days(start, end))
    assert open_days <= set(a.business_days(start, end)) & set(b.business_days(start, end))


@given(st.sampled_from([DayCount.act_360(), DayCount.act_365_fixed(), DayCount.act_act_isda()]),
       qs.dates(), qs.dates(), qs.dates())
def test_actual_day_counts_add_up_over_a_split(dc, a, b, c):
    # Each day weighs the same whichever accrual it is part of: the fractions of
    # [a, b] and [b, c] sum to that of [a, c], in any order of the three dates.
    assert dc.year_fraction(a, b) + dc.year_fraction(b, c) == dc.year_fraction(a, c)
    assert dc.day_count(a, b) == (b - a).days


@given(st.sampled_from(qs.DAY_COUNTS), qs.dates(), qs.dates())
def test_every_day_count_is_antisymmetric_and_reduced(dc, a, b):
    f, back = dc.year_fraction(a, b), dc.year_fraction(b, a)
    assert type(f) is Fraction and f == -back
    assert dc.day_count(a, b) == -dc.day_count(b, a)
    if a == b:
        assert f == 0 and dc.day_count(a, b) == 0


@given(st.sampled_from(qs.FREQUENCIES), qs.dates(D(1960, 1, 1), D(2140, 1, 1)), st.integers(1, 400),
       st.lists(st.integers(-800, 800), min_size=3, max_size=3))
def test_icma_against_a_reference_period_adds_up_over_a_split(freq, ref_start, ref_days, offsets):
    # The notional grid is fixed by the reference period, so splitting an accrual
    # anywhere changes nothing; reaching far from the reference period is allowed.
    dc = DayCount.act_act_icma(freq)
    ref_end = ref_start + ref_days * DAY
    a, b, c = sorted(ref_start + o * DAY for o in offsets)
    whole = dc.year_fraction_with_reference(a, c, ref_start, ref_end)
    parts = (dc.year_fraction_with_reference(a, b, ref_start, ref_end)
             + dc.year_fraction_with_reference(b, c, ref_start, ref_end))
    assert parts == whole
    assert dc.year_fraction_with_reference(c, a, ref_start, ref_end) == -whole
    if (a, c) == (ref_start, ref_end):
        assert whole == Fraction(1, freq.per_year())


def try_schedule(args, kw):
    try:
        return Schedule(*args, **kw)
    except QueltError as e:
        assert str(e) in GENERATION_REFUSALS, str(e)
        return None


GENERATION_REFUSALS = {
    EFFECTIVE_NOT_BEFORE_TERMINATION,
    ZERO_TENOR,
    STUB_DATE_OUT_OF_RANGE,
    DATE_OUT_OF_RANGE,
    NOT_STRICTLY_MONOTONIC,
    INVALID_REFERENCE_PERIOD,
}


@given(qs.schedule_terms())
def test_generated_schedules_run_from_effective_to_termination(terms):
    args, kw = terms
    eff, term, tenor, cal = args
    s = try_schedule(args, kw)
    if eff >= term:
        assert s is None
    if s is None:
        return
    dates = s.dates()
    convention = kw.get("convention") or "modified following"
    last_convention = kw.get("termination_convention") or "unadjusted"
    rule = kw.get("rule") or "backward"
    assert len(dates) >= 2 and all(x < y for x, y in zip(dates, dates[1:]))
    assert dates[0] == cal.adjust(eff, convention) and dates[-1] == cal.adjust(term, last_convention)
    if convention != "unadjusted":
        assert all(cal.is_business_day(d) for d in dates[:-1])
    if rule == "zero":
        assert len(dates) == 2 and s.generation() is None
    else:
        period = tenor if isinstance(tenor, Period) else Period.from_frequency(tenor)
        assert s.generation() == Generation(period, kw["end_of_month"])
        # Asked-for stubs are coupon dates, adjusted like any other.
        if "first_date" in kw:
            assert dates[1] == cal.adjust(kw["first_date"], convention)
        if "next_to_last_date" in kw:
            assert dates[-2] == cal.adjust(kw["next_to_last_date"], convention)
    periods, refs = s.periods(), s.reference_periods()
    assert periods == list(zip(dates, dates[1:]))
    # Only the first start and the last end may differ, each within its own period's reach.
    assert [p[1] for p in refs[:-1]] == [p[1] for p in periods[:-1]]
    assert [p[0] for p in refs[1:]] == [p[0] for p in periods[1:]]
    assert refs[0][0] < periods[0][1] and refs[-1][1] > periods[-1][0]
    if rule == "forward" and "first_date" not in kw:
        assert refs[0][0] == dates[0]
    if rule == "backward" and "next_to_last_date" not in kw:
        assert refs[-1][1] == dates[-1]
    if rule == "zero":
        assert refs == periods


@given(qs.schedule_terms(st.just(calendars.NULL_CALENDAR)), st.booleans())
def test_regular_grid_steps_from_the_anchor(terms, forward):
    # Without a calendar, stubs or month-end snapping every regular date is the
    # anchor plus a whole number of tenors, counted by date + Period.
    args, kw = terms
    eff, term, tenor, cal = args
    kw = {"rule": "forward" if forward else "backward"}
    s = try_schedule(args, kw)
    if s is None:
        return
    period = tenor if isinstance(tenor, Period) else Period.from_frequency(tenor)
    dates = s.dates()
    regular = dates[:-1] if forward else dates[1:][::-1]
    anchor = eff if forward else term
    step = period if forward else -period
    assert regular == [anchor + step * i for i in range(len(regular))]


@given(qs.schedule_terms(), st.lists(qs.dates(D(1985, 1, 1), D(2120, 1, 1)), max_size=3), st.data())
def test_cuts_keep_exactly_the_dates_on_their_side(terms, cutoffs, data):
    s = try_schedule(*terms)
    assume(s is not None)
    expected = s.dates()
    for c in cutoffs:
        if data.draw(st.booleans()):
            s, expected = s.after(c), [d for d in expected if d >= c]
        else:
            s, expected = s.until(c), [d for d in expected if d <= c]
        assert s.dates() == expected
    assert_pickles_back(s)


def assert_pickles_back(x):
    back = pickle.loads(pickle.dumps(x))
    assert back == x and hash(back) == hash(x) and repr(back) == repr(x)
    assert back.__reduce__()[1] == x.__reduce__()[1]
    return back


@given(qs.calendars(max_leaves=6))
def test_derived_calendars_pickle_back_equal(cal):
    back = assert_pickles_back(cal)
    assert back.name == cal.name and back.weekend == cal.weekend
    span = (D(2023, 12, 1), D(2025, 2, 1))
    assert back.holidays(*span) == cal.holidays(*span)


printable = st.text(st.characters(min_codepoint=32, max_codepoint=126) | st.sampled_from("\t\n\r"), max_size=8)


@given(qs.calendars(max_leaves=4, name_text=printable))
def test_calendar_repr_evaluates_back(cal):
    scope = {"Calendar": Calendar, "Rule": Rule, "Weekday": Weekday, "WeekendShift": WeekendShift,
             "EasterMethod": EasterMethod, "datetime": datetime, "calendars": calendars}
    assert eval(repr(cal), scope) == cal


@given(qs.schedule_terms(), st.sampled_from(qs.FREQUENCIES))
def test_schedules_and_bound_day_counts_pickle_back_equal(terms, freq):
    s = try_schedule(*terms)
    assume(s is not None)
    back = assert_pickles_back(s)
    assert back.reference_periods() == s.reference_periods() and back.generation() == s.generation()
    try:
        dc = DayCount.act_act_icma(freq).bind(s)
    except QueltError:
        return
    assert_pickles_back(dc)


@st.composite
def bindable_schedules(draw):
    """Generated schedules with a frequency's tenor (in any of its spellings), stubs optional."""
    freq = draw(st.sampled_from(qs.FREQUENCIES))
    period = Period.from_frequency(freq)
    tenor = draw(st.sampled_from([freq, period, period.normalized()]))
    eff = draw(qs.dates(D(1960, 1, 1), D(2100, 1, 1)))
    term = eff + draw(st.integers(1, 1500)) * DAY
    kw = {"rule": draw(st.sampled_from(("forward", "backward"))), "end_of_month": draw(st.booleans()),
          "convention": draw(st.sampled_from(qs.CONVENTIONS))}
    for stub in ("first_date", "next_to_last_date"):
        if term - eff > 2 * DAY and draw(st.booleans()):
            kw[stub] = eff + draw(st.integers(1, (term - eff).days - 1)) * DAY
    cal = draw(st.sampled_from(qs.PATHS).map(_quelt._builtin))
    s = try_schedule((eff, term, tenor, cal), kw)
    assume(s is not None)
    return freq, s


@given(bindable_schedules(), st.data())
def test_bound_icma_adds_up_over_a_split(bound, data):
    # Each coupon period accrues against its own reference period; a split inside
    # or outside the schedule adds up all the same.
    freq, s = bound
    dc = DayCount.act_act_icma(freq).bind(s)
    span = qs.dates(s[0] - 400 * DAY, s[-1] + 400 * DAY)
    a, b, c = sorted(data.draw(span) for _ in range(3))
    assert dc.year_fraction(a, b) + dc.year_fraction(b, c) == dc.year_fraction(a, c)
    assert dc.year_fraction(s[0], s[-1]) == sum(
        (dc.year_fraction(p, q) for p, q in s.periods()), Fraction(0))
    if len(s) >= 4:
        # An interior period is its own reference period: one coupon's worth.
        assert dc.year_fraction(*s.periods()[len(s) // 2 - 1]) == Fraction(1, freq.per_year())


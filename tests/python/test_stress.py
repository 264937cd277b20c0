"""Many threads on the same objects at once, and on a fresh process's
once-initialised lookups.  Every answer must equal the single-threaded one;
on the free-threaded build the calls really overlap."""

import datetime
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

from quelt import DayCount, Period, Rule, Schedule, _quelt, calendars
from threads import run_threads

D = datetime.date
HERE = os.path.dirname(os.path.abspath(__file__))


def shared_objects():
    builtin = calendars.us.NYSE
    union = calendars.TARGET.union(calendars.uk.SETTLEMENT.with_rule(Rule.fixed(7, 5, shift="forward"))) \
        .with_name("joint")
    schedule = Schedule(D(2025, 2, 14), D(2040, 1, 31), "quarterly", union, end_of_month=True)
    day_count = DayCount.act_act_icma("quarterly").bind(schedule)
    return builtin, union, schedule, day_count


def mixed_calls(builtin, union, schedule, day_count, seed):
    """A fixed list of calls, answered into one list; seed only rotates the order."""
    days = [D(1999, 12, 24) + datetime.timedelta(days=n * 37 + seed % 5) for n in range(60)]
    out = []
    for cal in (builtin, union):
        for d in days:
            out.append((cal.is_holiday(d), cal.is_business_day(d), cal.is_weekend(d)))
            out.append([cal.adjust(d, c) for c in ("following", "modfollowing", "preceding", "modpreceding")])
            out.append((cal.advance(d, Period.months(1), "following", True), cal.advance(d, "weekly", "preceding")))
            out.append((cal.next_business_day(d), cal.prev_business_day(d),
                        cal.first_business_day_of_month(d), cal.last_business_day_of_month(d)))
        out.append(cal.holidays(D(2000, 1, 1), D(2030, 1, 1)))
        out.append(len(cal.business_days(D(1990, 1, 1), D(2050, 1, 1))))
        out.append((hash(cal), repr(cal), cal == pickle.loads(pickle.dumps(cal)), cal.name, cal.weekend))
    for d in days:
        out.append((schedule.lower_bound(d), schedule.next_date(d), schedule.previous_date(d)))
        out.append(day_count.year_fraction(d, d + datetime.timedelta(days=400)))
        out.append(day_count.year_fraction(schedule[0], d))
    out.append((schedule.dates(), schedule.reference_periods(), hash(schedule), repr(schedule)))
    out.append((schedule.after(D(2030, 1, 1)).dates(), schedule.until(D(2030, 1, 1)).dates()))
    out.append((pickle.loads(pickle.dumps(schedule)) == schedule, pickle.loads(pickle.dumps(day_count)) == day_count))
    out.append((hash(day_count), repr(day_count), day_count == DayCount.act_act_icma("quarterly").bind(schedule)))
    return out


def test_eight_threads_share_calendars_a_schedule_and_a_day_count():
    objects = shared_objects()
    expected = [mixed_calls(*objects, seed) for seed in range(8)]

    def worker(seed):
        def run():
            for _ in range(10):
                assert mixed_calls(*objects, seed) == expected[seed]
        return run

    run_threads(*(worker(seed) for seed in range(8)))


FIRST_USE = """
import sys
sys.path.insert(0, sys.argv[1])
from threads import run_threads
import copy, datetime, pickle
import quelt
from quelt import (BusinessDayConvention, Calendar, DateGenerationRule, DayCount, EasterMethod, Frequency,
                   Generation, Period, Rule, Schedule, Weekday, WeekendShift, _quelt, calendars)

D = datetime.date

def tour():
    # Every class and function, each of the process's lazily made lookups
    # (date classes, fromordinal, Fraction, Sequence, the pickling module) on first use.
    out = []
    cal = Calendar("x", ("sat", Weekday.SUN), [Rule.fixed(1, 1, shift=WeekendShift("forward"))])
    out.append((cal.adjust(D(2022, 1, 1), BusinessDayConvention("following")), cal.holidays(D(2021, 12, 25), D(2022, 1, 9))))
    out.append(pickle.loads(pickle.dumps(cal.union(calendars.us.NYSE))) == cal.union(_quelt._builtin("us::NYSE")))
    s = Schedule(D(2025, 1, 15), D(2027, 1, 15), Frequency("semiannual"), calendars.TARGET,
                 rule=DateGenerationRule("forward"))
    out.append((s.dates(), s.generation() == Generation(Period.months(6), False), copy.deepcopy(s) == s))
    dc = DayCount.act_act_icma("semiannual").bind(s)
    out.append((dc.year_fraction(D(2025, 2, 1), D(2026, 2, 1)), pickle.loads(pickle.dumps(dc)) == dc))
    out.append((quelt.easter_sunday(2024, EasterMethod("orthodox")), quelt.easter_monday(2024)))
    out.append(pickle.loads(pickle.dumps(Period.weeks(2))) == Period.weeks(2))
    out.append((Weekday("mon").get(), Frequency.MONTHLY.per_year(), repr(Rule.one_off(D(2025, 1, 9)))))
    out.append(_quelt._rebuild_schedule([D(2025, 1, 1), D(2025, 6, 1)], [("after", D(2025, 2, 1))]).dates())
    try:
        Calendar("x", {"sat"})
    except TypeError as e:
        out.append(str(e))
    try:
        quelt.easter_sunday(1900)
    except quelt.QueltError as e:
        out.append(str(e))
    return out

results = run_threads(tour, repeat=16)
assert all(r == results[0] for r in results), results
assert results[0] == tour()
print("ok", len(results))
"""


@pytest.mark.parametrize("run", range(3))
def test_first_use_of_every_class_from_sixteen_threads(run):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(FIRST_USE), HERE], capture_output=True, text=True,
                       timeout=120)
    assert r.returncode == 0 and r.stdout.split() == ["ok", "16"], r.stderr[-4000:]

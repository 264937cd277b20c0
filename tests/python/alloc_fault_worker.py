"""Fault points of test_alloc_fault.py, with tests/alloc_fault/failing_new.cpp
preloaded.  For each point N, a process forked for it runs a step (the first
import of quelt, or the first use of a once-made object after a successful
import) with the N-th C++ allocation made to fail, then twice more with none
failing.  The fork starts where a fresh process would: quelt is imported (for
every step but the first import, for which only its Python code is loaded)
and the step's inputs are made, nothing more.

    python alloc_fault_worker.py SHIM STEP N...

N = 0 fails nothing: the run that gives the step's answer and its count of
allocations.  Prints a JSON list, a report for each N: the three outcomes
(the answer, or the exception raised with its cause), the allocations the
first run made, and how much more the interpreter holds after the three runs
than before them (see held); or, as text, how the forked process ended
instead.  One that takes longer than WATCHDOG seconds (waiting on a lock left
held) dumps every thread's traceback (faulthandler's "Timeout" report) and
exits."""

import ctypes
import datetime
import faulthandler
import gc
import importlib.machinery
import importlib.util
import json
import os
import pickle
import signal
import sys
import tempfile
import traceback

D = datetime.date
WATCHDOG = 10  # seconds; each step takes milliseconds


class Day(datetime.date):
    """A date subclass: converted through its own toordinal()."""


def every_builtin(quelt):
    """The built-in calendars, as quelt.calendars holds them."""
    held = [getattr(quelt.calendars, name) for name in quelt.calendars.__all__]
    return [c for h in held for c in ([h] if isinstance(h, quelt.Calendar) else vars(h).values())]


def imported(_):
    import quelt

    members = {name: sorted(getattr(quelt, name)._spellings) for name in (
        "BusinessDayConvention", "DateGenerationRule", "EasterMethod", "Frequency", "Weekday", "WeekendShift")}
    return (sorted(quelt.__all__), repr(members), repr(quelt.Period.ZERO), quelt.__version__,
            [(c.name, c.weekend, c.is_business_day(D(2024, 12, 26))) for c in every_builtin(quelt)])


def quelt_errors(quelt):
    said = []
    for call in (lambda: quelt.calendars.TARGET.adjust(D(2024, 4, 1), "sideways"),
                 lambda: quelt.Frequency("fortnightlyish"),
                 lambda: quelt._quelt._builtin("nowhere::ATLANTIS"),
                 lambda: quelt.Calendar("", rules=[quelt.Rule.fixed(2, 30)]),
                 lambda: quelt.Period.days(1) + quelt.Period.months(1)):
        try:
            said.append(repr(call()))
        except (quelt.QueltError, TypeError) as e:
            said.append((type(e).__name__, str(e)))
    return said


def year_fractions(quelt):
    start, end = D(2024, 3, 15), D(2031, 9, 14)
    counts = [quelt.DayCount.act_360(), quelt.DayCount.act_365_fixed(), quelt.DayCount.act_act_isda(),
              quelt.DayCount.thirty_360_us(), quelt.DayCount.thirty_360_european(), quelt.DayCount.thirty_360_bond(),
              quelt.DayCount.thirty_360_isda(D(2031, 9, 14)), quelt.DayCount.act_act_icma("quarterly")]
    return [(repr(dc.year_fraction(start, end)), repr(dc.year_fraction(start, D(2024, 9, 15))),
             dc.day_count(start, end)) for dc in counts]


def exact_dates(quelt):
    target = quelt.calendars.TARGET
    return (target.is_business_day(D(2024, 4, 1)), target.adjust(D(2024, 4, 1), "following"),
            target.holidays(D(2024, 1, 1), D(2024, 12, 31)), target.business_days(D(2024, 1, 1), D(2024, 12, 31)),
            D(2024, 1, 31) + quelt.Period.months(1))


def date_subclass(quelt):
    target = quelt.calendars.TARGET
    return (target.is_business_day(Day(2024, 4, 1)), target.adjust(Day(2024, 3, 30), "modpreceding"),
            quelt.Rule.one_off(Day(2024, 5, 2)).is_holiday(Day(2024, 5, 2)))


def datetime_refused(quelt):
    try:
        quelt.calendars.TARGET.adjust(datetime.datetime(2024, 4, 1), "following")
    except TypeError as e:
        return str(e)


def pickle_objects(quelt):
    sched = quelt.Schedule(D(2024, 3, 15), D(2026, 1, 15), "semiannual", quelt.calendars.us.GOVERNMENT_BOND,
                           convention="modfollowing")
    return [quelt.calendars.us.NYSE.union(quelt.calendars.TARGET).with_rule(quelt.Rule.one_off(D(2026, 8, 3))),
            quelt.Calendar("Mine", weekend=["fri", "sat"], rules=[quelt.Rule.easter(1), quelt.Rule.fixed(5, 1)]),
            sched, quelt.DayCount.act_act_icma("semiannual").bind(sched), quelt.DayCount.thirty_360_us(),
            quelt.Period.weeks(3), quelt.Rule.nth_weekday(2, "mon", 10), sched.generation(), quelt.Weekday.FRI,
            quelt.BusinessDayConvention.MODIFIED_FOLLOWING]


def pickling(quelt, objects):
    out = []
    for o in objects:
        back = pickle.loads(pickle.dumps(o))
        out.append((repr(back), back == o))
    return out


def spelled(quelt):
    target = quelt.calendars.TARGET
    return (target.adjust(D(2024, 3, 30), "Modified Preceding"), target.adjust(D(2024, 3, 29), "modfollowing"),
            target.advance(D(2024, 1, 31), "monthly", "following", True),
            [repr(cls(text)) for cls, text in ((quelt.Frequency, "semi-annual"), (quelt.Weekday, "thursday"),
                                               (quelt.EasterMethod, "orthodox"), (quelt.WeekendShift, "sunforward"),
                                               (quelt.DateGenerationRule, "backward"),
                                               (quelt.BusinessDayConvention, "unadjusted"))],
            quelt.easter_sunday(2024, "orthodox"), quelt.Period.from_frequency("quarterly"))


def builtin_calendars(quelt):
    return [(repr(cal), cal.holidays(D(2024, 1, 1), D(2025, 12, 31)), cal.is_business_day(D(2199, 12, 31)),
             cal.next_business_day(D(1901, 1, 1))) for cal in every_builtin(quelt)]


def union(quelt):
    joint = quelt.calendars.us.NYSE.union(quelt.calendars.uk.SETTLEMENT).union(quelt.calendars.TARGET)
    mine = joint.with_rule(quelt.Rule.one_off(D(2026, 8, 3))).with_name("Three").with_weekend(["sun"])
    return (repr(joint), repr(mine), joint == mine, hash(joint) == hash(joint.with_name(joint.name)),
            joint.holidays(D(2024, 1, 1), D(2024, 12, 31)), mine.is_business_day(D(2026, 8, 3)))


def schedule(quelt):
    sched = quelt.Schedule(D(2024, 3, 15), D(2034, 1, 15), "semiannual", quelt.calendars.us.GOVERNMENT_BOND,
                           convention="modfollowing", rule="backward", first_date=D(2024, 7, 15))
    icma = quelt.DayCount.act_act_icma("semiannual").bind(sched)
    return (list(sched), sched.periods(), sched.reference_periods(), repr(sched.generation()), len(sched),
            sched.until(D(2030, 1, 1)).dates(), sched.next_date(D(2025, 5, 5)),
            repr(icma.year_fraction(D(2024, 3, 15), D(2029, 9, 15))), repr(icma))


def instances(quelt):
    made = [quelt.Calendar("Home", weekend=["sat", "sun"],
                           rules=[quelt.Rule.fixed(1, 1, shift="forward"), quelt.Rule.easter(-2),
                                  quelt.Rule.nth_weekday(1, "mon", 5), quelt.Rule.last_weekday("mon", 5),
                                  quelt.Rule.one_off(D(2024, 6, 3)), quelt.Rule.fixed(12, 25, years=(2000, 2100))]),
            quelt.DayCount.act_360(), quelt.Period.days(-3), quelt.Period.months(18).normalized(),
            quelt.Period.years(2), quelt.Generation("quarterly", True),
            quelt.Schedule.from_dates([D(2024, 1, 1), D(2024, 4, 1), D(2024, 7, 1)]),
            quelt.Frequency(quelt.Frequency.MONTHLY), quelt.Weekday(quelt.Weekday.WED),
            quelt.easter_monday(2025), quelt.easter_sunday(2025)]
    home = made[0]
    return ([repr(o) for o in made], home.holidays(D(2024, 1, 1), D(2024, 12, 31)), home.weekend,
            str(quelt.Period.weeks(2)), quelt.Frequency.QUARTERLY < quelt.Frequency.MONTHLY)


# Each step: its function, and what is made before it without a fault (or
# None).  What each makes first, of what binding/src/once.hpp lists:
STEPS = {
    # every class and its dict, QueltError, the home module, each built-in calendar's day table
    "import": (imported, None),
    # refusals' messages (QueltError itself is made by the import)
    "QueltError": (quelt_errors, None),
    # the datetime C API, fractions.Fraction, the slot route and the shared ints
    "year fractions": (year_fractions, None),
    # the datetime C API and its date class
    "exact dates": (exact_dates, None),
    # datetime.datetime and datetime.date (the instance tests), the name "toordinal"
    "date subclass": (date_subclass, None),
    # datetime.datetime
    "datetime refused": (datetime_refused, None),
    # the rebuild functions (read from sys.modules on every __reduce__) and their recipes
    "pickling": (pickling, pickle_objects),
    # the spelling caches
    "spelled conventions": (spelled, None),
    "built-in calendars": (builtin_calendars, None),
    "union": (union, None),
    "schedule": (schedule, None),
    # each class's first instance
    "instances": (instances, None),
}


def leaking_maker(_):
    import leaking_maker  # built by test_alloc_fault.py from tests/alloc_fault/leaking_maker.cpp

    return leaking_maker.first_use()


# A step that must be found to leak: a once-made object whose maker loses a
# reference when an allocation after it fails.  It shows that the sweep sees
# what no answer shows.
PLANTED = {"a leaking maker": (leaking_maker, None)}


def outcome(call):
    try:
        return {"answer": repr(call())}
    except BaseException as e:  # noqa: B036  (InternalFailure is a BaseException)
        cause = e.__cause__
        return {"raised": type(e).__name__, "message": str(e), "cause": type(cause).__name__ if cause else None}


def held():
    """What the interpreter holds: its reference total on a debug build, and
    its allocated blocks, once nothing collectable is left.  The type
    attribute cache keeps each name it was asked for, and the free-threaded
    build frees some memory of a collection's garbage only at the next one."""
    sys._clear_internal_caches()
    gc.collect()
    gc.collect()
    figures = {"blocks": sys.getallocatedblocks()}
    if hasattr(sys, "gettotalrefcount"):
        figures["references"] = sys.gettotalrefcount()
    return figures


def fault_point(shim, call, n):
    """The three runs' outcomes, the allocations the first made, and what the
    three left held.  Each outcome is kept in a file as it comes, so that
    the figures read after the runs count no outcome: one that failed is
    another object than an answer."""
    with tempfile.TemporaryFile() as kept:
        def keep(o):
            os.write(kept.fileno(), (json.dumps(o) + "\n").encode())

        before = held()
        shim.quelt_fail_nth_new(n)
        first = outcome(call)
        seen = shim.quelt_news_seen()
        shim.quelt_fail_nth_new(0)
        keep(first)
        keep(seen)
        del first, seen
        for _ in range(2):
            keep(outcome(call))
        after = held()
        kept.seek(0)
        first, seen, *again = map(json.loads, kept)
    return {"first": first, "seen": seen, "again": again, "grew": {k: after[k] - before[k] for k in after}}


def forked(work):
    """work() run in a forked process: its JSON result, or how that process ended."""
    with tempfile.TemporaryFile() as log:
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.close(r)
                os.dup2(log.fileno(), 2)
                faulthandler.dump_traceback_later(WATCHDOG, exit=True)
                with os.fdopen(w, "w") as out:
                    out.write(json.dumps(work()))
                status = 0
            except BaseException:  # noqa: B036
                traceback.print_exc()
            finally:
                os._exit(status)
        os.close(w)
        with os.fdopen(r) as result:
            data = result.read()
        _, status = os.waitpid(pid, 0)
        log.seek(0)
        said = log.read().decode(errors="replace")
    if said.startswith("Timeout"):
        return "hangs:\n" + said
    if os.WIFSIGNALED(status):
        return f"killed by {signal.Signals(os.WTERMSIG(status)).name}:\n{said[-3000:]}"
    if os.waitstatus_to_exitcode(status) != 0 or not data:
        return f"exits with {os.waitstatus_to_exitcode(status)}:\n{said[-3000:]}"
    return json.loads(data)


def main(shim_path, step, points):
    shim = ctypes.CDLL(shim_path)
    run, setup = (STEPS | PLANTED)[step]
    quelt = None
    if step != "import":
        import quelt
    else:
        # What only the first load of quelt's Python code makes (importlib's
        # finder for the package's directory, the free-threaded build's
        # immortal copies of its code's strings) is made now: a first import
        # that fails would make it, and the retry not again.
        spec = importlib.util.find_spec("quelt")
        sub = importlib.machinery.PathFinder.find_spec("quelt.calendars", spec.submodule_search_locations)
        spec.loader.get_code(spec.name)
        sub.loader.get_code(sub.name)
        del spec, sub
    made = setup(quelt) if setup else None
    call = (lambda: run(quelt)) if setup is None else (lambda: run(quelt, made))
    # Each forked point's collections then pass over only what it made.
    gc.collect()
    gc.freeze()
    print(json.dumps([forked(lambda: fault_point(shim, call, n)) for n in points]))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], [int(n) for n in sys.argv[3:]])

"""quelt within one interpreter's lifetime, at its edges: the module removed from sys.modules and
imported again (pickles name the functions of the module now there), and calls that come from
finalisers after the interpreter has torn quelt's module down and quelt has given its process-wide
state up (each answers as before, or is refused with one clear error; a class never changes, and its
members never go).  Each runs in a fresh interpreter."""

import subprocess
import sys
import textwrap

FINALISED = ("RuntimeError: quelt has been finalised: the interpreter is ending and has torn quelt's module "
             "down, so a finaliser that runs after that cannot use it")

# One object of every class that pickles, built the same way in every process.
OBJECTS = """
import datetime
import quelt
from quelt import Calendar, DayCount, Frequency, Period, Rule, Schedule, Weekday, calendars

D = datetime.date

def objects():
    cal = calendars.us.NYSE.union(calendars.TARGET).with_rule(Rule.one_off(D(2026, 8, 3)))
    sched = Schedule(D(2024, 3, 15), D(2027, 1, 15), "semiannual", cal, convention="modfollowing")
    return [cal, Calendar("c", ["sat", "sun"], [Rule.fixed(12, 25)]), sched, sched.after(D(2025, 1, 1)),
            Period.months(3), DayCount.act_act_icma("semiannual"), Rule.nth_weekday(4, "thu", 11),
            Frequency("quarterly"), Weekday("mon")]
"""


def run(code, *args):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(OBJECTS) + textwrap.dedent(code), *args],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0 and not r.stderr, r.stderr
    return r.stdout


def test_pickles_after_the_module_is_imported_again():
    # Objects made before and after a re-import (as tools that reload or isolate packages do) all pickle,
    # after a first pickling; they load equal in the same process and in a fresh one.
    out = run("""
        import base64, importlib, pickle, sys
        before = objects()
        pickle.dumps(before)
        first = sys.modules["quelt._quelt"]
        for name in ("quelt", "quelt._quelt", "quelt.calendars"):
            del sys.modules[name]
        import quelt as again
        assert sys.modules["quelt._quelt"] is not first
        after = objects()
        for made in (before, after):
            data = pickle.dumps(made)
            assert pickle.loads(data) == made == objects()
            print(base64.b64encode(data).decode())
    """)
    pickles = out.split()
    assert len(pickles) == 2
    for data in pickles:
        assert run("""
            import base64, pickle, sys
            print(pickle.loads(base64.b64decode(sys.argv[1])) == objects())
        """, data).split() == ["True"]


def test_calls_after_quelt_is_finalised_answer_or_refuse_cleanly():
    # Finalisers that run as the interpreter ends, held by a module imported after quelt (torn down before
    # it, sys.modules already emptied), by one the interpreter imported as it started (codecs: torn down
    # after quelt, and holding quelt's own module alive until then), in quelt._quelt's own dict, and in sys
    # (torn down last).  Each writes each call's outcome: its answer, or the error's class and text.
    out = run("""
        import codecs, os, sys, types
        from quelt import _quelt, QueltError

        def calls(cal, DayCount=DayCount, Period=Period, Frequency=Frequency, Weekday=Weekday, D=D,
                  easter=quelt.easter_sunday):
            return [
                ("a new instance is of its class", lambda: isinstance(DayCount.act_360(), DayCount)),
                ("Period.ZERO", lambda: repr(Period.ZERO)),
                ("Frequency.ANNUAL", lambda: repr(Frequency.ANNUAL)),
                ("every member", lambda: [repr(m) for _, m in Frequency._spellings][:3]),
                ("Weekday('mon')", lambda: repr(Weekday("mon"))),
                ("a calendar's name", lambda: cal.name),
                ("a union", lambda: cal.union(cal).name),
                ("a pickle's reduction", lambda: cal.__reduce__()[0].__name__),  # pickle's own module is gone
                ("a holiday", lambda: cal.is_holiday(D(2024, 12, 25))),
                ("a year fraction", lambda: str(DayCount.act_360().year_fraction(D(2024, 1, 1), D(2024, 7, 1)))),
                ("a refusal", lambda: cal.adjust(D(2024, 12, 25), "sideways")),
                ("Easter", lambda: easter(2024)),
            ]

        def outcome(call):
            try:
                return repr(call())
            except Exception as e:
                return f"{type(e).__name__}: {e}"

        class Late:
            def __init__(self, where, write=os.write):
                self.where, self.write, self.module = where, write, _quelt
                self.calls = calls(objects()[0])
                self.expected = [outcome(call) for _, call in self.calls]

            def __del__(self):
                for (label, call), expected in zip(self.calls, self.expected):
                    got = outcome(call)
                    self.write(1, f"{self.where}|{label}|{got == expected}|{got}\\n".encode())

        sys.modules["holder"] = types.ModuleType("holder")
        sys.modules["holder"].late = Late("after quelt")
        codecs.quelt_late = Late("codecs")
        _quelt.late = Late("quelt._quelt")
        sys.quelt_late = Late("sys")
    """)
    rows = [line.split("|", 3) for line in out.splitlines()]
    assert sorted({where for where, *_ in rows}) == ["after quelt", "codecs", "quelt._quelt", "sys"]
    assert len(rows) == 4 * 12
    wrong = [row for row in rows if row[2] != "True" and row[3] != FINALISED]
    assert not wrong, "late calls answered neither as before nor with the one refusal:\n" + "\n".join(map(str, wrong))
    members = [row for row in rows if row[1] in ("Period.ZERO", "Frequency.ANNUAL", "every member",
                                                 "Weekday('mon')", "a calendar's name", "Easter")]
    assert all(row[2] == "True" for row in members), members  # nothing they need is given up
    # Before quelt is finalised every call answers, a reduction too (copy needs no sys.modules); codecs
    # and sys are torn down after quelt, so their finalisers saw quelt finalised: the test tests what
    # it says.
    assert all(row[2] == "True" for row in rows if row[0] == "after quelt"), rows
    assert [row[3] for row in rows if row[0] in ("codecs", "sys") and row[1] == "a union"] == [FINALISED] * 2

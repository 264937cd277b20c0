"""quelt within one interpreter's lifetime, at its edges: the module removed from sys.modules and
imported again (pickles name the functions of the module now there), and calls that come from
finalisers after the interpreter has torn quelt's module down and quelt has given its process-wide
state up (each answers as before, or is refused with one clear error; a class never changes, and its
members never go).  Each runs in a fresh interpreter."""

import pathlib
import subprocess
import sys
import textwrap

from quelt import _quelt

HERE = pathlib.Path(__file__).resolve().parent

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


def run(code, *args, prelude=OBJECTS):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(prelude) + textwrap.dedent(code), *args],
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
    # (torn down last).  Each makes every call of the survey (every public callable's sample call, every
    # slot and getter of every class, the operators) and writes whether its outcome (its answer's repr, or
    # the error's class and text) is the one the same call had before the interpreter began to end.
    out = run(f"""
        import codecs, os, sys, types
        sys.path.insert(0, {str(HERE)!r})
        from quelt import _quelt
        import public_calls

        def outcome(call, repr=repr, hasattr=hasattr, list=list, type=type):
            try:
                r = call()
                return repr(list(r) if hasattr(r, "__next__") else r)
            except Exception as e:
                return f"{{type(e).__name__}}: {{e}}"

        def members(classes=tuple(public_calls.classes()), vars=vars, type=type, sorted=sorted):
            return [sorted(name for name, v in vars(cls).items() if type(v) is cls) for cls in classes]

        CALLS = [(label, sample) for label, _, f in public_calls.CALLABLES
                 for sample in [public_calls.sample_call(label, f)]] + list(public_calls.slots())
        CALLS.append(("the members of every class", members))

        class Late:
            def __init__(self, where, write=os.write, outcome=outcome):
                self.where, self.write, self.outcome, self.module = where, write, outcome, _quelt
                self.calls = CALLS
                self.expected = [outcome(call) for _, call in CALLS]

            def __del__(self):
                for (label, call), expected in zip(self.calls, self.expected):
                    got = self.outcome(call)
                    self.write(1, f"{{self.where}}|{{label}}|{{got == expected}}|{{got}}\\n".encode())

        sys.modules["holder"] = types.ModuleType("holder")
        sys.modules["holder"].late = Late("after quelt")
        codecs.quelt_late = Late("codecs")
        _quelt.late = Late("quelt._quelt")
        sys.quelt_late = Late("sys")
        print(len(CALLS), flush=True)
    """)
    count, *lines = out.splitlines()
    rows = [line.split("|", 3) for line in lines]
    places = ["after quelt", "codecs", "quelt._quelt", "sys"]
    assert sorted({where for where, *_ in rows}) == places
    assert len(rows) == 4 * int(count)
    wrong = [row for row in rows if row[2] != "True" and row[3] != FINALISED]
    assert not wrong, "late calls answered neither as before nor with the one refusal:\n" + "\n".join(map(str, wrong))
    for place in places:
        answered = sum(row[2] == "True" for row in rows if row[0] == place)
        print(f"{place}: {answered} answered as before, {int(count) - answered} refused")
    # An enumeration's members and Period.ZERO stay in their class whenever a finaliser looks.
    assert all(row[2] == "True" for row in rows if row[1] == "the members of every class"), rows
    # Before quelt is finalised every call answers, a reduction too (copy needs no sys.modules); codecs
    # and sys are torn down after quelt, so their finalisers saw quelt finalised: the test tests what
    # it says.
    assert all(row[2] == "True" for row in rows if row[0] == "after quelt"), rows
    assert {row[3] for row in rows if row[0] in ("codecs", "sys") and row[1] == "Calendar.union"} == {FINALISED}


NOT_QUELTS = "quelt's objects pickle through the functions of its own module quelt._quelt, which are not there"


def test_pickles_name_quelts_own_module_whatever_sys_modules_holds():
    # Pickle writes each function as quelt._quelt's; what sys.modules holds under that name is read on every
    # call, and only a module quelt's definition made and executed is taken, its function the one made then.  Anything else there is refused by
    # name, by copy and pickle alike; put right, the same calls work.  Each case in a fresh process.
    refused = "ImportError: sys.modules['quelt._quelt'] {}: " + NOT_QUELTS
    cases = {
        "another module": ("import json; sys.modules['quelt._quelt'] = json",
                           [refused.format("is a module that quelt did not make")] * 2),
        "no module": ("sys.modules['quelt._quelt'] = {}", [refused.format("is a dict, not a module")] * 2),
        "None": ("sys.modules['quelt._quelt'] = None",
                 ["ModuleNotFoundError: import of quelt._quelt halted; None in sys.modules"] * 2),
        "renamed": ("_quelt.__name__ = 42", ["Period.months(3)"] * 2),
        "nameless": ("del _quelt.__name__", ["Period.months(3)"] * 2),
        # Copy calls quelt's own function; pickle finds another under the name it would write, and says so.
        "a function replaced": ("import json; _quelt._rebuild_period = json.loads",
                                ["Period.months(3)", "PicklingError: Can't pickle <built-in function "
                                 "_rebuild_period>: it's not the same object as quelt._quelt._rebuild_period"]),
    }
    for label, (spoil, expected) in cases.items():
        out = run(f"""
            import copy, pickle, sys
            from quelt import _quelt
            made = objects()
            def outcome(call):
                try:
                    return repr(call())
                except Exception as e:
                    return f"{{type(e).__name__}}: {{e}}"
            original, functions = sys.modules['quelt._quelt'], dict(vars(_quelt))
            {spoil}
            print(outcome(lambda: copy.copy(Period.months(3))))
            print(outcome(lambda: pickle.loads(pickle.dumps(Period.months(3)))))
            sys.modules['quelt._quelt'] = original
            vars(_quelt).update(functions)
            assert pickle.loads(pickle.dumps(made)) == made == [copy.copy(x) for x in made]
        """)
        assert out.splitlines() == expected, label


def test_the_extension_loaded_first_by_its_path_pickles_as_quelts():
    # A harness that loads the built extension as a top-level _quelt (by its path, or with the package's
    # folder on sys.path) before anything imports quelt makes objects whose pickles still name
    # quelt._quelt, and keep pickling once that module has left sys.modules; they load in a process where
    # only the package is imported.
    out = run("""
        import base64, importlib.util, pickle, sys
        spec = importlib.util.spec_from_file_location("_quelt", sys.argv[1])
        top = importlib.util.module_from_spec(spec)
        sys.modules["_quelt"] = top
        spec.loader.exec_module(top)
        made = [top.Period.months(3), top._builtin("us::NYSE")]
        first = pickle.dumps(made)
        del sys.modules["_quelt"]
        again = pickle.dumps(made)
        assert all(b"quelt._quelt" in data for data in (first, again)), first
        print(base64.b64encode(again).decode())
    """, _quelt.__file__, prelude="")
    assert run("""
        import base64, sys
        import pickle
        print(pickle.loads(base64.b64decode(sys.argv[1])) == [Period.months(3), calendars.us.NYSE])
    """, out.strip()).split() == ["True"]

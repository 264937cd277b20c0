"""An application that embeds Python may finalise the interpreter and start it
again in one process, the extension staying loaded.  Every lifetime must work
exactly as the first: the process-wide cells (binding/src/once.hpp) return to
empty when an interpreter ends, and nothing touches the old one's objects.

The test builds tests/embedding/lifetimes.c against the interpreter running
it and runs a few lifetimes in one process.  Under ./dev test --asan the
program inherits the sanitizer's preload and logs, so a use of a finished
interpreter's objects is reported there."""

import contextlib
import io
import os
import pathlib
import shlex
import shutil
import statistics
import subprocess
import sys
import sysconfig

import pytest

PROGRAM = pathlib.Path(__file__).resolve().parents[2] / "tests" / "embedding" / "lifetimes.c"

# A wide slice: built-in calendars, a union, spelled conventions (each read
# into a spelling cache), pickling (the module cell), a schedule, year
# fractions (the Fraction route and its shared ints), a date subclass (the
# toordinal name), a datetime refused (the datetime class), QueltError raised
# and caught, enum spellings.
SCRIPT = """\
import copy, datetime, fractions, pickle
import quelt
from quelt import calendars

class Day(datetime.date):
    pass

target = calendars.TARGET
easter_monday = datetime.date(2024, 4, 1)
print(target.is_business_day(easter_monday), target.adjust(easter_monday, "modfollowing"),
      target.adjust(Day(2024, 3, 30), "Modified Preceding"), target.adjust(easter_monday, "modfollowing"))
joint = calendars.us.NYSE.union(target)
print(repr(joint), joint.is_business_day(datetime.date(2024, 7, 4)), joint.is_business_day(Day(2024, 7, 5)))
print(pickle.loads(pickle.dumps(joint)) == joint, copy.deepcopy(joint) == joint)
sched = quelt.Schedule(datetime.date(2024, 3, 15), datetime.date(2026, 1, 15), "semiannual",
                       calendars.us.GOVERNMENT_BOND, convention="modfollowing")
print(list(sched), pickle.loads(pickle.dumps(sched)) == sched)
start, end = datetime.date(2024, 3, 15), datetime.date(2024, 9, 15)
for dc in (quelt.DayCount.act_360(), quelt.DayCount.act_act_icma("semiannual").bind(sched)):
    yf = dc.year_fraction(start, end)
    print(type(yf) is fractions.Fraction, repr(yf))
try:
    target.adjust(easter_monday, "sideways")
except quelt.QueltError as e:
    print(type(e).__name__, isinstance(e, ValueError), e)
try:
    target.adjust(datetime.datetime(2024, 4, 1), "following")
except TypeError as e:
    print(type(e).__name__, e)
print(repr(quelt.Frequency("quarterly")), repr(quelt.Weekday("mon")), repr(quelt.BusinessDayConvention("following")))
print(datetime.date(2024, 1, 31) + quelt.Period.months(1), quelt.easter_sunday(2024, "orthodox"))
"""

# The sanitizer's settings reach the program, not the compiler.
SANITIZER_ENV = ("LD_PRELOAD", "PYTHONMALLOC", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


def plain_env():
    return {k: v for k, v in os.environ.items() if k not in SANITIZER_ENV}


@pytest.fixture(scope="module")
def lifetimes(tmp_path_factory):
    config = pathlib.Path(sys.executable + "-config")  # python3.14-config, python3.13t-config
    cc = shutil.which("cc")
    if not config.exists() or not cc:
        pytest.skip(f"no {config.name} or C compiler to build an embedding program with")

    def flags(*what):
        out = subprocess.run([str(config), "--embed", *what], env=plain_env(), capture_output=True, text=True,
                             check=True)
        return shlex.split(out.stdout)

    exe = tmp_path_factory.mktemp("embedding") / "lifetimes"
    # LINKFORSHARED exports the interpreter's symbols from a statically linked
    # one (3.13t here), so the extension can find them.
    link = shlex.split(sysconfig.get_config_var("LINKFORSHARED") or "")
    # Warnings are errors here as in every build of the project's own.
    cmd = [cc, *flags("--cflags"), "-Wall", "-Wextra", "-Werror", str(PROGRAM), "-o", str(exe), *flags("--ldflags"),
           *link]
    built = subprocess.run(cmd, env=plain_env(), capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return exe


def run(exe, count, script, *extra):
    # The environment as it is: PYTHONPATH finds this build, and under --asan the sanitizer applies.
    done = subprocess.run([str(exe), str(count), script, *map(str, extra)], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def in_this_process(script):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        exec(script, {"__name__": "__main__"})
    return out.getvalue()


def test_every_lifetime_works_as_the_first(lifetimes):
    once = in_this_process(SCRIPT)
    assert once.count("\n") == 10
    assert run(lifetimes, 3, SCRIPT) == once * 3


def test_a_module_imported_twice_in_a_lifetime_keeps_its_objects(lifetimes):
    # Deleted from sys.modules and imported again: the same classes, in every lifetime.
    script = """\
import datetime, sys, quelt
first = quelt._quelt
for name in [n for n in sys.modules if n == "quelt" or n.startswith("quelt.")]:
    del sys.modules[name]
import quelt
print(quelt._quelt is not first, quelt.Calendar is first.Calendar, quelt.QueltError is first.QueltError,
      quelt.calendars.TARGET.adjust(datetime.date(2024, 4, 1), "following"))
"""
    assert run(lifetimes, 2, script) == "True True True 2024-04-02\n" * 2


def test_an_import_that_cannot_register_its_reset_is_refused(lifetimes):
    # With no room for the exit function that would reset the cells, the import
    # fails cleanly; the next lifetime, which has room again, imports as usual.
    script = """\
import datetime
try:
    import quelt
except ImportError as e:
    print("refused:", e)
else:
    print(quelt.calendars.TARGET.is_business_day(datetime.date(2024, 4, 1)))
"""
    refused = ("refused: quelt could not register the exit function that resets its process-wide state when the "
               "interpreter is finalised (Py_AtExit has no room left)\n")
    assert run(lifetimes, 3, script, 2) == "False\n" + refused + "False\n"


@pytest.mark.skipif(sysconfig.get_config_var("Py_GIL_DISABLED"),
                    reason="free-threaded 3.13 itself keeps megabytes from each lifetime; the answers are checked above")
def test_a_finished_lifetime_leaves_little_behind(lifetimes):
    # Each cell's value is released while its interpreter can still free it,
    # and with it all the value holds (the Fraction class holds its module
    # and everything that imported): the process grows by little more than
    # the interpreter's own remains, lifetime after lifetime.
    if any(k in os.environ for k in SANITIZER_ENV):
        pytest.skip("the sanitizer's allocator keeps freed memory resident")
    done = subprocess.run([str(lifetimes), "--rss", "90", SCRIPT], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    resident = [int(line) for line in done.stderr.split()]
    assert len(resident) == 90
    # The slope from the tenth lifetime on: the allocator takes memory in
    # steps and reuses what a lifetime freed for a while, which early
    # lifetimes and a short run hide or exaggerate.
    per_lifetime = statistics.linear_regression(range(10, 91), resident[9:]).slope
    # A script of the standard library's C extensions alone leaves 0-4 kB.
    assert per_lifetime <= 16, resident

"""A daemon thread may still be inside a quelt call when the interpreter
finalises.  CPython 3.13 ends such a thread with pthread_exit when it next
tries to attach, which unwinds every frame of the thread; 3.14 parks it for
good instead.  Either way the process must exit as it would without quelt.

Each program below keeps a daemon thread inside one kind of call (one that
runs Python code, one detached for a range scan, one waiting for a lock)
while the main thread ends: building many objects first makes the
interpreter's end long enough for the thread to try to attach during it."""

import subprocess
import sys

import pytest

MAIN = """
import gc, threading, time
gc.disable()
threading.Thread(target=work, daemon=True).start()
time.sleep(0.02)
keep = [(i,) for i in range(2_000_000)]
time.sleep(0.05)
print("main done", flush=True)
"""

PROGRAMS = {
    # __getitem__ of a weekend sequence sleeps: the thread is detached inside it.
    "callback": """
import time, quelt

class Slow:
    def __len__(self):
        return 2
    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        time.sleep(0.01)
        return "Sat"

def work():
    while True:
        quelt.Calendar("x", Slow())
""",
    # The scan runs detached, so the thread attaches again at its end.
    "detached scan": """
import datetime, quelt
from quelt import calendars

def work():
    cal = calendars.TARGET.with_weekend(["Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"])
    start, end = datetime.date(1901, 1, 1), datetime.date(2199, 12, 31)
    while True:
        cal.business_days(start, end)
""",
    # Another thread holds the pickled list's lock while it sorts it (free-threaded
    # builds lock the list; elsewhere the reader only competes for the interpreter).
    "lock wait": """
import threading, quelt

ops = [("with_name", "x"), ("with_name", "y")]

def busy(item):
    n = 0
    for i in range(200_000):
        n += i
    return item

def hold():
    while True:
        ops.sort(key=busy)

def work():
    threading.Thread(target=hold, daemon=True).start()
    while True:
        quelt._quelt._rebuild_calendar("TARGET", ops)
""",
}

RUNS = 4


@pytest.mark.parametrize("kind", PROGRAMS)
def test_the_process_exits_cleanly_with_a_thread_inside_a_call(kind):
    program = PROGRAMS[kind] + MAIN
    outcomes = []
    for _ in range(RUNS):
        done = subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, timeout=120)
        outcomes.append((done.returncode, done.stdout, done.stderr[-2000:]))
    assert outcomes == [(0, "main done\n", "")] * RUNS

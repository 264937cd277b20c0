"""Hostile calls to everything public, in batches run by fuzz_worker.py in
processes of their own, so that a crash fails this test with its reproducer
instead of ending the run.  QUELT_FUZZ_EXAMPLES sets the examples per batch
(a few hundred by default; tens of thousands for a long run) and QUELT_FUZZ_SEED
picks other batches than the default ones.  A failing batch is rerun alone with
the command its message shows: python fuzz_worker.py SEED EXAMPLES [switch ...]."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = int(os.environ.get("QUELT_FUZZ_EXAMPLES", "150"))
BATCHES = 4
SEED = int(os.environ.get("QUELT_FUZZ_SEED", "0"))

# Inputs that once crashed, each behind its own switch so that a fault found again can be
# set aside while it is fixed (QUELT_FUZZ_KNOWN_FAULTS=1 turns them all on whatever they say):
# exact datetime.date objects with impossible fields (day 0, day 32, 29 February of a
# common year), made with the date pickle constructor ...
IMPOSSIBLE_DATES = True
# ... and calendar recipes nested thousands of unions deep, read in a thread with a 1 MiB stack ...
DEEP_RECIPES = True
# ... and pickles of a few hundred bytes naming millions of calendars through shared references.
RECIPE_BOMBS = True


def switches(batch):
    out = ["interrupts"]  # KeyboardInterrupt from a hook must come out of the call unchanged
    known = os.environ.get("QUELT_FUZZ_KNOWN_FAULTS") == "1"
    if IMPOSSIBLE_DATES or known:
        out.append("impossible-dates")
    if (DEEP_RECIPES or known) and batch == 0:
        out.append("deep-recipes")
    if RECIPE_BOMBS or known:
        out.append("recipe-bombs")
    if batch % 2:
        out.append("blank-instances")
    return out


def outcome(proc, log, timeout):
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        hung = True
    else:
        hung = False
    log.seek(0)
    lines = log.read().decode("utf-8", "backslashreplace").splitlines()
    if not hung and proc.returncode == 0 and lines and lines[-1] == "done":
        return None
    cases = [line for line in lines if line.startswith("CASE ")]
    bad = [line for line in lines if line.startswith("BAD ")]
    how = "hung" if hung else f"ended with {proc.returncode}"
    return (f"batch {proc.args[2:]} {how}; last call: {cases[-1][5:] if cases else '(none)'}"
            + (f"\n  {bad[-1]}" if bad else "") + "\n  " + "\n  ".join(lines[-12:]))


def test_hostile_calls_raise_only_ordinary_exceptions():
    timeout = max(300.0, EXAMPLES * 0.05)
    runs = []
    for batch in range(BATCHES):
        log = tempfile.TemporaryFile()
        cmd = [sys.executable, os.path.join(HERE, "fuzz_worker.py"), str(SEED * BATCHES + batch), str(EXAMPLES),
               *switches(batch)]
        runs.append((subprocess.Popen(cmd, stdout=log, stderr=subprocess.STDOUT, cwd=HERE), log))
    failures = [outcome(proc, log, timeout) for proc, log in runs]
    for _, log in runs:
        log.close()
    failures = [f for f in failures if f]
    assert not failures, "\n".join(failures)

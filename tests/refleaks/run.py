"""Reference-leak run: every public path of quelt, repeated on the debug
interpreter until warm and then for a few rounds, must leave exactly nothing
behind: not one reference, pymalloc block or malloc'd byte.

Before it trusts a verdict it checks that it can reach one: the interpreter
counts references, the module was built against it (a module built for the
release interpreter updates no reference totals and so looks spotless), every
public item has cases, an idle measurement is exactly zero, and leaks planted
on purpose, one per counter, are caught and traced to the case that made them.

Usage: python3.14d tests/refleaks/run.py [-v]"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The recipe limits as the module states them, read as the pytest suite reads them.
sys.path.insert(1, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "python"))

FAILURES = []


def fail(message):
    FAILURES.append(message)
    print("FAIL:", message, flush=True)


def check_debug_build():
    if not hasattr(sys, "gettotalrefcount"):
        sys.exit("refleaks: this interpreter keeps no reference totals; run it on python3.14d")
    from quelt import _quelt

    nm = subprocess.run(["nm", "-D", "--undefined-only", _quelt.__file__], capture_output=True, text=True,
                        check=True).stdout
    if "_Py_DECREF_DecRefTotal" not in nm:
        sys.exit(f"refleaks: {_quelt.__file__} is not a debug build (no _Py_DECREF_DecRefTotal): its "
                 "reference changes would be invisible")


def impossible_dates_are_refused():
    """Whether the module refuses exact dates with impossible fields; asked in
    a child process, because a module that trusts them may crash."""
    import hostile

    probe = ("import datetime, quelt\n"
             f"for raw in {hostile.IMPOSSIBLE_DATES!r}:\n"
             "    try:\n"
             "        quelt.calendars.TARGET.is_business_day(datetime.date(raw))\n"
             "    except (TypeError, ValueError):\n"
             "        continue\n"
             "    raise SystemExit(1)\n")
    return subprocess.run([sys.executable, "-c", probe], capture_output=True).returncode == 0


def planted_cases():
    """Paths that leak on purpose, each seen on the counter named with it."""
    import ctypes

    from cases import OK, Case

    keep = []
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    target = object()
    return [
        ("references", Case("plant", "plant: object kept in a list", lambda: keep.append([]), OK)),
        ("pymalloc blocks", Case("plant", "plant: object kept in a list", lambda: keep.append([]), OK)),
        ("references", Case("plant", "plant: reference never dropped",
                            lambda: ctypes.pythonapi.Py_IncRef(ctypes.py_object(target)), OK)),
        ("malloc bytes", Case("plant", "plant: memory never freed", lambda: libc.malloc(4096), OK)),
    ]


def self_test():
    """The harness must see nothing when nothing happens and every planted leak
    when one does, on its counter and traced to its own case."""
    from cases import OK, Case, run_all
    from measure import COUNTERS, growth, leaked

    idle = growth(lambda: None)
    if leaked(idle):
        fail(f"an idle path shows growth {idle}: the measurement itself is not neutral")
    harmless = Case("plant", "plant: harmless", lambda: [].append(1), OK)
    if leaked(growth(lambda: run_all([harmless]))):
        fail("a harmless path was reported as leaking")
    for counter, plant in planted_cases():
        deltas = growth(lambda p=plant: run_all([harmless, p, harmless]))
        i = COUNTERS.index(counter)
        if not all(d[i] > 0 for d in deltas):
            fail(f"'{plant.label}' not seen on {counter}: {deltas}")
        culprits = [c.label for c in bisect([harmless, plant, harmless])]
        if culprits != [plant.label]:
            fail(f"'{plant.label}' traced to {culprits}, not to itself")


def bisect(group):
    from cases import run_case
    from measure import growth, leaked

    return [c for c in group if leaked(growth(lambda c=c: run_case(c)))]


def check_coverage(cases):
    from surface import public_items

    items = public_items()
    covered = {key for c in cases for key in c.keys}
    missing = [i for i in items if i not in covered]
    unknown = sorted(covered - set(items))
    if missing:
        fail("public items without cases (add them to tests/refleaks/exercises.py): " + ", ".join(missing))
    if unknown:
        fail("cases for items that are not public (renamed or removed?): " + ", ".join(unknown))
    return items


def run_groups(cases, verbose):
    from cases import Mismatch, run_all, run_case
    from measure import describe, growth, leaked

    # Every path runs a few times before any is measured: whatever is made once
    # on first use (quelt's cached classes, imports, specialised code) is made
    # then, and a case that does not do what it says fails before measuring.
    for _ in range(3):
        for c in cases:
            try:
                run_case(c)
            except Mismatch as e:
                fail(str(e))
                return {}
    groups = {}
    for c in cases:
        groups.setdefault(c.keys[0], []).append(c)
    for key, group in groups.items():
        start = time.monotonic()
        try:
            deltas = growth(lambda g=group: run_all(g))
        except Mismatch as e:
            fail(f"{key}: {e}")
            continue
        if leaked(deltas):
            culprits = bisect(group)
            detail = "; ".join(f"{c.label} [{describe(growth(lambda c=c: run_all([c])))}]" for c in culprits)
            fail(f"{key} leaks ({describe(deltas)}): {detail or 'only when its cases run together'}")
        elif verbose:
            print(f"  {key}: {len(group)} cases clean ({time.monotonic() - start:.2f}s)", flush=True)
    return groups


def main():
    verbose = "-v" in sys.argv[1:]
    started = time.monotonic()
    check_debug_build()
    self_test()
    if FAILURES:
        sys.exit("refleaks: the harness failed its self-test; no verdict on quelt")

    import hostile

    if impossible_dates_are_refused():
        hostile.DATES.extend(__import__("datetime").date(raw) for raw in hostile.IMPOSSIBLE_DATES)
    else:
        print("refleaks: NOTE the module does not refuse dates with impossible fields yet; "
              "they are left out of the date arguments", flush=True)

    import exercises

    items = check_coverage(exercises.CASES)
    groups = run_groups(exercises.CASES, verbose)
    print(f"refleaks: {len(items)} public items, {len(exercises.CASES)} cases in {len(groups)} groups, "
          f"{len(FAILURES)} failures, {time.monotonic() - started:.1f}s", flush=True)
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()

"""quelt's classes and cached objects are the process's: it loads in the main
interpreter only.  A subinterpreter made without the extension check (the
legacy configuration, as hosts that run one per application make) is refused
too, whether the main interpreter imported quelt before or after, and the main
interpreter's answers stay as they were."""

import subprocess
import sys

import pytest

pytest.importorskip("_interpreters")

PROGRAM = """
import _interpreters, datetime, fractions, pickle, sys

def answers():
    import quelt
    from quelt import calendars
    cal = calendars.TARGET.with_name("x")
    yf = quelt.DayCount.act_360().year_fraction(datetime.date(2024, 1, 1), datetime.date(2024, 3, 1))
    return pickle.loads(pickle.dumps(cal)) == cal, type(yf) is fractions.Fraction, yf

if sys.argv[1] == "before":
    first = answers()
interp = _interpreters.create(_interpreters.new_config("legacy"))
try:
    _interpreters.exec(interp, '''
try:
    import quelt
except ImportError as e:
    print("refused:", e, flush=True)
else:
    print("loaded", flush=True)
''')
finally:
    _interpreters.destroy(interp)
after = answers()
assert sys.argv[1] == "after" or first == after
print(after, flush=True)
"""

OUR_REFUSAL = ("refused: quelt can be loaded only in the main interpreter: its classes and cached objects are "
               "shared by the whole process")
# Free-threaded 3.13 checks extensions in every subinterpreter and refuses first.
INTERPRETERS_REFUSAL = "refused: module quelt._quelt does not support loading in subinterpreters"


@pytest.mark.parametrize("order", ["before", "after"])
def test_a_legacy_subinterpreter_is_refused(order):
    done = subprocess.run([sys.executable, "-c", PROGRAM, order], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    refusal, answers = done.stdout.splitlines()
    assert refusal in (OUR_REFUSAL, INTERPRETERS_REFUSAL)
    if sys.version_info >= (3, 14):
        assert refusal == OUR_REFUSAL
    assert answers == "(True, True, Fraction(1, 6))"

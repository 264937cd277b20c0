"""Frame behaviour seen through the enumeration classes and Period: hashes,
objects Python code makes behind the constructors' back, the pickling lookup,
and use from many threads."""
import os
import subprocess
import sys
import textwrap

import pytest

import quelt
from quelt import BusinessDayConvention, Frequency, Period, Weekday
from siphash_ref import py_hash, siphash, text
from threads import run_threads


def run_fresh(code):
    """Runs code in a fresh interpreter: class surgery cannot be undone in-process."""
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0, r.stderr
    return r.stdout


def test_reference_siphash_is_sound():
    # SipHash-2-4 vector from the algorithm's paper: key 00..0f, message 00..0e.
    assert siphash(bytes(range(15)), bytes(range(16)), 2, 4) == 0xA129CA6149BE45E5
    if sys.hash_info.algorithm != "siphash13":
        pytest.skip("interpreter does not hash bytes with SipHash-1-3")
    # With a zero seed the interpreter's own bytes hash is SipHash-1-3 under a zero key.
    samples = [b"Forward\xff", bytes(range(8)), bytes(range(23)), b"\x02" + bytes(7) + b"\x03\x00\x00\x00"]
    env = dict(os.environ, PYTHONHASHSEED="0")
    r = subprocess.run([sys.executable, "-c", f"print([hash(b) for b in {samples!r}])"], capture_output=True,
                       text=True, env=env, check=True)
    env_hashes = eval(r.stdout)
    assert env_hashes == [py_hash(b) for b in samples]


def test_hash_streams():
    assert hash(BusinessDayConvention.MODIFIED_FOLLOWING) == py_hash(text("ModifiedFollowing"))
    assert hash(Period.months(3)) == py_hash((2).to_bytes(8, "little") + (3).to_bytes(4, "little"))
    assert hash(Period.days(-1)) == py_hash(bytes(8) + b"\xff\xff\xff\xff")


def test_objects_made_behind_the_constructor_are_refused():
    out = run_fresh("""
        import quelt
        from quelt import Frequency, Period, Weekday

        def attempts(obj, others):
            for name, fn in others:
                try:
                    fn(obj)
                    print(name, "ok")
                except TypeError as e:
                    print(name, "TypeError", e)

        Frequency.__new__ = lambda cls, *a: object.__new__(cls)
        f = Frequency("x")
        attempts(f, [("str", str), ("repr", repr), ("hash", hash), ("eq", lambda o: o == Frequency.ANNUAL),
                     ("lt", lambda o: Frequency.ANNUAL < o), ("per_year", lambda o: o.per_year()),
                     ("reduce", lambda o: o.__reduce__()), ("from_frequency", Period.from_frequency)])
        Weekday.__new__ = lambda cls, *a: object.__new__(cls)
        attempts(Weekday(), [("index", lambda o: list(range(7))[o]), ("get", lambda o: o.get())])
        Period.__new__ = lambda cls, *a: object.__new__(cls)
        p = Period()
        attempts(p, [("str", str), ("mul", lambda o: o * 2), ("rmul", lambda o: 2 * o), ("neg", lambda o: -o),
                     ("radd", lambda o: __import__("datetime").date(2024, 1, 1) + o), ("eq", lambda o: o == p),
                     ("unit", lambda o: o.unit), ("reduce", lambda o: o.__reduce__())])
        del f, p
        print("done")
    """)
    lines = out.splitlines()
    assert lines[-1] == "done"
    assert len(lines) == 19
    for line in lines[:-1]:
        assert "TypeError" in line and "holds no value" in line, line


def test_pickling_reports_an_unimportable_package_and_tries_again():
    out = run_fresh("""
        import pickle, sys
        import quelt
        saved = sys.modules["quelt"]
        sys.modules["quelt"] = None
        try:
            quelt.Period.months(3).__reduce__()
        except ImportError as e:
            print("ImportError")
        print(quelt.Frequency.ANNUAL.__reduce__()[1] == ("Annual",))  # members need no lookup
        sys.modules["quelt"] = saved
        print(pickle.loads(pickle.dumps(quelt.Period.months(3))) == quelt.Period.months(3))
    """)
    assert out.split() == ["ImportError", "True", "True"]


def test_many_threads_share_the_classes():
    def work():
        acc = 0
        for i in range(2000):
            acc += Frequency("quarterly").per_year() + Weekday("sun").get()
            acc += (Period.months(i % 7) * 2).length()
            assert BusinessDayConvention("mod following") == BusinessDayConvention.MODIFIED_FOLLOWING
        return acc

    results = run_threads(work, repeat=8)
    assert len(set(results)) == 1 and results[0] is not None

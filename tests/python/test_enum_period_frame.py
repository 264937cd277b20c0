"""Frame behaviour seen through the enumeration classes and Period: hashes,
objects Python code makes behind the constructors' back, the pickling lookup,
and use from many threads."""
import datetime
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


def test_pickling_reports_an_unimportable_module_and_tries_again():
    # __reduce__ names the function of the module in sys.modules, as pickle then checks; blocked there
    # (None), importing it fails as pickle's own import would, and nothing of that failure is kept.
    out = run_fresh("""
        import pickle, sys
        import quelt
        saved = sys.modules["quelt._quelt"]
        sys.modules["quelt._quelt"] = None
        try:
            quelt.Period.months(3).__reduce__()
        except ImportError as e:
            print("ImportError")
        print(quelt.Frequency.ANNUAL.__reduce__()[1] == ("Annual",))  # members need no lookup
        sys.modules["quelt._quelt"] = saved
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


# --- every method enters through the frame ---------------------------------------

def _sample_instances():
    d = datetime.date
    cal = quelt.calendars.TARGET
    samples = {
        quelt.Calendar: cal,
        quelt.DayCount: quelt.DayCount.act_360(),
        quelt.Period: Period.months(3),
        quelt.Rule: quelt.Rule.one_off(d(2024, 5, 1)),
        quelt.Generation: quelt.Generation(Period.months(3), False),
        quelt.Schedule: quelt.Schedule(d(2024, 1, 15), d(2025, 1, 15), "quarterly", cal),
    }
    for cls in (BusinessDayConvention, quelt.DateGenerationRule, quelt.EasterMethod, Frequency, Weekday,
                quelt.WeekendShift):
        samples[cls] = next(v for v in vars(cls).values() if type(v) is cls)
    return samples


def _zero_parameter_methods():
    """(bound callable, full name) for every method and static method that takes nothing."""
    found = []
    for cls, instance in _sample_instances().items():
        for name, raw in vars(cls).items():
            sig = getattr(getattr(cls, name), "__text_signature__", None)
            # Static methods are stored as their bare builtin functions (no $self).
            if callable(raw) and sig == "()":
                found.append((getattr(cls, name), f"{cls.__name__}.{name}()"))
            elif callable(raw) and sig == "($self)":
                found.append((getattr(instance, name), f"{cls.__name__}.{name}()"))
    return found


ZERO_PARAMETER_METHODS = _zero_parameter_methods()


def test_the_zero_parameter_methods_are_all_found():
    names = {full for _, full in ZERO_PARAMETER_METHODS}
    assert {"Frequency.per_year()", "Weekday.get()", "Period.length()", "Period.normalized()", "Period.is_zero()",
            "Period.frequency()", "Schedule.dates()", "Schedule.periods()", "Schedule.reference_periods()",
            "Schedule.generation()", "Schedule.__reversed__()", "DayCount.name()", "DayCount.act_360()",
            "DayCount.thirty_360_european()", "Calendar.__reduce__()", "Rule.__reduce__()",
            "WeekendShift.__reduce__()"} <= names


@pytest.mark.parametrize("method, full", ZERO_PARAMETER_METHODS, ids=[full for _, full in ZERO_PARAMETER_METHODS])
def test_zero_parameter_methods_refuse_surplus_arguments_in_the_frames_words(method, full):
    method()
    method(**{})
    for args, kwargs, message in [
        ((1,), {}, f"{full} takes 0 positional arguments but 1 was given"),
        ((1, 2), {}, f"{full} takes 0 positional arguments but 2 were given"),
        ((), {"x": 1}, f"{full} got an unexpected keyword argument 'x'"),
        ((1,), {"x": 1}, f"{full} takes 0 positional arguments but 1 was given"),
    ]:
        with pytest.raises(TypeError) as info:
            method(*args, **kwargs)
        assert info.value.args == (message,)
        assert not hasattr(info.value, "__notes__")


# Names no UTF-8 text can carry, or that a C string would cut short.
ODD_NAMES = ["\ud800", "a\x00b", "\x00", "\udfff\ud800", "é" * 3, "x" * 300]


@pytest.mark.parametrize("name", ODD_NAMES, ids=ascii)
@pytest.mark.parametrize("call, full", [
    (lambda kw: quelt.easter_sunday(2024, **kw), "easter_sunday()"),
    (lambda kw: quelt.Calendar("x", **kw), "Calendar.__new__()"),
    (lambda kw: quelt.calendars.TARGET.adjust(datetime.date(2024, 1, 1), "following", **kw), "Calendar.adjust()"),
    (lambda kw: Period.months(3).length(**kw), "Period.length()"),
], ids=["function", "constructor", "method", "no parameters"])
def test_unexpected_keyword_names_show_whole(call, full, name):
    with pytest.raises(TypeError) as info:
        call({name: 1})
    assert info.value.args == (f"{full} got an unexpected keyword argument '{name}'",)


def test_a_name_that_only_starts_like_a_parameter_is_unexpected():
    with pytest.raises(TypeError) as info:
        quelt.easter_sunday(**{"year\x00": 2024})
    assert info.value.args == ("easter_sunday() got an unexpected keyword argument 'year\x00'",)

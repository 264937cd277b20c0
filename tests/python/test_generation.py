import pickle

import pytest

from siphash_ref import py_hash as siphash13
from quelt import Frequency, Generation, Period, _quelt


def notes(info):
    return getattr(info.value, "__notes__", [])


def test_values_repr_and_equality():
    g = Generation("quarterly", True)
    assert g.tenor == Period.months(3) and g.end_of_month is True
    assert repr(Generation(Period.months(6), False)) == "Generation(tenor=Period.months(6), end_of_month=False)"
    assert Generation(Frequency.ANNUAL, False) == Generation(Period.months(12), False)
    assert Generation(Frequency.ANNUAL, False) != Generation(Period.years(1), False)
    assert Generation(Period.ZERO, False).tenor == Period.ZERO
    assert Generation(tenor=Period.days(-3), end_of_month=True).tenor == Period.days(-3)
    assert (Generation("monthly", False) == Period.months(1)) is False
    with pytest.raises(TypeError):
        Generation("monthly", False) < Generation("monthly", False)


def test_hash_stream():
    for tenor, eom in [(Period.months(6), False), (Period.days(-14), True), (Period.years(1), True)]:
        stream = (["days", "weeks", "months", "years"].index(tenor.unit).to_bytes(8, "little")
                  + tenor.length().to_bytes(4, "little", signed=True) + bytes([eom]))
        assert hash(Generation(tenor, eom)) == siphash13(stream)


def test_pickle():
    g = Generation(Period.weeks(2), True)
    assert g.__reduce__() == (_quelt._rebuild_generation, ("weeks", 2, True))
    back = pickle.loads(pickle.dumps(g))
    assert back == g and back is not g and hash(back) == hash(g)
    assert _quelt._rebuild_generation(unit="months", length=12, end_of_month=False) == Generation("annual", False)


@pytest.mark.parametrize("args, exc, message, note", [
    ((Period.months(6), 1), TypeError, "'int' object is not an instance of 'bool'", "end_of_month"),
    ((Period.months(6), None), TypeError, "'None' is not an instance of 'bool'", "end_of_month"),
    ((12, False), TypeError, "expected a Period, a Frequency, or a str naming a frequency.", "tenor"),
    (("fortnight", False), TypeError, "expected a Period, a Frequency, or a str naming a frequency.", "tenor"),
])
def test_constructor_refusals(args, exc, message, note):
    with pytest.raises(exc) as info:
        Generation(*args)
    assert str(info.value) == message and notes(info) == [f"while processing '{note}'"]


def test_constructor_argument_count():
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'end_of_month'"):
        Generation(Period.months(6))


@pytest.mark.parametrize("args, exc, message, note", [
    (("Weeks", 2, True), TypeError, 'unknown period unit "Weeks"', None),
    ((1, 2, True), TypeError, "'int' object is not an instance of 'str'", "unit"),
    (("weeks", 2**31, True), OverflowError, "out of range integral type conversion attempted", "length"),
    (("weeks", "2", True), TypeError, None, "length"),
    # every argument is converted before the unit name is judged
    (("Weeks", 2, 1), TypeError, "'int' object is not an instance of 'bool'", "end_of_month"),
])
def test_rebuild_refusals(args, exc, message, note):
    with pytest.raises(exc) as info:
        _quelt._rebuild_generation(*args)
    if message is not None:
        assert str(info.value) == message
    assert notes(info) == ([f"while processing '{note}'"] if note else [])

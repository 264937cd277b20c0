import datetime

import pytest

from engine_messages import YEAR_OUT_OF_RANGE
from quelt import EasterMethod, QueltError, easter_monday, easter_sunday
from quelt import _quelt



def gauss_easter(year, julian):
    """Easter Sunday by Gauss's algorithm, as a Gregorian date."""
    a, b, c = year % 19, year % 4, year % 7
    if julian:
        m, n = 15, 6
    else:
        k = year // 100
        p = (13 + 8 * k) // 25
        q = k // 4
        m = (15 - p + k - q) % 30
        n = (4 + k - q) % 7
    d = (19 * a + m) % 30
    e = (2 * b + 4 * c + 6 * d + n) % 7
    day = 22 + d + e  # counted from 1 March
    if not julian:
        if d == 29 and e == 6:
            day = 50  # 19 April
        elif d == 28 and e == 6 and (11 * m + 11) % 30 < 19:
            day = 49  # 18 April
    month, day = (3, day) if day <= 31 else (4, day - 31)
    easter = datetime.date(year, month, day)
    if julian:
        # the Julian calendar runs behind by the century leap days it keeps
        easter += datetime.timedelta(days=year // 100 - year // 400 - 2)
    return easter


def day_of_year(d):
    return d.timetuple().tm_yday


@pytest.mark.parametrize("method, julian", [(None, False), ("western", False), (EasterMethod.ORTHODOX, True),
                                            ("Julian", True)])
def test_every_year_matches_the_computus(method, julian):
    for year in range(1901, 2200):
        expected = day_of_year(gauss_easter(year, julian))
        assert easter_sunday(year, method) == expected, year
        assert easter_monday(year, method=method) == expected + 1, year


@pytest.mark.parametrize("year, western, orthodox", [
    (1901, 97, 104), (1913, 82, None), (1943, 115, None), (2000, 114, 121), (2010, None, 94),
    (2024, 91, 126), (2025, 110, 110), (2100, 87, 122), (2173, None, 129), (2199, 104, 111),
])
def test_known_easters(year, western, orthodox):
    if western is not None:
        assert easter_sunday(year) == western
        assert easter_sunday(year, method=None) == western
    if orthodox is not None:
        assert easter_sunday(year, " Ortho-dox ") == orthodox
        assert easter_monday(year, "ORTHODOX") == orthodox + 1
    assert datetime.date(2024, 1, 1) + datetime.timedelta(days=easter_sunday(2024) - 1) == datetime.date(2024, 3, 31)


def test_year_range_is_checked_after_the_method():
    for year in (1900, 2200, 0, 65535, True):
        with pytest.raises(QueltError) as info:
            easter_sunday(year)
        assert info.value.args == (YEAR_OUT_OF_RANGE,)
        assert not hasattr(info.value, "__notes__")
    with pytest.raises(QueltError) as info:
        easter_monday(1900, "coptic")
    assert str(info.value) == "unknown EasterMethod 'coptic'; expected one of Western, Orthodox"
    assert info.value.__notes__ == ["while processing 'method'"]


@pytest.mark.parametrize("fn", [easter_sunday, easter_monday])
def test_argument_errors(fn):
    name = fn.__name__
    with pytest.raises(TypeError) as info:
        fn("x", "coptic")  # the year's conversion comes before the method
    assert info.value.__notes__ == ["while processing 'year'"]
    for year in (-1, 70000):
        with pytest.raises(OverflowError) as info:
            fn(year)
        assert str(info.value) == "out of range integral type conversion attempted"
        assert info.value.__notes__ == ["while processing 'year'"]
    with pytest.raises(OverflowError) as info:
        fn(2 ** 70)  # beyond 64 bits: the interpreter's own error
    assert info.value.__notes__ == ["while processing 'year'"]
    with pytest.raises(TypeError) as info:
        fn(2024, 1)
    assert str(info.value) == "expected a EasterMethod or a str naming one, got int."
    assert info.value.__notes__ == ["while processing 'method'"]
    cases = [
        ((), {}, f"{name}() missing 1 required positional argument: 'year'"),
        ((2024, None, 3), {}, f"{name}() takes from 1 to 2 positional arguments but 3 were given"),
        ((2024,), {"year": 2024}, f"{name}() got multiple values for argument 'year'"),
        ((2024,), {"x": 1}, f"{name}() got an unexpected keyword argument 'x'"),
        ((), {"method": None}, f"{name}() missing 1 required positional argument: 'year'"),
    ]
    for args, kwargs, message in cases:
        with pytest.raises(TypeError) as info:
            fn(*args, **kwargs)
        assert info.value.args == (message,)
        assert not hasattr(info.value, "__notes__")
    assert fn(year=2024, method="western") == fn(2024)


def test_signatures_and_docs():
    assert easter_sunday.__text_signature__ == "(year, method=None)"
    assert easter_monday.__text_signature__ == "(year, method=None)"
    assert "91" in easter_sunday.__doc__ and "127" in easter_monday.__doc__
    assert _quelt.easter_sunday is easter_sunday

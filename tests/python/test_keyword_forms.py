"""A constructor receives its keywords as a dict, a method as a name tuple
after its positional arguments, and a fast path places them itself: one
calling rule judges all three, so every malformed call is refused alike, at
the same fault, in the same words."""

import datetime

import pytest

from quelt import DayCount, Generation, Period, calendars

D = datetime.date

# Three two-parameter callables, both required: the constructors' dict form,
# a method on the general path, a method with a fast path.
FORMS = [
    (Generation, "Generation.__new__()", ("tenor", "end_of_month"), (Period.months(6), False)),
    (calendars.TARGET.holidays, "Calendar.holidays()", ("start", "end"), (D(2024, 1, 1), D(2024, 12, 31))),
    (DayCount.act_360().year_fraction, "DayCount.year_fraction()", ("start", "end"), (D(2024, 1, 1), D(2024, 7, 1))),
]


def shapes(p, v):
    """(positional, keywords in the order given, the refusal or None)."""
    a, b = p
    return [
        ((v[0], v[1], v[0]), {}, "takes 2 positional arguments but 3 were given"),
        ((v[0], v[1], v[0]), {"x": 1}, "takes 2 positional arguments but 3 were given"),
        ((v[0],), {"x": 1}, "got an unexpected keyword argument 'x'"),
        ((v[0],), {a: v[0]}, f"got multiple values for argument '{a}'"),
        ((v[0],), {a: v[0], "x": 1}, f"got multiple values for argument '{a}'"),
        ((v[0],), {"x": 1, a: v[0]}, "got an unexpected keyword argument 'x'"),
        ((), {}, f"missing 2 required positional arguments: '{a}' and '{b}'"),
        ((), {b: v[1]}, f"missing 1 required positional argument: '{a}'"),
        ((), {b: v[1], "x": 1}, "got an unexpected keyword argument 'x'"),
        ((), {b: v[1], a: v[0]}, None),
        ((v[0],), {b: v[1]}, None),
    ]


@pytest.mark.parametrize("call, full, params, values", FORMS, ids=[f[1] for f in FORMS])
def test_every_keyword_form_is_judged_by_one_rule(call, full, params, values):
    plain = call(*values)
    for args, kwargs, refusal in shapes(params, values):
        if refusal is None:
            assert call(*args, **kwargs) == plain, (args, kwargs)
            continue
        with pytest.raises(TypeError) as info:
            call(*args, **kwargs)
        assert info.value.args == (f"{full} {refusal}",), (args, kwargs)
        assert not hasattr(info.value, "__notes__")

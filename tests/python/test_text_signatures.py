"""Every public callable of quelt (module functions, constructors, methods and
static methods, found by introspection) accepts exactly the parameters its
text signature shows: each by keyword where the text allows it and by
position, the optional ones left out or given their shown default, and
refuses what the text rules out (a positional-only name by keyword, a
keyword-only one by position, a surplus, an unknown keyword, a required one
missing), its messages naming the callable and its argument notes the
parameter as the text does.  The build holds each docstring to the Signature
the frame parses calls with (binding/src/text_signature.hpp); this holds both
to what a caller meets."""

import inspect
import types

import pytest

import quelt
from public_calls import CALLABLES, OVERRIDES, classes, sample
from sample_values import VALUES

P = inspect.Parameter


def _plain(r):
    return list(r) if isinstance(r, types.GeneratorType) or hasattr(r, "__next__") else r


def _refused(f, args, kwargs, *texts):
    with pytest.raises(TypeError) as e:
        f(*args, **kwargs)
    for t in texts:
        assert t in str(e.value), (args, kwargs)


@pytest.mark.parametrize("label, full, f", CALLABLES, ids=[c[0] for c in CALLABLES])
def test_text_signature_is_what_the_call_accepts(label, full, f):
    text = f.__text_signature__
    assert text, f"{label} has no text signature"
    params = list(inspect.signature(f).parameters.values())
    assert all(p.kind not in (P.VAR_POSITIONAL, P.VAR_KEYWORD) for p in params), text
    given = OVERRIDES.get(label, {})
    missing = [p.name for p in params if p.name not in given and p.name not in VALUES]
    assert not missing, f"{label}{text}: no sample value for {missing}; add one to VALUES"
    value = sample(label, f)

    positional = [p for p in params if p.kind in (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD)]
    kwonly = {p.name: value[p.name] for p in params if p.kind is P.KEYWORD_ONLY}
    posonly = sum(p.kind is P.POSITIONAL_ONLY for p in params)
    required = [p for p in positional if p.default is P.empty]
    pos_values = [value[p.name] for p in positional]

    # Every split of the positional parameters into a positional head and a
    # keyword tail gives the same answer as the all-positional call.
    answer = _plain(f(*pos_values, **kwonly))
    for k in range(posonly, len(positional)):
        tail = {p.name: value[p.name] for p in positional[k:]}
        assert _plain(f(*pos_values[:k], **tail, **kwonly)) == answer, (label, k)
        assert _plain(f(*pos_values[:k], **dict(reversed(list((tail | kwonly).items()))))) == answer, (label, k)

    # The optional ones may be left out, and their shown default is what leaving out means.
    head = [value[p.name] for p in required]
    left_out = _plain(f(*head))
    for p in params:
        if p.default is not P.empty and p.default is not Ellipsis:
            assert _plain(f(*head, **{p.name: p.default})) == left_out, (label, p.name)

    for i, p in enumerate(required):
        others = {q.name: value[q.name] for q in required if q is not p}
        if p.kind is P.POSITIONAL_OR_KEYWORD:
            _refused(f, (), others, f"{full} missing 1 required positional argument: '{p.name}'")
    for p in positional[:posonly]:
        _refused(f, pos_values[:positional.index(p)], {p.name: value[p.name]}, full, p.name)
    _refused(f, pos_values + list(kwonly.values()) + [None], {}, f"{full} takes ", "positional argument")
    if kwonly:
        _refused(f, pos_values + list(kwonly.values()), {}, f"{full} takes ", "positional argument")
    _refused(f, pos_values, dict(kwonly, bogus=1), f"{full} got an unexpected keyword argument 'bogus'")
    if len(positional) > posonly:
        first = positional[posonly]
        _refused(f, pos_values, {first.name: value[first.name]},
                 f"{full} got multiple values for argument '{first.name}'")

    # A value no parameter takes is refused with a note naming the parameter
    # as the text signature does (a pickle reader's origin is read without one).
    for p in params:
        if p.name == "origin":
            continue
        bad = dict(value, **{p.name: object()})
        with pytest.raises(TypeError) as e:
            f(*[bad[q.name] for q in positional], **{name: bad[name] for name in kwonly})
        assert f"while processing '{p.name}'" in getattr(e.value, "__notes__", []), (label, p.name)


def test_no_sample_is_its_parameters_default():
    # A sample equal to its default calls the parameter only with what leaving
    # it out gives: a fast path that checks the argument's type and ignores
    # its value would pass every test that calls it.  Its callable and
    # parameter are named.
    defaulted = []
    for label, _, f in CALLABLES:
        given = OVERRIDES.get(label, {})
        for p in inspect.signature(f).parameters.values():
            sample = given.get(p.name, VALUES.get(p.name, P.empty))  # none: the test above names it
            if p.default is not P.empty and sample == p.default:
                defaulted.append(f"{label}({p.name}={sample!r})")
    assert not defaulted, f"samples equal to their parameter's default: {defaulted}; give each another value"


def test_every_class_is_callable_as_its_text_signature_says_or_not_at_all():
    for cls in classes():
        if "__new__" in vars(cls):
            assert cls.__text_signature__, cls
        else:
            assert cls.__text_signature__ is None, cls
            with pytest.raises(TypeError, match=f"cannot create 'quelt.{cls.__name__}' instances"):
                cls()


def test_the_survey_sees_each_kind_of_callable():
    labels = {c[0] for c in CALLABLES}
    # A module function, a constructor, a static method, a method with keyword-only
    # parameters, one without parameters, and a rebuild function.
    assert {"easter_sunday", "Schedule.__new__", "Period.days", "Rule.fixed", "Period.length",
            "_rebuild_schedule"} <= labels
    assert all(name in labels for name in quelt.__all__ if callable(getattr(quelt, name))
               and not isinstance(getattr(quelt, name), type))

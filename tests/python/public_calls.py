"""Every public callable of quelt, found by introspection (module functions,
constructors, methods and static methods), with a sample call of each, and
every slot and getter of every class: the survey the tests that must reach
all of quelt's entry points are driven from, so that one added to the module
is reached with no edit there."""

import datetime
import functools
import inspect
import operator
import types

from quelt import DayCount, Generation, Period, Rule, _quelt, calendars
from sample_values import SCHEDULE, VALUES

P = inspect.Parameter

OVERRIDES = {"Schedule.__new__": {"rule": "forward"}}

# An instance of each class, for its methods.
INSTANCES = [calendars.us.NYSE, DayCount.act_act_icma("semiannual"), Generation(Period.months(6), False),
             Period.months(6), Rule.fixed(7, 4), SCHEDULE]

# The rebuild functions take what their class's __reduce__ gives.
for _x in INSTANCES:
    _fn, _args = _x.__reduce__()
    OVERRIDES[_fn.__name__] = dict(zip(inspect.signature(_fn).parameters, _args))


def classes():
    for name in _quelt.__all__:
        value = getattr(_quelt, name)
        if isinstance(value, type) and not issubclass(value, BaseException):
            yield value


def instance(cls):
    for x in INSTANCES:
        if type(x) is cls:
            return x
    return next(v for v in vars(cls).values() if isinstance(v, cls))  # an enumeration's first member


def callables():
    """(label, the full name the frame's messages use, the callable)."""
    for name in dir(_quelt):
        value = getattr(_quelt, name)
        if isinstance(value, types.BuiltinFunctionType):
            yield name, f"{name}()", value
    for cls in classes():
        n = cls.__name__
        if "__new__" in vars(cls):
            yield f"{n}.__new__", f"{n}.__new__()", cls
        for attr, value in vars(cls).items():
            if attr == "__new__":
                continue  # the interpreter's wrapper of the constructor, called as the class above
            if isinstance(value, types.BuiltinFunctionType):  # a static method
                yield f"{n}.{attr}", f"{n}.{attr}()", getattr(cls, attr)
            elif isinstance(value, types.MethodDescriptorType):
                yield f"{n}.{attr}", f"{n}.{attr}()", getattr(instance(cls), attr)


CALLABLES = list(callables())

# An enumeration is called with a spelling of one of its members.
for _cls in classes():
    if "__new__" in vars(_cls) and any(isinstance(v, _cls) for v in vars(_cls).values()):
        OVERRIDES[f"{_cls.__name__}.__new__"] = {"spelling": str(instance(_cls))}


def sample(label, f):
    """Each parameter of f and the value its sample call passes."""
    given = OVERRIDES.get(label, {})
    return {p.name: given.get(p.name, VALUES.get(p.name)) for p in inspect.signature(f).parameters.values()}


def sample_call(label, f):
    """f called as its sample: each positional parameter by position, the keyword-only ones by keyword."""
    params = inspect.signature(f).parameters.values()
    value = sample(label, f)
    args = [value[p.name] for p in params if p.kind in (P.POSITIONAL_ONLY, P.POSITIONAL_OR_KEYWORD)]
    kwargs = {p.name: value[p.name] for p in params if p.kind is P.KEYWORD_ONLY}
    return functools.partial(f, *args, **kwargs)


# The other operands a class's binary slots are tried with, besides an
# instance of the class itself.
OPERANDS = [datetime.date(2024, 1, 31), 2]


def slots():
    """(label, call) for every slot and getter of every class, each binary
    slot with each operand, and the operators as the interpreter dispatches
    them, a reflected one included (a date plus a Period)."""
    for cls in classes():
        x = instance(cls)
        for attr, value in vars(cls).items():
            label = f"{cls.__name__}.{attr}"
            if isinstance(value, types.GetSetDescriptorType):
                yield label, functools.partial(getattr, x, attr)
            elif isinstance(value, types.WrapperDescriptorType) and attr != "__new__":
                arity = len(inspect.signature(value).parameters) - 1  # past self
                for other in ([()] if arity == 0 else [(x,)] + [(o,) for o in OPERANDS]):
                    yield f"{label}{other!r}", functools.partial(value, x, *other)
        if "__new__" in vars(cls) and any(isinstance(v, cls) for v in vars(cls).values()):
            yield f"{cls.__name__}(a member)", functools.partial(cls, x)
    p, d = Period.months(1), OPERANDS[0]
    copy = calendars.us.NYSE.with_name(calendars.us.NYSE.name)
    for name, args in [("eq", (calendars.us.NYSE, copy)), ("ne", (calendars.us.NYSE, copy)), ("add", (d, p)),
                       ("add", (p, p)), ("mul", (p, 2)), ("mul", (2, p)), ("sub", (d, p)), ("neg", (p,))]:
        yield f"operator.{name}{args!r}", functools.partial(getattr(operator, name), *args)

"""The public surface, found by introspection: every function of quelt and
quelt._quelt, every class and each of its own callables, getters and slots.
A new item shows up here without anyone listing it, and run.py refuses to
pass while any item has no case."""

import types

import quelt
from quelt import _quelt

# Attributes every class carries that are no path into quelt's code.
_INERT = {"__doc__", "__module__", "__text_signature__", "__dict__"}


def _class_items(name, cls):
    yield name
    for attr, value in vars(cls).items():
        if attr in _INERT or isinstance(value, cls):
            continue  # members such as Frequency.ANNUAL are values, exercised through their class
        if callable(value) or hasattr(value, "__get__"):
            yield f"{name}.{attr}"


def _module_items(module, prefix, seen):
    for attr in dir(module):
        if attr.startswith("__"):
            continue
        value = getattr(module, attr)
        if id(value) in seen:
            continue
        if isinstance(value, type):
            if not value.__module__.startswith("quelt"):
                continue  # a helper imported from elsewhere, such as SimpleNamespace
            seen.add(id(value))
            yield from _class_items(value.__name__, value)
        elif isinstance(value, (types.BuiltinFunctionType, types.FunctionType)):
            seen.add(id(value))
            yield value.__name__ if value.__module__ == "quelt._quelt" else f"{prefix}{attr}"
        elif callable(value):
            seen.add(id(value))
            yield f"{prefix}{attr}"
        elif isinstance(value, (types.ModuleType, types.SimpleNamespace)) and (
                getattr(value, "__name__", "quelt.").startswith("quelt")):
            yield from _module_items(value, f"{prefix}{attr}.", seen)


def public_items():
    seen = set()
    items = list(_module_items(_quelt, "", seen))
    items += _module_items(quelt, "quelt.", seen)
    return sorted(set(items))

"""A case: one call of a public path, the items of the surface it exercises,
and what it must do: succeed, raise one of the given exceptions, or either
(for hostile arguments, where any ordinary refusal will do)."""

import quelt


class Hostile(Exception):
    """Raised by the hostile argument objects; it must come back out unchanged."""


# What a refusal may be.  Anything else (SystemError, quelt's internal failure,
# a hostile object's exception swallowed into another type) fails the case.
ORDINARY = (TypeError, ValueError, OverflowError, IndexError, Hostile)

OK = ()          # must return
ANY = ORDINARY   # may return or refuse


class Case:
    __slots__ = ("keys", "label", "fn", "expect")

    def __init__(self, keys, label, fn, expect):
        self.keys = (keys,) if isinstance(keys, str) else tuple(keys)
        self.label = label
        self.fn = fn
        self.expect = expect


class Mismatch(Exception):
    pass


def run_case(case):
    try:
        case.fn()
    except (KeyboardInterrupt, SystemExit, MemoryError, RecursionError):
        raise
    except BaseException as e:
        if not case.expect or not isinstance(e, case.expect):
            raise Mismatch(f"{case.label}: raised {type(e).__qualname__}: {e}") from e
    else:
        if case.expect and case.expect is not ANY:
            raise Mismatch(f"{case.label}: returned instead of raising {case.expect}")


def run_all(cases):
    for case in cases:
        run_case(case)


QueltError = quelt.QueltError

"""Exact business-day arithmetic on financial dates: holiday calendars,
business-day conventions, periods, coupon schedules and day counts whose year
fractions are exact ``fractions.Fraction`` values."""

from . import _quelt

__version__ = _quelt.__version__
__all__ = [name for name in _quelt.__all__ if not name.startswith("_")]
globals().update({name: getattr(_quelt, name) for name in __all__})

from . import calendars  # noqa: E402  (needs _quelt's classes in place)

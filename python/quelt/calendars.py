"""The built-in calendars as namespaces: ``calendars.TARGET``,
``calendars.us.NYSE``, ``calendars.uk.SETTLEMENT`` ...

Each attribute is made once, on import, by ``_quelt._builtin`` with the
calendar's path ("us::NYSE"); a calendar's repr names it this way."""

from types import SimpleNamespace as _Namespace

from . import _quelt

_PATHS = (
    "NULL_CALENDAR", "TARGET", "WEEKENDS_ONLY",
    "france::EXCHANGE", "france::SETTLEMENT",
    "uk::SETTLEMENT",
    "us::FEDERAL_RESERVE", "us::GOVERNMENT_BOND", "us::NERC", "us::NYSE", "us::SETTLEMENT", "us::SOFR",
)

__all__ = []
for _path in _PATHS:
    _country, _, _name = _path.rpartition("::")
    if _country:
        if _country not in globals():
            globals()[_country] = _Namespace()
            __all__.append(_country)
        setattr(globals()[_country], _name, _quelt._builtin(_path))
    else:
        globals()[_name] = _quelt._builtin(_path)
        __all__.append(_name)
del _path, _country, _name

"""The calendar recipe limits, read where the module states them: the Calendar class's docstring
names the part and name-byte limits and union's docstring the depth, and the build holds each
docstring to the constant it names (calendar_class.cpp).  Tests size their cases from these, so
a changed limit moves every case with it."""

import re

from quelt import Calendar


def _stated(doc, pattern):
    match = re.search(pattern, " ".join(doc.split()))
    assert match, f"the docstring no longer states a limit as {pattern!r}: {doc!r}"
    return int(match[1])


PARTS = _stated(Calendar.__doc__, r"at most (\d+) parts")
NAME_BYTES = _stated(Calendar.__doc__, r"and (\d+) bytes of names")
UNION_DEPTH = _stated(Calendar.union.__doc__, r"Unions nest at most (\d+) deep")

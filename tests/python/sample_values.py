"""The sample arguments the tests that read a callable's parameters from its
text signature call it with."""

import datetime

from quelt import Period, Rule, Schedule, calendars

D = datetime.date

GOV = calendars.us.GOVERNMENT_BOND
SCHEDULE = Schedule(D(2024, 3, 15), D(2034, 1, 15), "semiannual", GOV)

# A good value for each parameter name the module uses.  A parameter with no
# value here fails by name the tests that call every parameter (its callable's
# text-signature test, and the agreement of its fast and general paths where
# it has both): give it one.  None may be its parameter's default, which the
# parameter left out already tries (test_text_signatures.py holds this).
VALUES = {
    "calendar": GOV, "convention": "following", "cutoff": D(2025, 1, 1), "date": D(2024, 7, 4), "day": 4,
    "dates": [D(2024, 1, 1), D(2024, 6, 1)], "days": 39, "effective": D(2024, 3, 15), "end": D(2024, 9, 10),
    "end_of_month": True, "first_date": D(2024, 9, 30), "frequency": "semiannual", "method": "orthodox",
    "month": 5, "n": 3, "name": "us::NYSE", "next_to_last_date": D(2033, 9, 30), "other": calendars.TARGET,
    "period": Period.months(1), "ref_date": D(2025, 1, 1), "ref_end": D(2024, 9, 15),
    "ref_start": D(2024, 3, 15), "rule": Rule.fixed(12, 25), "rules": [Rule.fixed(1, 1)], "schedule": SCHEDULE,
    "shift": "forward", "start": D(2024, 3, 20), "tenor": Period.months(6), "termination": D(2034, 1, 15),
    "termination_convention": "preceding", "weekday": "mon", "weekend": ("sat", "sun"), "year": 2024,
    "years": (2000, None),
}

"""Shared test settings: one hypothesis profile for every property and fuzz
test, fixed so that a run on CI draws the same examples as a run here.  It
keeps no example database; Hypothesis still caches the constants it finds in
the code under test in .hypothesis/ in the working directory (git ignores it)."""

import os

from hypothesis import HealthCheck, settings

settings.register_profile(
    "quelt",
    database=None,
    deadline=None,
    derandomize=True,
    print_blob=True,
    max_examples=int(os.environ.get("QUELT_PROPERTY_EXAMPLES", "50")),
    suppress_health_check=[HealthCheck.too_slow],
)
settings.load_profile("quelt")

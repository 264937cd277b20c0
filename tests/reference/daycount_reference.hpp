// ACT/ACT ICMA over a bound schedule as a plain walk: every schedule period
// between the clipped start and end, one after the other, each adding its own
// accrual.  Slow for long schedules, and the definition the closed form in
// src/daycount.cpp must reproduce exactly (value and error kind); tests
// compare the two, which is why it is built for them alone.
#pragma once

#include "daycount.hpp"

namespace quelt::reference {

// Requires start < end.  The first period whose accrual or running sum
// fails ends the walk with that kind (5, 10 or 11).
Expected<Fraction> act_act_icma_over_schedule(const IcmaGrid& grid, Date start, Date end);

}  // namespace quelt::reference

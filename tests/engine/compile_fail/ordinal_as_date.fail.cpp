// A bare day number where a Date belongs: a Python ordinal (693961 more) or a
// year-day would pass silently.
// expect: error: cannot convert [^\n]*unsigned int[^\n]* to [^\n]*Date
#include "calendar.hpp"

using namespace quelt;

bool new_year_2024(const Calendar& c) {
#ifdef QUELT_COMPILE_FAIL
    return c.is_holiday(44925u);
#else
    return c.is_holiday(Date{44925u});
#endif
}

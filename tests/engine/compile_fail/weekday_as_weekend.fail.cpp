// A Weekday where a Weekend belongs.  Read as a mask, Saturday (6) would
// close Tuesdays and Wednesdays instead.
// expect: error: cannot convert [^\n]*Weekday[^\n]* to [^\n]*Weekend
#include "calendar.hpp"

using namespace quelt;

void close_saturdays(CalendarBuilder& b) {
#ifdef QUELT_COMPILE_FAIL
    b.with_weekend(Weekday::Sat);
#else
    b.with_weekend(Weekend{Weekday::Sat});
#endif
}

// A bare number where a Weekday belongs: is 1 Monday (ISO) or Tuesday (a
// 0-based index)?  Only the named member says.
// expect: error: cannot convert [^\n]*int[^\n]* to [^\n]*Weekday
#include "rule.hpp"

using namespace quelt;

Expected<Rule> last_monday_of_may() {
#ifdef QUELT_COMPILE_FAIL
    return make_last_weekday(1, 5);
#else
    return make_last_weekday(Weekday::Mon, 5);
#endif
}

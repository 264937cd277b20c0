// A Weekend where a Weekday belongs: a rule's weekday is one day, not a set.
// expect: error: cannot convert [^\n]*Weekend[^\n]* to [^\n]*Weekday
#include "rule.hpp"
#include "weekend.hpp"

using namespace quelt;

Expected<Rule> last_of_may() {
#ifdef QUELT_COMPILE_FAIL
    return make_last_weekday(kSatSun, 5);
#else
    return make_last_weekday(Weekday::Sat, 5);
#endif
}

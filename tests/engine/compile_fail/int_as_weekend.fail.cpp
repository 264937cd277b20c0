// A bare number where a Weekend belongs: the mask form must be asked for by
// name, Weekend::from_bits.
// expect: error: cannot convert [^\n]*int[^\n]* to [^\n]*Weekend
#include "calendar.hpp"

using namespace quelt;

void saturday_and_sunday(CalendarBuilder& b) {
#ifdef QUELT_COMPILE_FAIL
    b.with_weekend(0x60);
#else
    b.with_weekend(Weekend::from_bits(0x60));
#endif
}

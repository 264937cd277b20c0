// The Period class as other class helpers use it: reading an argument that
// names a period, reading a pickled unit name, and wrapping a Period value.
#pragma once

#include <Python.h>

#include <string_view>

#include "error.hpp"
#include "period.hpp"
#include "registry.hpp"

namespace quelt::py {

// A Period, a Frequency or a str naming a frequency (a frequency becomes its
// canonical period).  Any other failure becomes the TypeError "expected a
// Period, a Frequency, or a str naming a frequency."; the caller adds its
// argument note.
Result<Period> period_like(PyObject* obj);

// A Period object's value read in place; false for anything else, with no
// error (period_like judges it).
inline bool period_member(PyObject* obj, Period& out) {
    const Period* p = exact_value<Period>(period_class, obj);
    if (!p) return false;
    out = *p;
    return true;
}

// "days", "weeks", "months" or "years", exactly; anything else is the TypeError
// "unknown period unit " followed by the text as a quoted literal.
Result<PeriodUnit> parse_period_unit(std::string_view text);

// A new Period object.
Result<PyObject*> period_object(Period p);

}  // namespace quelt::py

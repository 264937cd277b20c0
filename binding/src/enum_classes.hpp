// The six enumeration classes as other class helpers use them: the spelling
// parsers that read an argument naming a member, and the wrapping of a stored
// value into a new member object.  Display and attribute names of the members
// are in the engine's enum_names.hpp.
#pragma once

#include <Python.h>

#include "enum_names.hpp"
#include "enums.hpp"
#include "error.hpp"
#include "class_frame.hpp"
#include "registry.hpp"

namespace quelt::py {

// Each parser takes a borrowed object: an instance of its class, or a str naming
// a member (case, spaces, underscores and all other non-alphanumerics ignored).
// Anything else is a TypeError, an unknown spelling a QueltError; no note is
// added (the caller names the argument).  No allocation unless it fails.
Result<Frequency> parse_frequency(PyObject* obj);
Result<EasterMethod> parse_easter_method(PyObject* obj);
Result<WeekendShift> parse_weekend_shift(PyObject* obj);
Result<DateGenerationRule> parse_date_generation_rule(PyObject* obj);
Result<Weekday> parse_weekday(PyObject* obj);
Result<BusinessDayConvention> parse_business_day_convention_slow(PyObject* obj);

// Conventions are passed in every adjust and advance: a member (the class
// cannot be subclassed, so an instance is exactly of it) is read in place.
// False for anything else, with no error: the parser judges it.
inline bool convention_member(PyObject* obj, BusinessDayConvention& out) {
    const BusinessDayConvention* v = exact_value<BusinessDayConvention>(business_day_convention_class, obj);
    if (!v) return false;
    out = *v;
    return true;
}

inline Result<BusinessDayConvention> parse_business_day_convention(PyObject* obj) {
    if (BusinessDayConvention c; convention_member(obj, c)) [[likely]] return c;
    return parse_business_day_convention_slow(obj);
}

// New member objects (never the class attribute itself).  `iso` is 1..=7.
Result<PyObject*> weekday_object(Weekday iso);
Result<PyObject*> frequency_object(Frequency f);

}  // namespace quelt::py

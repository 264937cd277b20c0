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
inline Result<BusinessDayConvention> parse_business_day_convention(PyObject* obj) {
    if (PyObject* tp = business_day_convention_class.cell.peek(); tp && Py_IS_TYPE(obj, reinterpret_cast<PyTypeObject*>(tp))) {
        auto* inst = reinterpret_cast<Instance<BusinessDayConvention>*>(obj);
        if (inst->constructed) [[likely]] return inst->value();
    }
    return parse_business_day_convention_slow(obj);
}

// New member objects (never the class attribute itself).  `iso` is 1..=7.
Result<PyObject*> weekday_object(Weekday iso);
Result<PyObject*> frequency_object(Frequency f);

}  // namespace quelt::py

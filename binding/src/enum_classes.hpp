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
Result<EasterMethod> parse_easter_method(PyObject* obj);
Result<WeekendShift> parse_weekend_shift(PyObject* obj);
Result<DateGenerationRule> parse_date_generation_rule(PyObject* obj);
Result<Weekday> parse_weekday(PyObject* obj);
// The judging forms of parse_business_day_convention and parse_frequency (below).
Result<BusinessDayConvention> parse_business_day_convention_general(PyObject* obj);

// A str's spelling read against the table, building nothing: true with the
// value it names; false when it names none (or holds a surrogate), leaving
// the judgement to the parser.
bool spelled_convention(PyObject* str, BusinessDayConvention& out);
bool spelled_frequency(PyObject* str, Frequency& out);

// What a fast path reads in place: a member (the classes cannot be
// subclassed, so an instance is exactly of its class) or a str spelling one.
// False for anything else, with no error: the parser judges it, so that a
// call answered here is one the parser would accept with the same value.
inline bool convention_value(PyObject* obj, BusinessDayConvention& out) {
    if (const auto* v = exact_value<BusinessDayConvention>(business_day_convention_class, obj)) [[likely]] {
        out = *v;
        return true;
    }
    return PyUnicode_Check(obj) && spelled_convention(obj, out);
}

inline bool frequency_value(PyObject* obj, Frequency& out) {
    if (const auto* v = exact_value<Frequency>(frequency_class, obj)) [[likely]] {
        out = *v;
        return true;
    }
    return PyUnicode_Check(obj) && spelled_frequency(obj, out);
}

Result<Frequency> parse_frequency_general(PyObject* obj);
inline Result<Frequency> parse_frequency(PyObject* obj) {
    if (Frequency f; frequency_value(obj, f)) [[likely]] return f;
    return parse_frequency_general(obj);
}

inline Result<BusinessDayConvention> parse_business_day_convention(PyObject* obj) {
    if (BusinessDayConvention c; convention_value(obj, c)) [[likely]] return c;
    return parse_business_day_convention_general(obj);
}

// New member objects (never the class attribute itself).  `iso` is 1..=7.
Result<PyObject*> weekday_object(Weekday iso);
Result<PyObject*> frequency_object(Frequency f);

}  // namespace quelt::py

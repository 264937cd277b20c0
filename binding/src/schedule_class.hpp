// The Schedule class as other class helpers use it (day counts bind to a
// schedule, print it and pickle it).
#pragma once

#include <Python.h>

#include <string>

#include "error.hpp"
#include "registry.hpp"
#include "schedule_recipe.hpp"

namespace quelt::py {

// A copy of a Schedule object's payload, or "'int' object is not an instance of 'Schedule'".
Result<SchedulePayload> schedule_arg(PyObject* obj);

// A new Schedule object holding the payload.
Result<PyObject*> schedule_object(SchedulePayload&& payload);

// "Schedule([datetime.date(2025, 1, 31) .. datetime.date(2026, 1, 31)], 5 dates)".
std::string schedule_repr_text(const Schedule& value);

// "datetime.date(2025, 1, 31)", appended.
void append_date_repr(std::string& out, Date d);

// Dates, both references and the generation; the recipes never take part.
inline bool schedule_eq(const Schedule& a, const Schedule& b) { return a == b; }

// Schedule.__reduce__ and the reader of its pickled form (schedule_pickle.cpp).
Result<PyObject*> schedule_reduce(PyObject* self);

}  // namespace quelt::py

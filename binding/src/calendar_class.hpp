// The Calendar class as other class helpers use it (schedules keep a
// Calendar object's payload and pickle it as a Calendar object of its own).
#pragma once

#include <Python.h>

#include <memory>

#include "calendar_recipe.hpp"
#include "error.hpp"
#include "registry.hpp"

namespace quelt::py {

// A Calendar object's payload, by the instance test ("'int' object is not an instance of 'Calendar'").
Result<const CalendarPayload*> calendar_arg(PyObject* obj);

// A Calendar object's payload (same instance test), kept alive by a
// reference to the object that the last copy of the pointer releases: every
// copy must die with the thread attached, as every payload does.
Result<std::shared_ptr<const CalendarPayload>> shared_calendar_arg(PyObject* obj);

// A new Calendar object holding the payload.
Result<PyObject*> calendar_object(CalendarPayload&& payload);

// The pickled form (origin, ops) of a recipe: a new 2-tuple.
Result<PyObject*> recipe_to_pickle(const CalendarRecipe& recipe);

// Reads a pickled origin and operations list (ops already known to be a
// list) back into a recipe; errors carry no argument note.  A union nested
// deeper than kMaxUnionDepth is refused where it is met, before its origin
// is read; one past the size limits, as soon as the parts read so far pass
// them.
Result<CalendarRecipe> parse_pickled_recipe(PyObject* origin, PyObject* ops);

}  // namespace quelt::py

// The Calendar class as other class helpers use it (schedules keep a
// calendar's recipe, pickle it in the calendar's own form and rebuild it).
#pragma once

#include <Python.h>

#include "calendar_recipe.hpp"
#include "error.hpp"
#include "registry.hpp"

namespace quelt::py {

// A Calendar object's payload, by the instance test ("'int' object is not an instance of 'Calendar'").
Result<const CalendarPayload*> calendar_arg(PyObject* obj);

// A deep copy of a Calendar object's recipe (same instance test).
Result<CalendarRecipe> calendar_recipe_arg(PyObject* obj);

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

// The Generation class as other class helpers use it.
#pragma once

#include <Python.h>

#include "error.hpp"
#include "generation.hpp"

namespace quelt::py {

// A new Generation object holding g.
Result<PyObject*> generation_object(const Generation& g);

// "Generation(tenor=Period.months(6), end_of_month=False)".
std::string generation_repr_text(const Generation& g);

}  // namespace quelt::py

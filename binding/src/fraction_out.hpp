// An engine Fraction as a fractions.Fraction, by the quickest route that
// gives exactly the object the class's own constructor would.
#pragma once

#include <Python.h>

#include "error.hpp"
#include "fraction.hpp"

namespace quelt::py {

// A new fractions.Fraction equal to f (already reduced, denominator positive).
Result<PyObject*> fraction_object(Fraction f);

}  // namespace quelt::py

// The Rule class as the calendar classes use it.  A Rule object holds one
// engine rule record of kind Fixed..OneOff (never Custom), already validated,
// so the record is the packed value itself: nothing to unpack before the
// engine reads it.
#pragma once

#include <Python.h>

#include <string>

#include "error.hpp"
#include "registry.hpp"
#include "rule.hpp"
#include "siphash.hpp"

namespace quelt::py {

// A Rule object's value, by the instance test ("'int' object is not an instance of 'Rule'").
Result<Rule> rule_arg(PyObject* obj);

// A new Rule object holding a copy of `rule`.
Result<PyObject*> rule_object(const Rule& rule);

// The rule's identifying bytes, as its hash and a calendar's hash read them.
void hash_rule(SipHasher13& h, const Rule& rule);

// "Rule.fixed(7, 4, shift=WeekendShift.SAT_BACK_SUN_FORWARD)", evaluable back.
void append_rule_repr(std::string& out, const Rule& rule);

}  // namespace quelt::py

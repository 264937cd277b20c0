// Every class and module function, in the order the module registers them.
#pragma once

#include <Python.h>

#include "class_frame.hpp"

namespace quelt::py {

// Class definitions, each defined in its own class file; Period's carries a populate hook that
// adds ZERO, while Rule's has none.
extern ClassDef calendar_class;
extern ClassDef daycount_class;
extern ClassDef period_class;
extern ClassDef rule_class;
extern ClassDef generation_class;
extern ClassDef schedule_class;
extern ClassDef business_day_convention_class;
extern ClassDef date_generation_rule_class;
extern ClassDef easter_method_class;
extern ClassDef frequency_class;
extern ClassDef weekday_class;
extern ClassDef weekend_shift_class;

// Module-level functions; the rebuild_*_def entries are pickling reconstructors, which Period's
// and Rule's __reduce__ fetch through rebuild_callable.
extern PyMethodDef easter_monday_def;
extern PyMethodDef easter_sunday_def;
extern PyMethodDef builtin_def;
extern PyMethodDef rebuild_calendar_def;
extern PyMethodDef rebuild_daycount_def;
extern PyMethodDef rebuild_period_def;
extern PyMethodDef rebuild_rule_def;
extern PyMethodDef rebuild_generation_def;
extern PyMethodDef rebuild_schedule_def;

}  // namespace quelt::py

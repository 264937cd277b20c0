// The calendars compiled into the library (the one table, in
// builtin_calendars.cpp), found by their exact path ("us::NYSE").  Rules and
// names are static data; each entry's Calendar, with its day table, is built
// once per process on first use (thread-safe), and every calendar built from
// an entry without changing its rules or weekend shares that table.
#pragma once

#include <span>
#include <string_view>

#include "calendar.hpp"
#include "rule.hpp"

namespace quelt {

struct BuiltinCalendar {
    std::string_view path;  // e.g. "us::NYSE"
    std::string_view name;  // display name, e.g. "New York stock exchange"
    std::span<const Rule> rules;
    Weekend weekend;
    const Calendar& (*shared_calendar)() = nullptr;  // set from the entry's place in the table

    // The entry as a Calendar; built on the first call, then shared.
    const Calendar& calendar() const { return shared_calendar(); }
};

// The entries in table order.
std::span<const BuiltinCalendar> builtin_calendars();

// Byte-for-byte lookup of a path (case matters, nothing trimmed); null when no
// entry has it.  A miss is no TimeError (those have fixed texts): the
// binding's lookup_builtin names the path in its refusal.
const BuiltinCalendar* find_builtin_calendar(std::string_view path);

// The predicates of the three Custom rules; d in 0..109207.
// Presidential Election Day before 1969 and in 1972, 1976 and 1980: the
// Tuesday after the first Monday of November (day 2..8).
bool nyse_november_tuesday(Date d);
// Every Wednesday from 12 June 1968 to the end of that year.
bool nyse_wednesdays_1968(Date d);
// Western Good Friday from 1996, when it falls on the 8th of its month or later.
bool government_bond_good_friday(Date d);

}  // namespace quelt

// Replaying nested unions into one builder in time linear in the result.
//
// A recipe that unites calendars which are themselves unions would, replayed
// naively, give every nested calendar a builder of its own and join it into
// its parent with union_with when it is done: each level then copies the
// names and rules of every level below it again, quadratic in the depth.
// UnionReplay gives exactly the same builder (name, rules in order, weekend,
// shared day table) while every open part writes straight into one name
// buffer and one rule buffer, so nothing is copied more than twice.
//
//   UnionReplay r(outer_origin_builder);
//   r.with_rule(x);                         // steps of the outer calendar
//   r.open(name, weekend, rules);           // a united calendar starts ...
//   r.with_name("inner"); r.open(...); ...  // ... its own steps and unions
//   r.close();                              // ... and is united into its parent
//   CalendarBuilder b = std::move(r).finish();
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar.hpp"

namespace quelt {

class UnionReplay {
public:
    explicit UnionReplay(CalendarBuilder outer) : outer_(std::move(outer)) {}

    // The steps of the innermost open part (of the outer calendar when no
    // part is open), as CalendarBuilder's steps of the same names.
    void with_name(std::string_view name);
    void with_weekend(Weekend weekend);
    void with_rule(const Rule& rule);

    // Opens a part inside the innermost open one: a calendar that starts as
    // this name, weekend and rules (a built-in entry's or a custom origin's).
    void open(std::string_view name, Weekend weekend, std::span<const Rule> rules);
    // Closes the innermost open part: it is united into the part (or the
    // outer calendar) that opened it, exactly as union_with unites a builder.
    void close();

    std::size_t open_parts() const { return parts_.size(); }

    // The outer calendar, after closing any part still open.
    CalendarBuilder finish() &&;

private:
    struct Part {
        std::size_t name_start;  // the part's name is name_[name_start..]
        Weekend weekend;
    };

    CalendarBuilder outer_;
    // The open parts' names, each the suffix after its own start (a nested
    // part's name follows its parent's, after " + "), and their rules in
    // order; both belong to the outermost open part and are cleared when it
    // closes.
    std::string name_;
    std::vector<Rule> rules_;
    std::vector<Part> parts_;
};

}  // namespace quelt

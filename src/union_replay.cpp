#include "union_replay.hpp"

namespace quelt {

void UnionReplay::with_name(std::string_view name) {
    if (parts_.empty()) {
        outer_.with_name(std::string(name));
        return;
    }
    name_.resize(parts_.back().name_start);  // the whole name, unions included, is replaced
    name_ += name;
}

void UnionReplay::with_weekend(Weekend weekend) {
    if (parts_.empty()) outer_.with_weekend(weekend);
    else parts_.back().weekend = weekend;
}

void UnionReplay::with_rule(const Rule& rule) {
    if (parts_.empty()) outer_.with_rule(rule);
    else rules_.push_back(rule);
}

void UnionReplay::open(std::string_view name, Weekend weekend, std::span<const Rule> rules) {
    // The outermost part's " + " is written by append_rules when it closes.
    if (!parts_.empty()) name_ += " + ";
    parts_.push_back({name_.size(), weekend});
    name_ += name;
    rules_.insert(rules_.end(), rules.begin(), rules.end());
}

void UnionReplay::close() {
    if (parts_.empty()) return;
    const Part part = parts_.back();
    parts_.pop_back();
    if (!parts_.empty()) {
        // Name and rules already follow the parent's own; only the weekends join.
        parts_.back().weekend = parts_.back().weekend | part.weekend;
        return;
    }
    outer_.append_rules(rules_, part.weekend, name_);
    name_.clear();
    rules_.clear();
}

CalendarBuilder UnionReplay::finish() && {
    while (!parts_.empty()) close();
    return std::move(outer_);
}

}  // namespace quelt

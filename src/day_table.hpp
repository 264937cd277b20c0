// A calendar's answers for every day of 1901..2199, computed once when the
// calendar is built: its holidays (natural dates, Custom predicates and the
// substitute days of weekend holidays) and its business days.  Every fast
// question of Calendar is a bit test or a word scan over these.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "day_bits.hpp"
#include "enums.hpp"
#include "rule.hpp"
#include "weekend.hpp"

namespace quelt {

// A holiday with its fields split once, when the table is built.
struct HolidayEntry {
    Date day;
    YearMonthDay ymd;
};

class DayTable {
public:
    // Decides every day exactly as tests/reference/calendar_reference.hpp
    // does, but holiday by holiday (each rule once per year) and with the
    // observance of weekend holidays worked out 64 days at a time.
    static std::shared_ptr<const DayTable> build(std::span<const Rule> rules, Weekend weekend);

    const DayBits& holidays() const { return holidays_; }
    const DayBits& business_days() const { return business_; }
    // Every holiday of the span, ascending: a range of holidays is a slice
    // found by binary search, its dates ready without a scan or a split.
    std::span<const HolidayEntry> holiday_list() const { return holiday_list_; }

private:
    DayBits holidays_;
    DayBits business_;
    std::vector<HolidayEntry> holiday_list_;
};

}  // namespace quelt

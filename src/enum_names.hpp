// The members of the six closed sets as Python shows them: each member's
// class-attribute name ("MODIFIED_FOLLOWING") and display name
// ("ModifiedFollowing"), in the order the classes declare them.  Text forms,
// reprs and pickles of other classes take their names from here.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "enums.hpp"

namespace quelt {

struct EnumMember {
    std::string_view attribute;  // "EVERY_FOURTH_MONTH"
    std::string_view display;    // "EveryFourthMonth"
    std::uint16_t value;         // the stored value
};

inline constexpr std::array<EnumMember, 10> frequency_members{{
    {"ANNUAL", "Annual", 1},
    {"SEMIANNUAL", "Semiannual", 2},
    {"EVERY_FOURTH_MONTH", "EveryFourthMonth", 3},
    {"QUARTERLY", "Quarterly", 4},
    {"BIMONTHLY", "Bimonthly", 6},
    {"MONTHLY", "Monthly", 12},
    {"EVERY_FOURTH_WEEK", "EveryFourthWeek", 13},
    {"BIWEEKLY", "Biweekly", 26},
    {"WEEKLY", "Weekly", 52},
    {"DAILY", "Daily", 365},
}};

inline constexpr std::array<EnumMember, 2> easter_method_members{{
    {"WESTERN", "Western", 0},
    {"ORTHODOX", "Orthodox", 1},
}};

inline constexpr std::array<EnumMember, 4> weekend_shift_members{{
    {"NONE", "None", 0},
    {"FORWARD", "Forward", 1},
    {"SUN_FORWARD", "SunForward", 2},
    {"SAT_BACK_SUN_FORWARD", "SatBackSunForward", 3},
}};

inline constexpr std::array<EnumMember, 3> date_generation_rule_members{{
    {"FORWARD", "Forward", 0},
    {"BACKWARD", "Backward", 1},
    {"ZERO", "Zero", 2},
}};

inline constexpr std::array<EnumMember, 7> weekday_members{{
    {"MON", "Mon", 1},
    {"TUE", "Tue", 2},
    {"WED", "Wed", 3},
    {"THU", "Thu", 4},
    {"FRI", "Fri", 5},
    {"SAT", "Sat", 6},
    {"SUN", "Sun", 7},
}};

inline constexpr std::array<EnumMember, 5> business_day_convention_members{{
    {"UNADJUSTED", "Unadjusted", 0},
    {"FOLLOWING", "Following", 1},
    {"MODIFIED_FOLLOWING", "ModifiedFollowing", 2},
    {"PRECEDING", "Preceding", 3},
    {"MODIFIED_PRECEDING", "ModifiedPreceding", 4},
}};

// The member holding `value`; every value an object or engine holds is a
// member, so the fallback (the first member) is never reached in practice.
constexpr const EnumMember& find_member(std::span<const EnumMember> members, std::uint16_t value) {
    for (const EnumMember& m : members) {
        if (m.value == value) return m;
    }
    return members.front();
}

constexpr const EnumMember& member_of(Frequency f) {
    return find_member(frequency_members, static_cast<std::uint16_t>(f));
}
constexpr const EnumMember& member_of(EasterMethod m) {
    return find_member(easter_method_members, static_cast<std::uint16_t>(m));
}
constexpr const EnumMember& member_of(WeekendShift s) {
    return find_member(weekend_shift_members, static_cast<std::uint16_t>(s));
}
constexpr const EnumMember& member_of(DateGenerationRule r) {
    return find_member(date_generation_rule_members, static_cast<std::uint16_t>(r));
}
constexpr const EnumMember& member_of(BusinessDayConvention c) {
    return find_member(business_day_convention_members, static_cast<std::uint16_t>(c));
}
constexpr const EnumMember& member_of(Weekday w) {
    return find_member(weekday_members, static_cast<std::uint16_t>(w));
}

template <class E>
constexpr std::string_view display_name(E e) { return member_of(e).display; }
template <class E>
constexpr std::string_view attribute_name(E e) { return member_of(e).attribute; }

static_assert(display_name(BusinessDayConvention::ModifiedFollowing) == "ModifiedFollowing");
static_assert(attribute_name(Frequency::EveryFourthWeek) == "EVERY_FOURTH_WEEK");
static_assert(display_name(Weekday::Sun) == "Sun");

}  // namespace quelt

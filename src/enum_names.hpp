// The members of the six closed sets as Python shows them, one table per set:
// each row is the member's enumerator, its class-attribute name
// ("MODIFIED_FOLLOWING"), its display name ("ModifiedFollowing") and the
// other texts that name it ("modfollowing"), in the order the class declares
// its members.  These tables are the only place the members are listed: the
// Python classes, their text forms and pickles, the spellings a parser
// accepts and the list a refusal shows are all read from here.  A table that
// misses a member, holds one twice or misnames one fails the build, saying
// which set, which row and which rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "closed_set_check.hpp"
#include "enums.hpp"

namespace quelt {

// The most aliases one member has room for; raise it when a row needs more.
inline constexpr std::size_t kMaxAliases = 2;

template <class E>
struct EnumMember {
    E value;
    std::string_view attribute;                         // "EVERY_FOURTH_MONTH"
    std::string_view display;                           // "EveryFourthMonth", also its first spelling
    std::array<std::string_view, kMaxAliases> aliases;  // further spellings; empty slots name nothing

    constexpr std::uint16_t stored() const { return static_cast<std::uint16_t>(std::to_underlying(value)); }

    // Calls f on each text that names this member, the display name first,
    // until f returns false; false when it did.
    template <class F>
    constexpr bool each_spelling(F&& f) const {
        if (!f(display)) return false;
        for (std::string_view a : aliases) {
            if (!a.empty() && !f(a)) return false;
        }
        return true;
    }
};

// The table of a closed set: its Python class name and its members.
template <class E>
struct ClosedSet;

template <>
struct ClosedSet<Frequency> {
    static constexpr std::string_view name = "Frequency";
    static constexpr EnumMember<Frequency> members[] = {
        {Frequency::Annual, "ANNUAL", "Annual", {"yearly"}},
        {Frequency::Semiannual, "SEMIANNUAL", "Semiannual", {"halfyearly"}},
        {Frequency::EveryFourthMonth, "EVERY_FOURTH_MONTH", "EveryFourthMonth"},
        {Frequency::Quarterly, "QUARTERLY", "Quarterly"},
        {Frequency::Bimonthly, "BIMONTHLY", "Bimonthly"},
        {Frequency::Monthly, "MONTHLY", "Monthly"},
        {Frequency::EveryFourthWeek, "EVERY_FOURTH_WEEK", "EveryFourthWeek"},
        {Frequency::Biweekly, "BIWEEKLY", "Biweekly", {"fortnightly"}},
        {Frequency::Weekly, "WEEKLY", "Weekly"},
        {Frequency::Daily, "DAILY", "Daily"},
    };
};

template <>
struct ClosedSet<EasterMethod> {
    static constexpr std::string_view name = "EasterMethod";
    static constexpr EnumMember<EasterMethod> members[] = {
        {EasterMethod::Western, "WESTERN", "Western", {"gregorian"}},
        {EasterMethod::Orthodox, "ORTHODOX", "Orthodox", {"julian"}},
    };
};

template <>
struct ClosedSet<WeekendShift> {
    static constexpr std::string_view name = "WeekendShift";
    static constexpr EnumMember<WeekendShift> members[] = {
        {WeekendShift::None, "NONE", "None"},
        {WeekendShift::Forward, "FORWARD", "Forward"},
        {WeekendShift::SunForward, "SUN_FORWARD", "SunForward"},
        {WeekendShift::SatBackSunForward, "SAT_BACK_SUN_FORWARD", "SatBackSunForward"},
    };
};

template <>
struct ClosedSet<DateGenerationRule> {
    static constexpr std::string_view name = "DateGenerationRule";
    static constexpr EnumMember<DateGenerationRule> members[] = {
        {DateGenerationRule::Forward, "FORWARD", "Forward"},
        {DateGenerationRule::Backward, "BACKWARD", "Backward"},
        {DateGenerationRule::Zero, "ZERO", "Zero"},
    };
};

template <>
struct ClosedSet<Weekday> {
    static constexpr std::string_view name = "Weekday";
    static constexpr EnumMember<Weekday> members[] = {
        {Weekday::Mon, "MON", "Mon", {"Monday"}},
        {Weekday::Tue, "TUE", "Tue", {"Tuesday"}},
        {Weekday::Wed, "WED", "Wed", {"Wednesday"}},
        {Weekday::Thu, "THU", "Thu", {"Thursday"}},
        {Weekday::Fri, "FRI", "Fri", {"Friday"}},
        {Weekday::Sat, "SAT", "Sat", {"Saturday"}},
        {Weekday::Sun, "SUN", "Sun", {"Sunday"}},
    };
};

template <>
struct ClosedSet<BusinessDayConvention> {
    static constexpr std::string_view name = "BusinessDayConvention";
    static constexpr EnumMember<BusinessDayConvention> members[] = {
        {BusinessDayConvention::Unadjusted, "UNADJUSTED", "Unadjusted"},
        {BusinessDayConvention::Following, "FOLLOWING", "Following"},
        {BusinessDayConvention::ModifiedFollowing, "MODIFIED_FOLLOWING", "ModifiedFollowing", {"modfollowing"}},
        {BusinessDayConvention::Preceding, "PRECEDING", "Preceding"},
        {BusinessDayConvention::ModifiedPreceding, "MODIFIED_PRECEDING", "ModifiedPreceding", {"modpreceding"}},
    };
};

namespace enum_table_checks {

// The attribute name is the display name in upper case with an underscore
// between its words ("SatBackSunForward", "SAT_BACK_SUN_FORWARD").
constexpr bool attribute_follows_display(std::string_view attribute, std::string_view display) {
    std::size_t j = 0;
    for (std::size_t i = 0; i < display.size(); ++i) {
        const char c = display[i];
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper && i > 0 && (j == attribute.size() || attribute[j++] != '_')) return false;
        if (j == attribute.size() || attribute[j++] != (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c)) {
            return false;
        }
    }
    return j == attribute.size();
}

// The first rule E's table breaks: a row for every member and a member for
// every row (closed_set_check.hpp); each row's display name its member's own
// name, its attribute name following it, its aliases packed at the front of
// their slots.
template <class E>
constexpr TableFault fault() {
    constexpr std::string_view set = ClosedSet<E>::name;
    const std::span<const EnumMember<E>> rows = ClosedSet<E>::members;
    TableFault f = coverage_fault<E>(set, rows);
    for (std::size_t i = 0; i < rows.size() && f.empty(); ++i) {
        const EnumMember<E>& r = rows[i];
        const std::string_view name = member_name(r.value);
        const auto at_row = [&]() -> TableFault& {
            return f << set << ": row " << row_number(i) << " (" << name << "): ";
        };
        bool packed = true;
        for (std::size_t k = 1; k < kMaxAliases; ++k) {
            packed = packed && (!r.aliases[k - 1].empty() || r.aliases[k].empty());
        }
        if (r.display != name) {
            at_row() << "display name \"" << r.display << "\": the display name is the member's name";
        } else if (!attribute_follows_display(r.attribute, r.display)) {
            at_row() << "attribute name \"" << r.attribute
                     << "\": the attribute name is the display name in upper case, words joined by '_'";
        } else if (!packed) {
            at_row() << "an empty alias slot before a filled one: aliases fill their slots from the front";
        }
    }
    return f;
}

}  // namespace enum_table_checks

// The rows of E's table, which holds exactly one row for every member (else
// the build fails saying which rule the table breaks).
template <class E>
inline constexpr std::span<const EnumMember<E>> members_of =
    TableCheck<enum_table_checks::fault<E>()>::holds ? std::span<const EnumMember<E>>(ClosedSet<E>::members)
                                                     : std::span<const EnumMember<E>>();

// The row of `e`.
template <class E>
constexpr const EnumMember<E>& member_of(E e) {
    return row_of(members_of<E>, e);
}

// The members' enumerators, in table order.
template <class E>
inline constexpr auto values_of = [] {
    std::array<E, members_of<E>.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = members_of<E>[i].value;
    return out;
}();

// Every weekday, Monday first.
inline constexpr const auto& kWeekdays = values_of<Weekday>;

template <class E>
constexpr std::string_view display_name(E e) { return member_of(e).display; }
template <class E>
constexpr std::string_view attribute_name(E e) { return member_of(e).attribute; }

static_assert(display_name(BusinessDayConvention::ModifiedFollowing) == "ModifiedFollowing");
static_assert(attribute_name(Frequency::EveryFourthWeek) == "EVERY_FOURTH_WEEK");
static_assert(display_name(Weekday::Sun) == "Sun");

// Every table is checked wherever this header is read, whether or not the file uses it.
static_assert(!members_of<Frequency>.empty() && !members_of<EasterMethod>.empty() &&
              !members_of<WeekendShift>.empty() && !members_of<DateGenerationRule>.empty() &&
              !members_of<Weekday>.empty() && !members_of<BusinessDayConvention>.empty());

}  // namespace quelt

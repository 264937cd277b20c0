// The eight day-count kinds and their one table: each kind's display name
// ("Actual/360"), its constructor name ("act_360", which is also the name its
// repr shows and its pickle carries) and the parameter its constructor takes.
// The names, the Python constructors, the pickle writer and its reader (and
// the reader's refusal of any other name) are all read from here.  A table
// that misses a kind, holds one twice or names two alike fails the build,
// saying which row and which rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "closed_set_check.hpp"
#include "enums.hpp"

namespace quelt {

enum class DayCountKind : std::uint16_t {
    Act360 = 0,
    Act365Fixed = 1,
    ActActIsda = 2,
    ActActIcma = 3,
    Thirty360Bond = 4,
    Thirty360Us = 5,
    Thirty360European = 6,
    Thirty360Isda = 7,
};
template <>
inline constexpr DayCountKind last_member<DayCountKind> = DayCountKind::Thirty360Isda;

// What a kind's constructor takes, and its pickle carries after the name.
enum class DayCountParameter : std::uint8_t {
    None,
    Frequency,    // ACT/ACT ICMA's coupon frequency (and, pickled, its bound schedule if any)
    Termination,  // 30E/360 (ISDA)'s termination date
};

struct DayCountKindRow {
    DayCountKind value;
    std::string_view display;      // "Actual/360"
    std::string_view constructor;  // "act_360": the constructor, the name in its repr and its pickle
    DayCountParameter parameter;
};

inline constexpr DayCountKindRow kDayCountKindRows[] = {
    {DayCountKind::Act360, "Actual/360", "act_360", DayCountParameter::None},
    {DayCountKind::Act365Fixed, "Actual/365 (Fixed)", "act_365_fixed", DayCountParameter::None},
    {DayCountKind::ActActIsda, "Actual/Actual (ISDA)", "act_act_isda", DayCountParameter::None},
    {DayCountKind::ActActIcma, "Actual/Actual (ICMA)", "act_act_icma", DayCountParameter::Frequency},
    {DayCountKind::Thirty360Bond, "30/360 (Bond Basis)", "thirty_360_bond", DayCountParameter::None},
    {DayCountKind::Thirty360Us, "30/360 (US)", "thirty_360_us", DayCountParameter::None},
    {DayCountKind::Thirty360European, "30E/360 (Eurobond Basis)", "thirty_360_european", DayCountParameter::None},
    {DayCountKind::Thirty360Isda, "30E/360 (ISDA)", "thirty_360_isda", DayCountParameter::Termination},
};

namespace day_count_kind_checks {

// A Python name in lower case: letters, digits and '_', a letter first.
constexpr bool lower_identifier(std::string_view s) {
    if (s.empty() || s.front() < 'a' || s.front() > 'z') return false;
    for (char c : s) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
}

// The first rule the table breaks: a row for every kind and a kind for every
// row (closed_set_check.hpp); every constructor name a lower-case Python name;
// no two rows with one display name or one constructor name (a reader could
// not tell them apart).
constexpr TableFault fault() {
    constexpr std::string_view set = "DayCountKind";
    const std::span<const DayCountKindRow> rows = kDayCountKindRows;
    TableFault f = coverage_fault<DayCountKind>(set, rows);
    for (std::size_t i = 0; i < rows.size() && f.empty(); ++i) {
        const auto at_row = [&]() -> TableFault& {
            return f << set << ": row " << row_number(i) << " (" << member_name(rows[i].value) << "): ";
        };
        if (!lower_identifier(rows[i].constructor)) {
            at_row() << "constructor name \"" << rows[i].constructor
                     << "\": a constructor name is a lower-case Python name";
        }
        for (std::size_t j = 0; j < i && f.empty(); ++j) {
            if (rows[j].display == rows[i].display) {
                at_row() << "display name \"" << rows[i].display << "\" is row " << row_number(j)
                         << "'s too: no two kinds share a name";
            } else if (rows[j].constructor == rows[i].constructor) {
                at_row() << "constructor name \"" << rows[i].constructor << "\" is row " << row_number(j)
                         << "'s too: no two kinds share a name";
            }
        }
    }
    return f;
}

}  // namespace day_count_kind_checks

// The table's rows, one for every kind (else the build fails saying which
// rule the table breaks).
inline constexpr std::span<const DayCountKindRow> day_count_kinds =
    TableCheck<day_count_kind_checks::fault()>::holds ? std::span<const DayCountKindRow>(kDayCountKindRows)
                                                      : std::span<const DayCountKindRow>();

constexpr const DayCountKindRow& kind_row(DayCountKind k) { return row_of(day_count_kinds, k); }

// "Actual/360" .. "30E/360 (ISDA)".
constexpr std::string_view display_name(DayCountKind k) { return kind_row(k).display; }

// The Python constructor of each kind, which is also its pickled and printed name.
constexpr std::string_view constructor_name(DayCountKind k) { return kind_row(k).constructor; }

}  // namespace quelt

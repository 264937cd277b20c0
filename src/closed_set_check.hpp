// The compile-time check of a closed set's table: every member of the
// enumeration has exactly one row and every row holds a member, so a lookup
// by member always finds its row.  The members are read from the compiler
// itself, each value up to the set's last_member (enums.hpp) that names an
// enumerator, so a member declared without a row fails the build.
//
// A table's checks give back the first rule it breaks as a TableFault, a text
// naming the set, the row and the rule ("Frequency: no row for member 6
// (Bimonthly): every member needs exactly one row"); TableCheck instantiated
// with it fails with that text as its template argument.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "enums.hpp"

namespace quelt {

namespace closed_set_detail {

// The enumerator's name ("Bimonthly"), or empty when V names none.  The
// compiler's name for this function ends in its template argument:
// "[with auto V = quelt::Frequency::Bimonthly]" for an enumerator,
// "[with auto V = (quelt::Frequency)5]" for any other value.  (Its result is
// no std::string_view, whose alias the name would spell out after it.)  Read
// from the end: each table's check asks it of every value up to its last member.
struct EnumeratorName {
    const char* text;
    std::size_t size;
    constexpr operator std::string_view() const { return {text, size}; }
};
template <auto V>
consteval EnumeratorName enumerator_name() {
    const char* f = __PRETTY_FUNCTION__;
    const std::size_t end = sizeof __PRETTY_FUNCTION__ - 2;  // the closing ']'
    std::size_t i = end;
    while (f[i - 1] != ':' && f[i - 1] != ')' && f[i - 1] != ' ') --i;
    if (f[i - 1] == ')') return {f, 0};
    return {f + i, end - i};
}

enum class Probe : std::uint8_t { First = 1, Second = 3 };
static_assert(std::string_view(enumerator_name<Probe::Second>()) == "Second" &&
                  std::string_view(enumerator_name<Weekday::Sun>()) == "Sun" &&
                  enumerator_name<static_cast<Probe>(2)>().size == 0 && enumerator_name<static_cast<Probe>(0)>().size == 0,
              "the compiler no longer spells enumerators as closed_set_check.hpp reads them");

}  // namespace closed_set_detail

// The name of each value 0 ..= last_member<E>: the enumerator's, or empty
// where the value names none.
template <class E>
inline constexpr auto kMemberNames = []<std::size_t... V>(std::index_sequence<V...>) {
    return std::array<std::string_view, sizeof...(V)>{closed_set_detail::enumerator_name<static_cast<E>(V)>()...};
}(std::make_index_sequence<static_cast<std::size_t>(std::to_underlying(last_member<E>)) + 1>{});

// The first rule a table breaks, as text; empty while it breaks none.  A
// template argument prints as its text.
struct TableFault {
    char text[240]{};

    constexpr bool empty() const { return text[0] == 0; }

    constexpr TableFault& operator<<(std::string_view s) {
        std::size_t n = 0;
        while (text[n] != 0) ++n;
        for (char c : s) {
            if (n + 1 < sizeof text) text[n++] = c;
        }
        return *this;
    }
    constexpr TableFault& operator<<(std::uint64_t v) {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0) *this << std::string_view(&digits[--n], 1);
        return *this;
    }
};

// Instantiated with a table's fault, so that a failure shows it.
template <TableFault Fault>
struct TableCheck {
    static_assert(Fault.empty(), "a closed set's table breaks a rule (the argument above names the set, row and rule)");
    static constexpr bool holds = true;
};

// The row number a fault names, counted from 1 as a reader counts the rows.
constexpr std::uint64_t row_number(std::size_t i) { return i + 1; }

// The enumerator's name of `e`, or empty when it names none up to the last member.
template <class E>
constexpr std::string_view member_name(E e) {
    const auto v = static_cast<std::size_t>(std::to_underlying(e));
    return v < kMemberNames<E>.size() ? kMemberNames<E>[v] : std::string_view();
}

// "member 6 (Bimonthly)".
template <class E>
constexpr TableFault& name_member(TableFault& f, E e) {
    f << "member " << static_cast<std::uint64_t>(std::to_underlying(e));
    if (!member_name(e).empty()) f << " (" << member_name(e) << ")";
    return f;
}

// Every member of E has exactly one row of `rows` (each with a `value`) and
// every row holds a member; else the first fault, in row order.
template <class E, class Row>
constexpr TableFault coverage_fault(std::string_view set, std::span<const Row> rows) {
    constexpr auto& names = kMemberNames<E>;
    TableFault f;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto v = static_cast<std::size_t>(std::to_underlying(rows[i].value));
        if (v >= names.size() || names[v].empty()) {
            f << set << ": row " << row_number(i) << " holds " << static_cast<std::uint64_t>(v)
              << ", which names no member up to the last, ";
            name_member(f, last_member<E>) << ": every row holds a member";
            return f;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (rows[j].value == rows[i].value) {
                f << set << ": rows " << row_number(j) << " and " << row_number(i) << " both hold ";
                name_member(f, rows[i].value) << ": every member needs exactly one row";
                return f;
            }
        }
    }
    for (std::size_t v = 0; v < names.size(); ++v) {
        if (names[v].empty()) continue;
        bool found = false;
        for (const Row& r : rows) found = found || static_cast<std::size_t>(std::to_underlying(r.value)) == v;
        if (!found) {
            f << set << ": no row for ";
            name_member(f, static_cast<E>(v)) << ": every member needs exactly one row";
            return f;
        }
    }
    return f;
}

// The row of `e` in a checked table: one that coverage_fault proved to hold
// a row for every member.  A stored value is always a member, so the search
// always ends in a row; there is no fallback to answer with.  Only a broken
// invariant (a number cast to the set that no member holds) gets past it:
// the debug and sanitizer builds stop there, saying so.
template <class Row, class E>
constexpr const Row& row_of(std::span<const Row> rows, E e) {
    for (const Row& r : rows) {
        if (r.value == e) return r;
    }
    assert(false && "row_of: a value that is no member of its closed set");
    std::unreachable();
}

}  // namespace quelt

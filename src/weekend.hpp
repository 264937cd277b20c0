// A calendar's weekend: a set of weekdays.  Built only from weekdays or from
// an explicit mask, so a Weekday or a bare number never passes for one (a
// Saturday mistaken for the mask 6 would close Tuesdays and Wednesdays).
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "enums.hpp"

namespace quelt {

class Weekend {
public:
    // No weekend days at all.
    constexpr Weekend() = default;
    // Exactly these days; order and repeats do not matter.
    constexpr explicit Weekend(std::initializer_list<Weekday> days) {
        for (const Weekday w : days) bits_ |= bit(w);
    }
    constexpr explicit Weekend(std::span<const Weekday> days) {
        for (const Weekday w : days) bits_ |= bit(w);
    }

    // The mask form, bit (ISO weekday - 1): Saturday and Sunday are 0x60.
    static constexpr Weekend from_bits(std::uint8_t mask) {
        assert(mask < 0x80 && "a weekend mask has seven bits");
        Weekend w;
        w.bits_ = mask;
        return w;
    }
    constexpr std::uint8_t bits() const { return bits_; }

    constexpr bool contains(Weekday w) const { return (bits_ & bit(w)) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr unsigned size() const { return static_cast<unsigned>(std::popcount(bits_)); }

    // The days of either weekend.
    friend constexpr Weekend operator|(Weekend a, Weekend b) {
        return from_bits(static_cast<std::uint8_t>(a.bits_ | b.bits_));
    }
    friend constexpr bool operator==(Weekend, Weekend) = default;

private:
    static constexpr std::uint8_t bit(Weekday w) {
        assert(std::to_underlying(w) >= 1 && std::to_underlying(w) <= 7 && "an ISO weekday is 1..7");
        return static_cast<std::uint8_t>(1u << (std::to_underlying(w) - 1));
    }

    std::uint8_t bits_ = 0;
};

inline constexpr Weekend kSatSun{Weekday::Sat, Weekday::Sun};
static_assert(kSatSun.bits() == 0x60);

}  // namespace quelt

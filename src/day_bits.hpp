// One bit per day of 1901-01-01..2199-12-31, with the word scans that the
// calendar's searches are made of.  Bits at and above kDayCount stay clear.
#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "date.hpp"

namespace quelt {

inline constexpr std::size_t kDayWords = (kDayCount + 63) / 64;  // 1707

class DayBits {
public:
    using Words = std::array<std::uint64_t, kDayWords>;

    // d < kDayCount.
    constexpr void set(std::uint32_t d) {
        assert(d < kDayCount);
        words_[d >> 6] |= std::uint64_t{1} << (d & 63);
    }
    constexpr bool test(std::uint32_t d) const {
        assert(d < kDayCount);
        return (words_[d >> 6] >> (d & 63)) & 1u;
    }

    // The first set day in [from, to), to <= kDayCount; `to` when there is none.
    // Plain integers: the hot searches keep them in registers.
    constexpr std::uint32_t find_first(std::uint32_t from, std::uint32_t to) const {
        assert(to <= kDayCount);
        if (from >= to) return to;
        std::size_t i = from >> 6;
        std::uint64_t w = words_[i] & (~std::uint64_t{0} << (from & 63));
        const std::size_t last = (to - 1) >> 6;
        while (w == 0) {
            if (++i > last) return to;
            w = words_[i];
        }
        const auto d = static_cast<std::uint32_t>(i * 64 + static_cast<std::size_t>(std::countr_zero(w)));
        return d < to ? d : to;
    }

    // The last set day in [from, to), to <= kDayCount; `to` when there is none.
    constexpr std::uint32_t find_last(std::uint32_t from, std::uint32_t to) const {
        assert(to <= kDayCount);
        if (from >= to) return to;
        const std::uint32_t top = to - 1;
        std::size_t i = top >> 6;
        std::uint64_t w = words_[i] & (~std::uint64_t{0} >> (63 - (top & 63)));
        const std::size_t first = from >> 6;
        while (w == 0) {
            if (i == first) return to;
            w = words_[--i];
        }
        const auto d = static_cast<std::uint32_t>(i * 64 + 63 - static_cast<std::size_t>(std::countl_zero(w)));
        return d >= from ? d : to;
    }

    constexpr std::optional<Date> first_in(std::uint32_t from, std::uint32_t to) const {
        const std::uint32_t d = find_first(from, to);
        if (d >= to) return std::nullopt;
        return Date{d};
    }

    constexpr std::optional<Date> last_in(std::uint32_t from, std::uint32_t to) const {
        const std::uint32_t d = find_last(from, to);
        if (d >= to) return std::nullopt;
        return Date{d};
    }

    // The number of set days in [from, to), to <= kDayCount.
    constexpr std::size_t count_in(std::uint32_t from, std::uint32_t to) const {
        std::size_t n = 0;
        for_each_word(from, to, [&](std::size_t, std::uint64_t w) { n += bit_count(w); });
        return n;
    }

    // Calls f(Date) for every set day in [from, to), ascending; to <= kDayCount.
    template <class F>
    constexpr void for_each_in(std::uint32_t from, std::uint32_t to, F&& f) const {
        for_each_word(from, to, [&](std::size_t i, std::uint64_t w) {
            while (w != 0) {
                f(Date{static_cast<std::uint32_t>(i * 64 + static_cast<std::size_t>(std::countr_zero(w)))});
                w &= w - 1;
            }
        });
    }

    constexpr Words& words() { return words_; }
    constexpr const Words& words() const { return words_; }

    friend constexpr bool operator==(const DayBits&, const DayBits&) = default;

private:
    // std::popcount without a POPCNT instruction (the baseline x86-64 target
    // has none) is a library call per word; this is the same count in a few
    // inline multiplies and shifts.
    static constexpr std::size_t bit_count(std::uint64_t w) {
        w = w - ((w >> 1) & 0x5555555555555555u);
        w = (w & 0x3333333333333333u) + ((w >> 2) & 0x3333333333333333u);
        w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fu;
        return static_cast<std::size_t>((w * 0x0101010101010101u) >> 56);
    }

    // f(index, word masked to [from, to)) for every word the range touches.
    template <class F>
    constexpr void for_each_word(std::uint32_t from, std::uint32_t to, F&& f) const {
        assert(to <= kDayCount);
        if (from >= to) return;
        const std::size_t first = from >> 6, last = (to - 1) >> 6;
        const std::uint64_t head = ~std::uint64_t{0} << (from & 63);
        const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((to - 1) & 63));
        if (first == last) {
            f(first, words_[first] & head & tail);
            return;
        }
        // The end words masked once, the inner ones in a plain loop.
        f(first, words_[first] & head);
        for (std::size_t i = first + 1; i < last; ++i) f(i, words_[i]);
        f(last, words_[last] & tail);
    }

    Words words_{};
};

}  // namespace quelt

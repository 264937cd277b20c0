// Exact rationals for year fractions: a signed 64-bit numerator over a
// positive 64-bit unsigned denominator, always reduced, so that equal values
// have equal fields and 0 is 0/1.  Intermediates are 128-bit; a result whose
// reduced form does not fit is kind 11, never a wrapped value.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <numeric>

#include "time_error.hpp"

namespace quelt {

namespace detail {
// Entry r: gcd(r, D).
template <std::uint32_t D>
constexpr std::array<std::uint16_t, D> make_gcd_table() {
    std::array<std::uint16_t, D> t{};
    for (std::uint32_t r = 0; r < D; ++r) t[r] = static_cast<std::uint16_t>(std::gcd(r, D));
    return t;
}
inline constexpr std::array<std::uint16_t, 360> gcd_360 = make_gcd_table<360>();
inline constexpr std::array<std::uint16_t, 365> gcd_365 = make_gcd_table<365>();
}  // namespace detail

class Fraction {
public:
    __extension__ typedef __int128 i128;
    __extension__ typedef unsigned __int128 u128;

    constexpr Fraction() = default;

    constexpr std::int64_t numerator() const { return num_; }
    constexpr std::uint64_t denominator() const { return den_; }

    friend constexpr bool operator==(const Fraction&, const Fraction&) = default;

    // n/d reduced; d must be positive.  Kind 11 when the reduced form does not
    // fit, kind 9 for a zero denominator.
    static constexpr Expected<Fraction> make(i128 n, u128 d) {
        if (d == 0) return fail(TimeError::ZeroDenominator);
        const bool neg = n < 0;
        // |n| as unsigned: correct for the most negative value as well.
        u128 mag = neg ? u128{0} - static_cast<u128>(n) : static_cast<u128>(n);
        if ((mag >> 64) == 0 && (d >> 64) == 0) {
            // The usual case: 64-bit divisions are far cheaper than 128-bit ones.
            const std::uint64_t g = std::gcd(static_cast<std::uint64_t>(mag), static_cast<std::uint64_t>(d));
            mag = static_cast<std::uint64_t>(mag) / g;
            d = static_cast<std::uint64_t>(d) / g;
        } else {
            const u128 g = gcd128(mag, d);
            mag /= g;
            d /= g;
        }
        constexpr u128 kNumMax = static_cast<u128>(std::numeric_limits<std::int64_t>::max());
        if (d > std::numeric_limits<std::uint64_t>::max()) return fail(TimeError::FractionOverflow);
        if (mag > kNumMax + (neg ? 1 : 0)) return fail(TimeError::FractionOverflow);
        Fraction f;
        f.num_ = neg ? static_cast<std::int64_t>(i128{0} - static_cast<i128>(mag)) : static_cast<std::int64_t>(mag);
        f.den_ = static_cast<std::uint64_t>(d);
        return f;
    }

    // n/d reduced, for callers whose operands cannot overflow: |n| and d both
    // below 2^63 and d positive (every plain day-count formula).
    static constexpr Fraction reduced(std::int64_t n, std::uint64_t d) {
        const std::uint64_t mag = n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
        const std::uint64_t g = gcd_with(mag, d);
        Fraction f;
        f.num_ = n / static_cast<std::int64_t>(g);
        f.den_ = d / g;
        return f;
    }

    // Exact sum; kind 11 when the reduced result does not fit.
    static constexpr Expected<Fraction> add(Fraction a, Fraction b) {
        // Working over gcd(b, d) keeps the cross products within 128 bits:
        // a/b + c/d = (a·d' + c·b') / (g·b'·d') with b = g·b', d = g·d'.
        const std::uint64_t g = std::gcd(a.den_, b.den_);
        const std::uint64_t ad = a.den_ / g;  // b'
        const std::uint64_t bd = b.den_ / g;  // d'
        // The reduced denominator is a multiple of b'·d' (both are coprime to
        // the new numerator), so a product past 64 bits cannot fit.
        const u128 cross = u128{ad} * bd;
        if (cross > std::numeric_limits<std::uint64_t>::max()) return fail(TimeError::FractionOverflow);
        // |a·d'| + |c·b'| <= (2^63)(b' + d') <= (2^63)(b'·d' + 1) <= 2^127.
        i128 n1 = i128{a.num_} * static_cast<i128>(bd);
        i128 n2 = i128{b.num_} * static_cast<i128>(ad);
        i128 n;
        if (__builtin_add_overflow(n1, n2, &n)) return fail(TimeError::FractionOverflow);
        return make(n, cross * g);
    }

    // Exact negation; only -2^63 as a numerator has no negation that fits.
    constexpr Expected<Fraction> negated() const {
        if (num_ == std::numeric_limits<std::int64_t>::min()) return fail(TimeError::FractionOverflow);
        Fraction f = *this;
        f.num_ = -num_;
        return f;
    }

    // gcd(mag, d), gcd(0, d) being d.  The day-count bases 360 and 365 take
    // a table: gcd(mag, d) is gcd(mag mod d, d).
    static constexpr std::uint64_t gcd_with(std::uint64_t mag, std::uint64_t d) {
        if (d == 360) return detail::gcd_360[mag % 360];
        if (d == 365) return detail::gcd_365[mag % 365];
        return std::gcd(mag, d);
    }

private:
    static constexpr u128 gcd128(u128 a, u128 b) {
        // Euclid; most operands fit 64 bits, where the hardware divide is far cheaper.
        while (b != 0) {
            if ((a >> 64) == 0 && (b >> 64) == 0) {
                return std::gcd(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
            }
            const u128 r = a % b;
            a = b;
            b = r;
        }
        return a;
    }

    std::int64_t num_ = 0;
    std::uint64_t den_ = 1;
};

}  // namespace quelt

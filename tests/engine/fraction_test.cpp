/*
 * Exercises Fraction, an exact rational with a signed 64-bit numerator and an unsigned 64-bit
 * denominator kept in lowest terms. make accepts 128-bit operands, reduces them first and only
 * then judges whether the result fits, reporting failures through Expected. add and negated report
 * overflow the same way, while reduced returns a Fraction directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "fraction.hpp"

using namespace quelt;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::uint64_t kUMax = std::numeric_limits<std::uint64_t>::max();

// Dereferences the result unchecked, so it is only given operands known to fit.
Fraction F(std::int64_t n, std::uint64_t d) { return *Fraction::make(n, d); }

void expect_fraction(const Expected<Fraction>& f, std::int64_t n, std::uint64_t d) {
    ASSERT_TRUE(f.has_value()) << "kind " << static_cast<int>(f.error());
    EXPECT_EQ(f->numerator(), n);
    EXPECT_EQ(f->denominator(), d);
}

}  // namespace

TEST(Fraction, MakeReducesAndKeepsTheSignOnTheNumerator) {
    expect_fraction(Fraction::make(90, 360), 1, 4);
    expect_fraction(Fraction::make(-90, 360), -1, 4);
    expect_fraction(Fraction::make(0, 365), 0, 1);
    expect_fraction(Fraction::make(kMin, 1), kMin, 1);
    // gcd(2^63, 2) is 2, so kMin over 2 becomes -2^62 over 1.
    expect_fraction(Fraction::make(kMin, 2), kMin / 2, 1);
    expect_fraction(Fraction::make(7, kUMax), 7, kUMax);
    // Wide operands are reduced before the fit is judged.
    const Fraction::i128 big = Fraction::i128{1} << 100;
    // 2^100 over 2^40 reduces to 2^60 over 1, which fits although neither operand does.
    expect_fraction(Fraction::make(big, Fraction::u128{1} << 40), std::int64_t{1} << 60, 1);
    expect_fraction(Fraction::make(-big, Fraction::u128{1} << 101), -1, 2);
    EXPECT_EQ(Fraction{}, F(0, 7));
}

TEST(Fraction, MakeRefusesWhatDoesNotFit) {
    EXPECT_EQ(Fraction::make(Fraction::i128{kMax} + 1, 1).error(), TimeError::FractionOverflow);
    EXPECT_EQ(Fraction::make(Fraction::i128{kMin} - 1, 1).error(), TimeError::FractionOverflow);
    EXPECT_EQ(Fraction::make(1, Fraction::u128{kUMax} + 1).error(), TimeError::FractionOverflow);
    EXPECT_EQ(Fraction::make(1, 0).error(), TimeError::ZeroDenominator);
}

TEST(Fraction, SumsExactly) {
    struct Case {
        Fraction a, b;
        std::int64_t n;
        std::uint64_t d;
    };
    // Worked: 1/kUMax + 2/kUMax = 3/kUMax, and kUMax = 2^64 - 1 is divisible by 3, giving
    // 1/(kUMax/3).
    const Case cases[] = {
        {F(1, 4), F(1, 4), 1, 2},
        {F(68, 181), F(1, 1), 249, 181},
        {F(1, 2), F(-1, 2), 0, 1},
        {F(-1, 3), F(-1, 6), -1, 2},
        // Equal denominators past 2^63: the common factor is taken out first.
        {F(1, kUMax), F(2, kUMax), 1, kUMax / 3},
        {F(kMax, kUMax), F(kMin, kUMax), -1, kUMax},
        // Near the edge but fitting once reduced.
        {F(kMax - 1, 1), F(1, 1), kMax, 1},
        {F(kMin + 1, 1), F(-1, 1), kMin, 1},
    };
    // Both orders are checked, so add must give the same result either way.
    for (const auto& c : cases) {
        expect_fraction(Fraction::add(c.a, c.b), c.n, c.d);
        expect_fraction(Fraction::add(c.b, c.a), c.n, c.d);
    }
}

TEST(Fraction, SumOverflowIsKind11) {
    // 2^63 and 2^63 - 1 are consecutive and so coprime, and their sum needs their product, near
    // 2^126. kUMax and kUMax - 2 are odd and differ by 2, so they are also coprime.
    const std::pair<Fraction, Fraction> cases[] = {
        {F(kMax, 1), F(1, 1)},
        {F(kMin, 1), F(-1, 1)},
        {F(kMin, 1), F(kMin, 1)},
        {F(1, std::uint64_t{1} << 63), F(1, (std::uint64_t{1} << 63) - 1)},  // denominator past 64 bits
        {F(1, kUMax), F(1, kUMax - 2)},
    };
    for (const auto& [a, b] : cases) {
        EXPECT_EQ(Fraction::add(a, b).error(), TimeError::FractionOverflow);
    }
}

TEST(Fraction, Negation) {
    expect_fraction(F(3, 7).negated(), -3, 7);
    expect_fraction(F(kMax, 5).negated(), -kMax, 5);
    expect_fraction(Fraction{}.negated(), 0, 1);
    // Negating kMin would need 2^63, one past kMax.
    EXPECT_EQ(F(kMin, 1).negated().error(), TimeError::FractionOverflow);
}

TEST(Fraction, TabledBasesReduceLikeEuclid) {
    // Every residue of the tabled bases, and values well past them, signed.
    for (const std::uint64_t d : {360u, 365u}) {
        for (std::int64_t n = -2000; n <= 2000; ++n) {
            const Fraction f = Fraction::reduced(n, d);
            // n never goes below -2000 here, so -n cannot overflow before the unsigned gcd.
            const std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
            const std::uint64_t g = std::gcd(mag, d);
            ASSERT_EQ(f.numerator(), n / static_cast<std::int64_t>(g)) << n << "/" << d;
            ASSERT_EQ(f.denominator(), d / g) << n << "/" << d;
        }
        // Worked: 2^62 shares 8 with 360 = 8 · 45, leaving denominator 45. It shares nothing with
        // the odd 365, leaving 365.
        for (const std::int64_t n : {std::int64_t{109207} * 360, std::int64_t{-109207} * 361, std::int64_t{1} << 62}) {
            const std::uint64_t mag = n < 0 ? static_cast<std::uint64_t>(-n) : static_cast<std::uint64_t>(n);
            EXPECT_EQ(Fraction::reduced(n, d).denominator(), d / std::gcd(mag, d));
        }
    }
}

#include <gtest/gtest.h>

#include "siphash.hpp"

using namespace quelt;

// The reference vector of the SipHash paper (2-4, key 00..0f, message 00..0e)
// checks the shared round structure; 1-3 differs only in the round counts.
TEST(SipHash, PaperVector) {
    SipHasher<2, 4> h(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    unsigned char m[15];
    for (int i = 0; i < 15; ++i) m[i] = static_cast<unsigned char>(i);
    h.write(m, 8);
    h.write(m + 8, 7);  // split writes hash like one
    EXPECT_EQ(h.finish(), 0xa129ca6149be45e5ULL);
}

TEST(SipHash, StreamsAreSplitInvariant) {
    SipHasher13 a, b;
    a.write_str("Forward");
    b.write("Forw", 4);
    b.write("ard\xff", 4);
    EXPECT_EQ(a.finish(), b.finish());
    EXPECT_NE(a.finish_py(), -1);
}

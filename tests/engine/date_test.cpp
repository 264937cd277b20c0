#include <gtest/gtest.h>

#include "date.hpp"
#include "easter.hpp"

using namespace quelt;

TEST(Date, SplitsKnownDays) {
    EXPECT_EQ(Date{0}.to_ymd(), (YearMonthDay{1901, 1, 1}));
    EXPECT_EQ(Date{36218}.to_ymd(), (YearMonthDay{2000, 2, 29}));
    EXPECT_EQ(Date{109207}.to_ymd(), (YearMonthDay{2199, 12, 31}));
}

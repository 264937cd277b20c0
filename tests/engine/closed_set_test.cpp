#include <gtest/gtest.h>

#include "enum_names.hpp"

namespace quelt {
namespace {

// A value that is no member of its set reaches no row: where asserts are on
// (the debug and sanitizer builds) that stops the program by name, rather
// than answering with some row.
TEST(ClosedSet, ANonMemberValueStopsTheDebugBuilds) {
#ifdef NDEBUG
    GTEST_SKIP() << "a release build has no asserts";
#else
    const auto stray = static_cast<Frequency>(0x7777);
    EXPECT_DEATH(static_cast<void>(display_name(stray)), "no member of its closed set");
#endif
}

}  // namespace
}  // namespace quelt

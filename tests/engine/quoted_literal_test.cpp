#include <gtest/gtest.h>

#include "quoted_literal.hpp"

using namespace quelt;

TEST(QuotedLiteral, Escapes) {
    struct Case {
        std::string_view in, out;
    };
    // The NUL case is given its length, since a plain literal would end at the NUL.
    const Case cases[] = {
        {"us.NYSE", R"("us.NYSE")"},
        {"", R"("")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"tab\tlf\ncr\r", R"("tab\tlf\ncr\r")"},
        {std::string_view("nul\0!", 5), R"("nul\0!")"},
        {"it's", R"("it's")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"caf\u00e9 \u65e5\u672c \U0001F600", "\"caf\u00e9 \u65e5\u672c \U0001F600\""},
        {"e\u0301", R"("e\u{301}")"},                  // combining acute accent
        {"a\u00a0b\u2028c", R"("a\u{a0}b\u{2028}c")"},  // separators
        {"\u200b\ufeff\u00ad\u0085", R"("\u{200b}\u{feff}\u{ad}\u{85}")"},
        {"\ue000\U0010ffff\ufffe", R"("\u{e000}\u{10ffff}\u{fffe}")"},
        {"\xff\xc3", R"("\xff\xc3")"},                  // not UTF-8
        {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // an encoded surrogate
        {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong
    };
    for (const Case& c : cases) EXPECT_EQ(quoted_literal(c.in), c.out);
}

TEST(QuotedLiteral, PrintableAscii) {
    for (char32_t c = 0; c < 0x80; ++c) EXPECT_EQ(prints_as_itself(c), c >= 0x20 && c <= 0x7e) << unsigned(c);
}

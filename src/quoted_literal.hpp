// How a message names a text the caller gave that matched nothing: in double
// quotes, with backslash escapes, so that invisible or confusable characters
// show.
#pragma once

#include <string>
#include <string_view>

namespace quelt {

// `"` and `\` get a backslash; tab, line feed, carriage return and NUL become
// \t \n \r \0; any other character that is not printable, or that is a
// combining mark, becomes \u{...} with its code point in lower-case hex.
//
// Printable: for ASCII, exactly Python's str.isprintable (0x20..0x7e).  Above
// ASCII a code point counts as printable unless it is one of those a short
// table recognises: the C1 controls, the format characters (soft hyphen,
// bidirectional and zero-width controls, BOM, tags, ...), every space and line
// or paragraph separator but U+0020, private-use code points and
// noncharacters.  Combining marks recognised are those of the generic
// combining blocks (U+0300..036F, U+0483..0489, U+1AB0..1AFF, U+1DC0..1DFF,
// U+20D0..20FF, U+FE20..FE2F) and the variation selectors.  Unassigned code
// points and script-specific marks print as themselves.
//
// The input is expected to be UTF-8; a byte that does not begin a valid
// sequence is written as \x and its two lower-case hex digits.
std::string quoted_literal(std::string_view text);
void append_quoted_literal(std::string& out, std::string_view text);

// Whether the escaping above shows a code point as itself.
bool prints_as_itself(char32_t c);

}  // namespace quelt

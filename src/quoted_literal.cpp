#include "quoted_literal.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace quelt {

namespace {

struct Range {
    char32_t lo, hi;
};

// Sorted, disjoint: the non-ASCII code points escaped by quoted_literal.
constexpr Range kEscaped[] = {
    {0x80, 0xa0},        // C1 controls, no-break space
    {0xad, 0xad},        // soft hyphen
    {0x300, 0x36f},      // combining diacritical marks
    {0x483, 0x489},      // Cyrillic combining marks
    {0x600, 0x605},      // Arabic number signs
    {0x61c, 0x61c},      // Arabic letter mark
    {0x6dd, 0x6dd},      // Arabic end of ayah
    {0x70f, 0x70f},      // Syriac abbreviation mark
    {0x890, 0x891},      // Arabic pound and piastre marks
    {0x8e2, 0x8e2},      // Arabic disputed end of ayah
    {0x1680, 0x1680},    // Ogham space mark
    {0x180e, 0x180e},    // Mongolian vowel separator
    {0x1ab0, 0x1aff},    // combining diacritical marks extended
    {0x1dc0, 0x1dff},    // combining diacritical marks supplement
    {0x2000, 0x200f},    // spaces, zero-width and direction marks
    {0x2028, 0x202f},    // line and paragraph separators, embeddings, narrow no-break space
    {0x205f, 0x2064},    // medium mathematical space, invisible operators
    {0x2066, 0x206f},    // isolates and deprecated format characters
    {0x20d0, 0x20ff},    // combining marks for symbols
    {0x3000, 0x3000},    // ideographic space
    {0xd800, 0xf8ff},    // surrogates, private use
    {0xfdd0, 0xfdef},    // noncharacters
    {0xfe00, 0xfe0f},    // variation selectors
    {0xfe20, 0xfe2f},    // combining half marks
    {0xfeff, 0xfeff},    // byte order mark
    {0xfff9, 0xfffb},    // interlinear annotation
    {0x110bd, 0x110bd},  // Kaithi number sign
    {0x110cd, 0x110cd},  // Kaithi number sign above
    {0x13430, 0x1343f},  // Egyptian hieroglyph format controls
    {0x1bca0, 0x1bca3},  // shorthand format controls
    {0x1d173, 0x1d17a},  // musical symbol format controls
    {0xe0001, 0xe0001},  // language tag
    {0xe0020, 0xe007f},  // tags
    {0xe0100, 0xe01ef},  // variation selectors supplement
    {0xf0000, 0x10ffff}, // supplementary private use
};

static_assert([] {
    for (std::size_t i = 0; i < std::size(kEscaped); ++i) {
        if (kEscaped[i].lo > kEscaped[i].hi) return false;
        if (i > 0 && kEscaped[i - 1].hi >= kEscaped[i].lo) return false;
    }
    return true;
}());

constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, std::uint32_t v) {
    char buf[8];
    int n = 0;
    do {
        buf[n++] = kHex[v & 15];
        v >>= 4;
    } while (v != 0);
    while (n > 0) out.push_back(buf[--n]);
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0.
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xe0) == 0xc0) {
        len = 2, min = 0x80, cp = b0 & 0x1f;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3, min = 0x800, cp = b0 & 0x0f;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4, min = 0x10000, cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return len;
}

}  // namespace

bool prints_as_itself(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7f;
    if ((c & 0xfffe) == 0xfffe) return false;  // the last two code points of every plane
    const auto it = std::upper_bound(std::begin(kEscaped), std::end(kEscaped), c,
                                     [](char32_t v, const Range& r) { return v < r.lo; });
    return it == std::begin(kEscaped) || c > std::prev(it)->hi;
}

void append_quoted_literal(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        const std::size_t len = decode(text, i, cp);
        if (len == 0) {
            out += "\\x";
            const auto b = static_cast<unsigned char>(text[i]);
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
            ++i;
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case 0: out += "\\0"; break;
        default:
            if (prints_as_itself(cp)) {
                out.append(text.substr(i, len));
            } else {
                out += "\\u{";
                append_hex(out, static_cast<std::uint32_t>(cp));
                out.push_back('}');
            }
        }
        i += len;
    }
    out.push_back('"');
}

std::string quoted_literal(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted_literal(out, text);
    return out;
}

}  // namespace quelt

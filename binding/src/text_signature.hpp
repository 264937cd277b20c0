// A docstring's text signature, the "name($self, a, b=..., *, c=...)" line
// the interpreter shows as __text_signature__, read at compile time and held
// to the Signature the frame parses the call with: a parameter renamed,
// added or dropped in one of them and not the other fails the build.
//
// Every method table entry and class docstring takes its docstring through
// checked_doc<Sig, "...">; a method without parameters names its Signature
// no_parameters<Cls, Name> (frame.hpp).  Defaults are no part of a Signature:
// where the code holds one, it checks the docstring's spelling of it beside
// it (advance in calendar_class.cpp).  tests/python/test_text_signatures.py
// holds the other end: each callable accepts exactly what its text signature
// shows, and its messages name it as the docstring does.
#pragma once

#include <cstddef>
#include <string_view>

#include "frame.hpp"

namespace quelt::py {

// The first disagreement between a docstring and a Signature, or agrees.
// Named so that a failed static_assert says which.
enum class TextSignature {
    agrees,
    no_header,              // no "name(...)" line ended by "\n--\n\n"
    unsupported_syntax,     // *args, **kwargs, an empty item or a second "*"
    wrong_name,             // not the Signature's name (a constructor's is its class's)
    positional_only,        // a "/": the frame accepts every positional parameter by keyword
    positional_count,       // not the Signature's npos positional parameters
    keyword_only_count,     // not the Signature's nkwonly keyword-only parameters
    parameter_names,        // a name or the order differs
    required_count,         // not nreq positional parameters without a default, first
    required_keyword_only,  // a keyword-only parameter without a default
};

// Where `needle` first stands in `text` at or after `from`, or npos: find by
// index.  std::string_view::find tests the pointer it finds against null, which
// GCC cannot evaluate at compile time under -fsanitize=address for text held
// in a template argument (every checked docstring is one).
constexpr std::size_t index_of(std::string_view text, std::string_view needle, std::size_t from = 0) {
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && text[i + k] == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

namespace text_signature_detail {

// The items of a parameter list, split at the commas outside brackets and quotes.
struct Items {
    std::string_view list;
    std::size_t at = 0;

    constexpr bool next(std::string_view& item) {
        if (at > list.size()) return false;
        int depth = 0;
        char quote = 0;
        std::size_t i = at;
        for (; i < list.size(); ++i) {
            const char c = list[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '\'' || c == '"') {
                quote = c;
            } else if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        item = trim(list.substr(at, i - at));
        at = i + 1;
        return true;
    }

    static constexpr std::string_view trim(std::string_view s) {
        while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    }
};

}  // namespace text_signature_detail

constexpr TextSignature compare_text_signature(const Signature& sig, std::string_view doc) {
    using text_signature_detail::Items;
    const std::size_t end = index_of(doc, "\n--\n\n");
    const std::size_t open = index_of(doc, "(");
    if (end == std::string_view::npos || open > end || doc[end - 1] != ')' ||
        index_of(doc.substr(0, end), "\n") != std::string_view::npos) {
        return TextSignature::no_header;
    }
    const std::string_view name = doc.substr(0, open);
    const bool constructor = std::string_view(sig.name) == "__new__";
    if (constructor && !sig.cls) return TextSignature::wrong_name;
    if (name != std::string_view(constructor ? sig.cls : sig.name)) return TextSignature::wrong_name;

    Items items{doc.substr(open + 1, end - 1 - (open + 1))};
    if (items.list.empty()) items.at = 1;  // "name()": no items at all
    std::string_view item;
    int npos = 0, nkwonly = 0, nreq = 0;
    bool first = true, keyword_only = false, defaulted = false;
    while (items.next(item)) {
        const bool bound = first && !item.empty() && item.front() == '$';  // $self, $type, $module
        first = false;
        if (bound) continue;
        if (item == "/") return TextSignature::positional_only;
        if (item == "*") {
            if (keyword_only) return TextSignature::unsupported_syntax;
            keyword_only = true;
            continue;
        }
        if (item.empty() || item.front() == '*') return TextSignature::unsupported_syntax;
        const std::size_t eq = index_of(item, "=");
        const std::string_view param = Items::trim(item.substr(0, eq));
        const bool has_default = eq != std::string_view::npos;
        if (keyword_only) {
            if (nkwonly >= sig.nkwonly) return TextSignature::keyword_only_count;
            if (!has_default) return TextSignature::required_keyword_only;
            if (param != std::string_view(sig.params[sig.npos + nkwonly])) return TextSignature::parameter_names;
            ++nkwonly;
        } else {
            if (npos >= sig.npos) return TextSignature::positional_count;
            if (param != std::string_view(sig.params[npos])) return TextSignature::parameter_names;
            if (has_default) defaulted = true;
            else if (defaulted) return TextSignature::required_count;  // a required one after an optional one
            else ++nreq;
            ++npos;
        }
    }
    if (npos != sig.npos) return TextSignature::positional_count;
    if (nkwonly != sig.nkwonly) return TextSignature::keyword_only_count;
    if (nreq != sig.nreq) return TextSignature::required_count;
    return TextSignature::agrees;
}

namespace text_signature_detail {

// The reader on the shapes it must tell apart.
constexpr const char* sample_params[] = {"a", "b", "c"};
constexpr Signature sample{.name = "f", .cls = "C", .params = sample_params, .npos = 2, .nreq = 1, .nkwonly = 1};
static_assert(compare_text_signature(sample, "f($self, a, b=None, *, c=(1, 2))\n--\n\n") == TextSignature::agrees);
static_assert(compare_text_signature(sample, "f(a, b='x, y', *, c=None)\n--\n\nText (with parentheses).") ==
              TextSignature::agrees);
static_assert(compare_text_signature(sample, "f(a, b=None, *, c=None)") == TextSignature::no_header);
static_assert(compare_text_signature(sample, "g(a, b=None, *, c=None)\n--\n\n") == TextSignature::wrong_name);
static_assert(compare_text_signature(sample, "f(a, /, b=None, *, c=None)\n--\n\n") ==
              TextSignature::positional_only);
static_assert(compare_text_signature(sample, "f(a, x=None, *, c=None)\n--\n\n") ==
              TextSignature::parameter_names);
static_assert(compare_text_signature(sample, "f(a, b, *, c=None)\n--\n\n") == TextSignature::required_count);
static_assert(compare_text_signature(sample, "f(a, b=None, c=None)\n--\n\n") == TextSignature::positional_count);
static_assert(compare_text_signature(sample, "f(a, b=None)\n--\n\n") == TextSignature::keyword_only_count);
static_assert(compare_text_signature(sample, "f(a, b=None, *, c)\n--\n\n") ==
              TextSignature::required_keyword_only);
static_assert(compare_text_signature(sample, "f(a, b=None, *args, c=None)\n--\n\n") ==
              TextSignature::unsupported_syntax);
constexpr Signature sample_new{.name = "__new__", .cls = "C", .params = sample_params, .npos = 3, .nreq = 3};
static_assert(compare_text_signature(sample_new, "C(a, b, c)\n--\n\n") == TextSignature::agrees);
static_assert(compare_text_signature(no_parameters<"C", "f">, "f($self)\n--\n\n") == TextSignature::agrees);
static_assert(compare_text_signature(no_parameters<"C", "f">, "f()\n--\n\n") == TextSignature::agrees);

}  // namespace text_signature_detail

// Instantiated with the comparison's outcome, so that a failure names it.
template <TextSignature Found>
struct TextSignatureCheck {
    static_assert(Found == TextSignature::agrees,
                  "the docstring's text signature disagrees with its Signature (the argument above says how)");
    static constexpr bool agrees = true;
};

// The docstring Doc, whose text signature agrees with Sig (else the build fails).
template <const Signature& Sig, Literal Doc>
inline constexpr const char* checked_doc =
    TextSignatureCheck<compare_text_signature(Sig, Doc.text)>::agrees ? Doc.text : nullptr;

}  // namespace quelt::py

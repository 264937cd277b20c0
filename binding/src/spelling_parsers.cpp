// The spelling parsers.  Every call that takes a convention, a frequency or a
// weekday goes through one of these, so the accepting path allocates nothing:
// the text is read code point by code point from the str's own storage and
// normalised into a small stack key, and an interned str once read is found
// again by identity in its table's cache.  Only a refusal builds a message.
// The fast paths read through the same matcher (spelled_convention and
// spelled_frequency), so a spelling they accept is one the parser accepts.
// The spellings and the list a refusal shows are built at compile time from
// the member tables (enum_names.hpp), which the classes are made from too.
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "class_frame.hpp"
#include "convert.hpp"
#include "enum_classes.hpp"
#include "once.hpp"

namespace quelt::py {

namespace {

// Longer than every accepted spelling's key ("satbacksunforward" is 17), so a
// text whose key fills it cannot match anything.
inline constexpr std::size_t kKeyCapacity = 24;

// The key character of a code point: digits and lower-case ASCII letters as
// they are, upper-case letters lowered, everything else 0 (ignored).
constexpr char key_char(std::uint32_t cp) {
    if (cp >= '0' && cp <= '9') return static_cast<char>(cp);
    if (cp >= 'a' && cp <= 'z') return static_cast<char>(cp);
    if (cp >= 'A' && cp <= 'Z') return static_cast<char>(cp - 'A' + 'a');
    return 0;
}

// key_char of every one-byte code point, the only ones that can be kept.
constexpr auto kKeyChars = [] {
    std::array<char, 256> t{};
    for (std::uint32_t cp = 0; cp < 256; ++cp) t[cp] = key_char(cp);
    return t;
}();

// The normalised text, zero-filled past its end: no key character is 0, so
// two keys are equal exactly when their bytes are.
struct Key {
    std::array<char, kKeyCapacity> bytes{};
    std::size_t size = 0;
    bool overflow = false;

    // False once the key is full, when nothing more can be kept.
    constexpr bool push(char c) {
        if (c == 0) return true;
        if (size == kKeyCapacity) {
            overflow = true;
            return false;
        }
        bytes[size++] = c;
        return true;
    }
    constexpr bool operator==(const Key& o) const { return bytes == o.bytes; }
};

// The strs a table has already read, by identity.  A program passes the same
// few interned strs (its literals) again and again; their values are found
// here with a few loads instead of a normalisation.  Only what the table
// itself matched is kept, so a hit answers exactly what the reading would.
// Process-wide and race-free (see once.hpp): a slot is filled once and never
// changed until the interpreter's end empties it.  The writer claims an empty
// slot, writes the value, then publishes the str (holding a reference, so the
// str outlives its slot); a reader that finds the str sees the value.
class SpellingCache : public Cell {
public:
    bool find(PyObject* str, std::uint16_t& out) const {
        for (const Slot& s : slots_) {
            if (s.str.peek() == str) {
                out = s.value;
                return true;
            }
        }
        return false;
    }

    void add(PyObject* str, std::uint16_t value) {
        if (finalised()) return;  // a cache: the reading answers without it
        for (Slot& s : slots_) {
            if (s.claimed.load(std::memory_order_relaxed) || s.claimed.exchange(true, std::memory_order_relaxed)) {
                continue;
            }
            s.value = value;
            s.str.publish(Py_NewRef(str));  // the claimer is the slot's only writer
            return;
        }
    }

    // Every slot unclaimed, its str released or retired (that Published, a
    // cell too, also empties itself: twice is harmless).
    void release() noexcept override {
        for (Slot& s : slots_) {
            s.str.release();
            s.claimed.store(false, std::memory_order_relaxed);
        }
    }
    void reset() noexcept override {
        for (Slot& s : slots_) {
            s.str.reset();
            s.claimed.store(false, std::memory_order_relaxed);
        }
    }

private:
    struct Slot {
        Published<PyObject, drop_reference<PyObject>> str;
        std::atomic<bool> claimed{false};
        std::uint16_t value = 0;
    };
    Slot slots_[4];
};

struct Spelling {
    Key key;
    std::uint16_t value;
};

constexpr Spelling spelling(std::string_view text, std::uint16_t value) {
    Key k;
    for (char c : text) k.push(key_char(static_cast<unsigned char>(c)));
    return {k, value};
}

// Every spelling of a closed set's members, in table order.
template <class E>
constexpr std::size_t spelling_count() {
    std::size_t n = 0;
    for (const EnumMember<E>& m : members_of<E>) {
        m.each_spelling([&](std::string_view) {
            ++n;
            return true;
        });
    }
    return n;
}

// The first spelling of E's table that cannot be told apart: one longer than
// a key holds, one with no key character, or one whose key an earlier
// spelling already has (the first would hide the second).
template <class E>
constexpr TableFault spelling_fault() {
    struct Named {
        std::size_t row;
        std::string_view text;
    };
    std::array<Named, spelling_count<E>()> all{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < members_of<E>.size(); ++i) {
        members_of<E>[i].each_spelling([&](std::string_view text) {
            all[n++] = {i, text};
            return true;
        });
    }
    TableFault f;
    for (std::size_t a = 0; a < all.size(); ++a) {
        const Key key = spelling(all[a].text, 0).key;
        std::size_t clash = 0;
        while (clash < a && !(spelling(all[clash].text, 0).key == key)) ++clash;
        if (!key.overflow && key.size != 0 && clash == a) continue;
        f << ClosedSet<E>::name << ": row " << row_number(all[a].row) << " (" << members_of<E>[all[a].row].display
          << "): spelling \"" << all[a].text << "\"";
        if (key.overflow) {
            f << " is longer than a key holds: raise kKeyCapacity";
        } else if (key.size == 0) {
            f << " has no letter or digit: every spelling needs one";
        } else {
            f << " reads as row " << row_number(all[clash].row) << "'s \"" << all[clash].text
              << "\": no two spellings of a set may share a key";
        }
        return f;
    }
    return f;
}

// The spellings normalised at compile time, once the table's check holds.
template <class E>
constexpr auto kSpellings = [] {
    static_assert(TableCheck<spelling_fault<E>()>::holds);
    std::array<Spelling, spelling_count<E>()> out{};
    std::size_t i = 0;
    for (const EnumMember<E>& m : members_of<E>) {
        m.each_spelling([&](std::string_view text) {
            out[i++] = spelling(text, m.stored());
            return true;
        });
    }
    return out;
}();

// The display names, ", "-joined: what a refusal lists.
template <class E>
constexpr std::size_t canonical_size() {
    std::size_t n = 0;
    for (const EnumMember<E>& m : members_of<E>) n += m.display.size() + 2;
    return n - 2;
}

template <class E>
constexpr auto kCanonical = [] {
    std::array<char, canonical_size<E>()> out{};
    std::size_t i = 0;
    for (const EnumMember<E>& m : members_of<E>) {
        if (i != 0) {
            out[i++] = ',';
            out[i++] = ' ';
        }
        for (char c : m.display) out[i++] = c;
    }
    return out;
}();

struct SpellingTable {
    const char* class_name;
    std::span<const Spelling> spellings;  // tried in order
    std::string_view canonical;           // display names, ", "-joined
    SpellingCache* cache;
};

template <class E>
constexpr SpellingTable table_of(SpellingCache* cache) {
    return {ClosedSet<E>::name.data(), kSpellings<E>, {kCanonical<E>.data(), kCanonical<E>.size()}, cache};
}

SpellingCache easter_method_cache;
SpellingCache weekend_shift_cache;
SpellingCache date_generation_rule_cache;
SpellingCache weekday_cache;
SpellingCache frequency_cache;
SpellingCache business_day_convention_cache;

constexpr SpellingTable easter_method_table = table_of<EasterMethod>(&easter_method_cache);
constexpr SpellingTable weekend_shift_table = table_of<WeekendShift>(&weekend_shift_cache);
constexpr SpellingTable date_generation_rule_table = table_of<DateGenerationRule>(&date_generation_rule_cache);
constexpr SpellingTable weekday_table = table_of<Weekday>(&weekday_cache);
constexpr SpellingTable frequency_table = table_of<Frequency>(&frequency_cache);
constexpr SpellingTable business_day_convention_table =
    table_of<BusinessDayConvention>(&business_day_convention_cache);

Error wrong_type(const SpellingTable& t, PyObject* obj) {
    auto name = type_name_of(obj);
    if (!name) return std::move(name.error());
    std::string msg = "expected a ";
    msg += t.class_name;
    msg += " or a str naming one, got ";
    msg += *name;
    msg += ".";
    return Error::type(std::move(msg));
}

// How a str reads against a table.
enum class Match : unsigned char {
    Found,
    Unknown,      // a text naming no member
    Unencodable,  // a text holding a surrogate: it has no UTF-8 form, so the str is a wrong type
};

// The str's code points normalised into `key`.
template <class Char>
Match normalise(const Char* data, Py_ssize_t n, Key& key) {
    Py_ssize_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t cp = data[i];
        if constexpr (sizeof(Char) > 1) {
            if (cp >= 0xD800 && cp <= 0xDFFF) return Match::Unencodable;
            if (cp >= 256) continue;
        }
        if (!key.push(kKeyChars[cp])) break;
    }
    if constexpr (sizeof(Char) > 1) {
        // A full key names nothing, but a later surrogate still makes it a wrong type.
        for (; i < n; ++i) {
            if (data[i] >= 0xD800 && data[i] <= 0xDFFF) return Match::Unencodable;
        }
    }
    return Match::Unknown;
}

// The value the str names, if any; builds nothing.
Match match_spelling(const SpellingTable& t, PyObject* obj, std::uint16_t& out) {
    if (t.cache->find(obj, out)) [[likely]] return Match::Found;
    Key key;
    const void* data = PyUnicode_DATA(obj);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(obj);
    Match m;
    switch (PyUnicode_KIND(obj)) {
    case PyUnicode_1BYTE_KIND: m = normalise(static_cast<const Py_UCS1*>(data), n, key); break;
    case PyUnicode_2BYTE_KIND: m = normalise(static_cast<const Py_UCS2*>(data), n, key); break;
    default: m = normalise(static_cast<const Py_UCS4*>(data), n, key); break;
    }
    if (m != Match::Unknown || key.overflow) return m;
    for (const Spelling& s : t.spellings) {
        if (s.key == key) {
            out = s.value;
            if (PyUnicode_CheckExact(obj) && PyUnicode_CHECK_INTERNED(obj)) t.cache->add(obj, s.value);
            return Match::Found;
        }
    }
    return Match::Unknown;
}

// The value the str names, or the refusal.
Result<std::uint16_t> match_str(const SpellingTable& t, PyObject* obj) {
    std::uint16_t v = 0;
    const Match m = match_spelling(t, obj, v);
    if (m == Match::Found) [[likely]] return v;
    if (m == Match::Unencodable) return err(wrong_type(t, obj));
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) return fetched();
    std::string msg = "unknown ";
    msg += t.class_name;
    msg += " '";
    msg.append(text, static_cast<std::size_t>(len));
    msg += "'; expected one of ";
    msg += t.canonical;
    return err(Error::quelt(std::move(msg)));
}

template <class T>
Result<T> parse(const SpellingTable& t, ClassDef& def, PyObject* obj) {
    // The class exists once the module is imported; before that nothing can be an instance of it.
    if (PyObject* tp = def.cell.peek(); tp && PyObject_TypeCheck(obj, reinterpret_cast<PyTypeObject*>(tp))) {
        QUELT_TRY(v, self_value<T>(obj));
        return **v;
    }
    if (!PyUnicode_Check(obj)) return err(wrong_type(t, obj));
    QUELT_TRY(v, match_str(t, obj));
    return static_cast<T>(*v);
}

}  // namespace

Result<Frequency> parse_frequency_general(PyObject* obj) {
    return parse<Frequency>(frequency_table, frequency_class, obj);
}
Result<EasterMethod> parse_easter_method(PyObject* obj) {
    return parse<EasterMethod>(easter_method_table, easter_method_class, obj);
}
Result<WeekendShift> parse_weekend_shift(PyObject* obj) {
    return parse<WeekendShift>(weekend_shift_table, weekend_shift_class, obj);
}
Result<DateGenerationRule> parse_date_generation_rule(PyObject* obj) {
    return parse<DateGenerationRule>(date_generation_rule_table, date_generation_rule_class, obj);
}
Result<Weekday> parse_weekday(PyObject* obj) { return parse<Weekday>(weekday_table, weekday_class, obj); }
Result<BusinessDayConvention> parse_business_day_convention_general(PyObject* obj) {
    return parse<BusinessDayConvention>(business_day_convention_table, business_day_convention_class, obj);
}

bool spelled_convention(PyObject* str, BusinessDayConvention& out) {
    std::uint16_t v = 0;
    if (match_spelling(business_day_convention_table, str, v) != Match::Found) return false;
    out = static_cast<BusinessDayConvention>(v);
    return true;
}

bool spelled_frequency(PyObject* str, Frequency& out) {
    std::uint16_t v = 0;
    if (match_spelling(frequency_table, str, v) != Match::Found) return false;
    out = static_cast<Frequency>(v);
    return true;
}

}  // namespace quelt::py

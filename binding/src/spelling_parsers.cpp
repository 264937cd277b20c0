// The spelling parsers.  Every call that takes a convention, a frequency or a
// weekday goes through one of these, so the accepting path allocates nothing:
// the text is read code point by code point from the str's own storage and
// normalised into a small stack key.  Only a refusal builds a message.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "class_frame.hpp"
#include "convert.hpp"
#include "enum_classes.hpp"

namespace quelt::py {

namespace {

// Longer than every accepted spelling's key ("satbacksunforward" is 17), so a
// text whose key fills it cannot match anything.
inline constexpr std::size_t kKeyCapacity = 24;

struct Key {
    std::array<char, kKeyCapacity> bytes{};
    std::size_t size = 0;
    bool overflow = false;

    constexpr void push(std::uint32_t cp) {
        char c;
        if (cp >= '0' && cp <= '9') c = static_cast<char>(cp);
        else if (cp >= 'a' && cp <= 'z') c = static_cast<char>(cp);
        else if (cp >= 'A' && cp <= 'Z') c = static_cast<char>(cp - 'A' + 'a');
        else return;
        if (size == kKeyCapacity) {
            overflow = true;
            return;
        }
        bytes[size++] = c;
    }
    constexpr std::string_view view() const { return {bytes.data(), size}; }
};

struct Spelling {
    Key key;
    std::uint16_t value;
};

consteval Spelling spelling(std::string_view text, std::uint16_t value) {
    Key k;
    for (char c : text) k.push(static_cast<unsigned char>(c));
    if (k.overflow) throw "spelling longer than the key capacity";
    return {k, value};
}

struct SpellingTable {
    const char* class_name;
    std::span<const Spelling> spellings;  // tried in order
    std::string_view canonical;           // display names, ", "-joined
};

constexpr Spelling easter_method_spellings[] = {
    spelling("Western", 0), spelling("gregorian", 0), spelling("Orthodox", 1), spelling("julian", 1),
};
constexpr Spelling weekend_shift_spellings[] = {
    spelling("None", 0), spelling("Forward", 1), spelling("SunForward", 2), spelling("SatBackSunForward", 3),
};
constexpr Spelling date_generation_rule_spellings[] = {
    spelling("Forward", 0), spelling("Backward", 1), spelling("Zero", 2),
};
constexpr Spelling weekday_spellings[] = {
    spelling("Mon", 1), spelling("Monday", 1),    spelling("Tue", 2), spelling("Tuesday", 2),
    spelling("Wed", 3), spelling("Wednesday", 3), spelling("Thu", 4), spelling("Thursday", 4),
    spelling("Fri", 5), spelling("Friday", 5),    spelling("Sat", 6), spelling("Saturday", 6),
    spelling("Sun", 7), spelling("Sunday", 7),
};
constexpr Spelling frequency_spellings[] = {
    spelling("Annual", 1),           spelling("yearly", 1),     spelling("Semiannual", 2),
    spelling("halfyearly", 2),       spelling("EveryFourthMonth", 3), spelling("Quarterly", 4),
    spelling("Bimonthly", 6),        spelling("Monthly", 12),   spelling("EveryFourthWeek", 13),
    spelling("Biweekly", 26),        spelling("fortnightly", 26), spelling("Weekly", 52),
    spelling("Daily", 365),
};
constexpr Spelling business_day_convention_spellings[] = {
    spelling("Unadjusted", 0), spelling("Following", 1),         spelling("ModifiedFollowing", 2),
    spelling("modfollowing", 2), spelling("Preceding", 3),       spelling("ModifiedPreceding", 4),
    spelling("modpreceding", 4),
};

constexpr SpellingTable easter_method_table{"EasterMethod", easter_method_spellings, "Western, Orthodox"};
constexpr SpellingTable weekend_shift_table{"WeekendShift", weekend_shift_spellings,
                                            "None, Forward, SunForward, SatBackSunForward"};
constexpr SpellingTable date_generation_rule_table{"DateGenerationRule", date_generation_rule_spellings,
                                                   "Forward, Backward, Zero"};
constexpr SpellingTable weekday_table{"Weekday", weekday_spellings, "Mon, Tue, Wed, Thu, Fri, Sat, Sun"};
constexpr SpellingTable frequency_table{
    "Frequency", frequency_spellings,
    "Annual, Semiannual, EveryFourthMonth, Quarterly, Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly, Daily"};
constexpr SpellingTable business_day_convention_table{
    "BusinessDayConvention", business_day_convention_spellings,
    "Unadjusted, Following, ModifiedFollowing, Preceding, ModifiedPreceding"};

Error wrong_type(const SpellingTable& t, PyObject* obj) {
    auto name = type_name_of(obj);
    if (!name) return std::move(name.error());
    return Error::type(std::string("expected a ") + t.class_name + " or a str naming one, got " + *name + ".");
}

// Normalises the str's code points into `key`.  False when the text holds a
// surrogate (it has no UTF-8 form, so the str is refused as a wrong type).
template <class Char>
bool normalise(const Char* data, Py_ssize_t n, Key& key) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::uint32_t cp = data[i];
        if constexpr (sizeof(Char) > 1) {
            if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        }
        key.push(cp);
    }
    return true;
}

// The value the str names, or the refusal.
Result<std::uint16_t> match_str(const SpellingTable& t, PyObject* obj) {
    Key key;
    const void* data = PyUnicode_DATA(obj);
    const Py_ssize_t n = PyUnicode_GET_LENGTH(obj);
    bool encodable;
    switch (PyUnicode_KIND(obj)) {
    case PyUnicode_1BYTE_KIND: encodable = normalise(static_cast<const Py_UCS1*>(data), n, key); break;
    case PyUnicode_2BYTE_KIND: encodable = normalise(static_cast<const Py_UCS2*>(data), n, key); break;
    default: encodable = normalise(static_cast<const Py_UCS4*>(data), n, key); break;
    }
    if (!encodable) return err(wrong_type(t, obj));
    if (!key.overflow) {
        const std::string_view k = key.view();
        for (const Spelling& s : t.spellings) {
            if (s.key.view() == k) return s.value;
        }
    }
    Py_ssize_t len = 0;
    const char* text = PyUnicode_AsUTF8AndSize(obj, &len);
    if (!text) return fetched();
    std::string m = "unknown ";
    m += t.class_name;
    m += " '";
    m.append(text, static_cast<std::size_t>(len));
    m += "'; expected one of ";
    m += t.canonical;
    return err(Error::quelt(std::move(m)));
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

Result<Frequency> parse_frequency(PyObject* obj) { return parse<Frequency>(frequency_table, frequency_class, obj); }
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
Result<BusinessDayConvention> parse_business_day_convention_slow(PyObject* obj) {
    return parse<BusinessDayConvention>(business_day_convention_table, business_day_convention_class, obj);
}

}  // namespace quelt::py

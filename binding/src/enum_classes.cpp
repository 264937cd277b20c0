// The six enumeration classes: one pattern, an immutable object holding one
// stored value, with the members as class attributes made with the class.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "class_frame.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "ref.hpp"
#include "siphash.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// What differs between the classes beyond their member tables.  Weekday's
// stored value is a plain ISO number, which is why the traits are keyed by the
// stored type.
template <class T>
struct Enum;

// Frequency is ordered, and enum_richcompare compares its stored value, which per_year also
// returns.
template <>
struct Enum<Frequency> {
    // Allows <, <=, > and >= in enum_richcompare. Unordered classes get NotImplemented for these.
    static constexpr bool ordered = true;
    // The spelling parser that __new__ uses, which also accepts a member of the class.
    static Result<Frequency> parse(PyObject* o) { return parse_frequency(o); }
};
// Unordered, so only == and != are answered.
template <>
struct Enum<EasterMethod> {
    static constexpr bool ordered = false;
    static Result<EasterMethod> parse(PyObject* o) { return parse_easter_method(o); }
};
// Unordered, so only == and != are answered.
template <>
struct Enum<WeekendShift> {
    static constexpr bool ordered = false;
    static Result<WeekendShift> parse(PyObject* o) { return parse_weekend_shift(o); }
};
// Unordered, so only == and != are answered.
template <>
struct Enum<DateGenerationRule> {
    static constexpr bool ordered = false;
    static Result<DateGenerationRule> parse(PyObject* o) { return parse_date_generation_rule(o); }
};
// Ordered by ISO number, so Monday (1) sorts before Sunday (7).
template <>
struct Enum<Weekday> {
    static constexpr bool ordered = true;
    static Result<Weekday> parse(PyObject* o) { return parse_weekday(o); }
};
// Unordered, so only == and != are answered.
template <>
struct Enum<BusinessDayConvention> {
    static constexpr bool ordered = false;
    static Result<BusinessDayConvention> parse(PyObject* o) { return parse_business_day_convention(o); }
};

// The pointer can be used directly as a C string because the name comes from a literal.
template <class T>
constexpr const char* class_name = ClosedSet<T>::name.data();  // a literal's, so NUL-terminated

// The type's tp_name: "quelt." and the class name, NUL-terminated.
template <class T>
constexpr auto kTypeName = [] {
    // Assembled at compile time. For Frequency, 6 + 9 characters plus the NUL gives a 16-byte
    // "quelt.Frequency".
    constexpr std::string_view module = "quelt.", name = ClosedSet<T>::name;
    std::array<char, module.size() + name.size() + 1> out{};
    std::size_t i = 0;
    for (char c : module) out[i++] = c;
    for (char c : name) out[i++] = c;
    return out;
}();

// The member table row for self's stored value, from which str, repr and hash read their text.
template <class T>
Result<const EnumMember<T>*> member(PyObject* self) {
    QUELT_TRY(v, self_value<T>(self));
    return &member_of(**v);
}

// The one parameter of every enum class's __new__.
constexpr const char* spelling_params[] = {"spelling"};
template <class T>
constexpr Signature enum_new_sig{
    .name = "__new__", .cls = class_name<T>, .params = spelling_params, .npos = 1, .nreq = 1};

// Builds the object with the type that was called, not a fixed class. The parse error is labelled
// "spelling".
template <class T>
Result<PyObject*> enum_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Args<enum_new_sig<T>> arg;
    QUELT_CHECK(extract_tuple<enum_new_sig<T>>(args, kwargs, arg));
    QUELT_TRY(v, noted(Enum<T>::parse(arg[0]), "spelling"));
    return new_object_of(type, *v);
}

// str is the member's display text, the same text that __reduce__ pickles.
template <class T>
Result<PyObject*> enum_str(PyObject* self) {
    QUELT_TRY(m, member<T>(self));
    return py_str((*m)->display);
}

// Gives "Class.attribute", which names the class attribute that populate set.
template <class T>
Result<PyObject*> enum_repr(PyObject* self) {
    QUELT_TRY(m, member<T>(self));
    std::string s = class_name<T>;
    s += '.';
    s += (*m)->attribute;
    return py_str(s);
}

// Hashes only the display text, so two objects holding the same member hash alike, in line with ==
// on the stored value.
template <class T>
Result<Py_hash_t> enum_hash(PyObject* self) {
    QUELT_TRY(m, member<T>(self));
    SipHasher13 h;
    h.write_str((*m)->display);
    return static_cast<Py_hash_t>(h.finish_py());
}

// Compares only objects of the exact same type, by their stored values cast to uint16.
template <class T>
Result<PyObject*> enum_richcompare(PyObject* a, PyObject* b, int op) {
    // The slot's first operand is always of this class; the other must be too.
    if (!Py_IS_TYPE(b, Py_TYPE(a))) return not_implemented();
    // For unordered classes, ordering comparisons give NotImplemented, which Python turns into a
    // TypeError when no reflected method answers.
    if (!Enum<T>::ordered && op != Py_EQ && op != Py_NE) return not_implemented();
    QUELT_TRY(x, self_value<T>(a));
    QUELT_TRY(y, self_value<T>(b));
    // Frequency compares by recurrences per year: Annual's 1 is less than Daily's 365. Weekday
    // compares by ISO number.
    const auto l = static_cast<std::uint16_t>(**x), r = static_cast<std::uint16_t>(**y);
    switch (op) {
    case Py_LT: return py_bool(l < r);
    case Py_LE: return py_bool(l <= r);
    case Py_EQ: return py_bool(l == r);
    case Py_NE: return py_bool(l != r);
    case Py_GT: return py_bool(l > r);
    // The only operator left is Py_GE.
    default: return py_bool(l >= r);
    }
}

// Pickles as (type, (display,)). Unpickling calls the class with the display text, which passes
// through enum_new and the parser.
template <class T>
Result<PyObject*> enum_reduce(PyObject* self) {
    QUELT_TRY(m, member<T>(self));
    const std::string_view d = (*m)->display;
    return checked(Py_BuildValue("(O(s#))", reinterpret_cast<PyObject*>(Py_TYPE(self)), d.data(),
                                 static_cast<Py_ssize_t>(d.size())));
}

// Frequency.per_year and Weekday.get/__index__: the stored value as an int.
template <class T>
Result<PyObject*> enum_value(PyObject* self) {
    QUELT_TRY(v, self_value<T>(self));
    return py_int(static_cast<long long>(**v));
}

// The members, as class attributes of the fresh type, and `_spellings`: every
// text the class's parser knows ((spelling, member) pairs, in the order it
// tries them), so that tests read the accepted spellings from the table itself.
template <class T>
int populate(PyTypeObject* type) {
    // Collected as a list and frozen into a tuple at the end.
    const Ref spellings(PyList_New(0));
    if (!spellings.get()) return -1;
    // Returns 0 or -1, as PyList_Append does. A failed py_str raises its error first.
    const auto add_spelling = [&](std::string_view text, PyObject* member) {
        auto s = py_str(text);
        if (!s) {
            std::move(s.error()).raise();
            return -1;
        }
        const Ref str(*s);
        const Ref pair(PyTuple_Pack(2, str.get(), member));
        return pair.get() ? PyList_Append(spellings.get(), pair.get()) : -1;
    };
    for (const EnumMember<T>& m : members_of<T>) {
        // One instance per member. The class attribute and every spelling pair share it.
        auto obj = member_of_class(type, m.value);
        if (!obj) {
            std::move(obj.error()).raise();
            return -1;
        }
        // Releases this function's own reference on scope exit. The attribute and the pairs keep
        // theirs.
        const Ref member(*obj);
        // The name made as a str directly, with no C++ allocation: every failure here is the
        // interpreter's, which the class's maker reports as a failure to fill its dict.
        auto attr = py_str(m.attribute);
        if (!attr) {
            std::move(attr.error()).raise();
            return -1;
        }
        const Ref name(*attr);
        // Stored under the member's attribute name, the same name that enum_repr prints.
        if (PyObject_SetAttr(reinterpret_cast<PyObject*>(type), name.get(), member.get()) < 0) return -1;
        // A false callback result, from a failed append, makes each_spelling's result false, and
        // the function fails with -1.
        if (!m.each_spelling([&](std::string_view text) { return add_spelling(text, member.get()) == 0; })) {
            return -1;
        }
    }
    // A tuple, so `_spellings` cannot be changed through the class.
    const Ref frozen(PyList_AsTuple(spellings.get()));
    if (!frozen.get()) return -1;
    return PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "_spellings", frozen.get());
}

// The members are class attributes: the collector must see them (see kHoldsOwnInstances).
constexpr unsigned int kEnumFlags = kClassFlags | kHoldsOwnInstances;

// The same __reduce__ entry for every class. #T gives both the class name and the method's type
// argument.
#define QUELT_REDUCE_METHOD(T)                                                                   \
    {"__reduce__", as_cfunction(&noargs<#T, "__reduce__", enum_reduce<T>>), kFast, \
     checked_doc<no_parameters<#T, "__reduce__">,                                              \
                 "__reduce__($self)\n--\n\nPickle as the class called with the member's display name.">}

// The slots shared by every class. Each class adds its own methods, its docstring, and for Weekday
// nb_index.
#define QUELT_COMMON_SLOTS(T, methods, doc)                                                     \
    {Py_tp_doc, const_cast<char*>(doc)},                                                        \
    {Py_tp_new, reinterpret_cast<void*>(&constructor<enum_new<T>>)},                              \
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<T>)},                                        \
    {Py_tp_traverse, reinterpret_cast<void*>(&visit_type)},                                       \
    {Py_tp_str, reinterpret_cast<void*>(&unary<enum_str<T>>)},                                    \
    {Py_tp_repr, reinterpret_cast<void*>(&unary<enum_repr<T>>)},                                  \
    {Py_tp_hash, reinterpret_cast<void*>(&hash<enum_hash<T>>)},                                   \
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<enum_richcompare<T>>)},              \
    {Py_tp_methods, methods}

// --- Frequency ---------------------------------------------------------------

PyMethodDef frequency_methods[] = {
    {"per_year", as_cfunction(&noargs<"Frequency", "per_year", enum_value<Frequency>>), kFast,
     checked_doc<no_parameters<"Frequency", "per_year">,
                 "per_year($self)\n--\n\n"
                 "The number of recurrences per year, always positive: 1 for Annual, 365 for Daily.">},
    QUELT_REDUCE_METHOD(Frequency),
    {nullptr, nullptr, 0, nullptr},
};
// checked_doc checks the text signature against enum_new_sig at compile time.
constexpr const char* frequency_doc = checked_doc<enum_new_sig<Frequency>,
    "Frequency(spelling)\n--\n\n"
    "How often a schedule recurs in a year.\n\n"
    "Frequencies order by recurrences per year, so Annual is the smallest. The constructor takes a\n"
    "Frequency or a str naming one ('quarterly', 'semi-annual', 'fortnightly', ...).">;
// Common slots followed by the terminating {0, nullptr}.
PyType_Slot frequency_slots[] = {QUELT_COMMON_SLOTS(Frequency, frequency_methods, frequency_doc), {0, nullptr}};
// Its tp_name is "quelt.Frequency", built by kTypeName.
PyType_Spec frequency_spec = {kTypeName<Frequency>.data(), sizeof(Instance<Frequency>), 0, kEnumFlags,
                              frequency_slots};

// --- EasterMethod ------------------------------------------------------------

PyMethodDef easter_method_methods[] = {QUELT_REDUCE_METHOD(EasterMethod), {nullptr, nullptr, 0, nullptr}};
// Only the docstring differs from the other unordered classes.
constexpr const char* easter_method_doc = checked_doc<enum_new_sig<EasterMethod>,
    "EasterMethod(spelling)\n--\n\n"
    "Which computus dates Easter: Western (Gregorian) or Orthodox (Julian, given as a Gregorian date).">;
// Common slots followed by the terminating {0, nullptr}.
PyType_Slot easter_method_slots[] = {QUELT_COMMON_SLOTS(EasterMethod, easter_method_methods, easter_method_doc),
                                     {0, nullptr}};
// Uses the same kEnumFlags as every enum class.
PyType_Spec easter_method_spec = {kTypeName<EasterMethod>.data(), sizeof(Instance<EasterMethod>), 0, kEnumFlags,
                                  easter_method_slots};

// --- WeekendShift ------------------------------------------------------------

PyMethodDef weekend_shift_methods[] = {QUELT_REDUCE_METHOD(WeekendShift), {nullptr, nullptr, 0, nullptr}};
// Its spellings come from the parser, and `_spellings` lists them.
constexpr const char* weekend_shift_doc = checked_doc<enum_new_sig<WeekendShift>,
    "WeekendShift(spelling)\n--\n\n"
    "Which way a fixed-date holiday moves when it lands on a weekend.\n\n"
    "The members say what the rule does and name no market that follows it. 'fed' and 'sifma'\n"
    "were once spellings of SUN_FORWARD and are no longer accepted; the US federal convention\n"
    "is SAT_BACK_SUN_FORWARD.">;
// Common slots followed by the terminating {0, nullptr}.
PyType_Slot weekend_shift_slots[] = {QUELT_COMMON_SLOTS(WeekendShift, weekend_shift_methods, weekend_shift_doc),
                                     {0, nullptr}};
// Uses the same kEnumFlags as every enum class.
PyType_Spec weekend_shift_spec = {kTypeName<WeekendShift>.data(), sizeof(Instance<WeekendShift>), 0, kEnumFlags,
                                  weekend_shift_slots};

// --- DateGenerationRule ------------------------------------------------------

PyMethodDef date_generation_rule_methods[] = {QUELT_REDUCE_METHOD(DateGenerationRule),
                                              {nullptr, nullptr, 0, nullptr}};
// Checked against enum_new_sig like the other docstrings.
constexpr const char* date_generation_rule_doc = checked_doc<enum_new_sig<DateGenerationRule>,
    "DateGenerationRule(spelling)\n--\n\n"
    "How to walk the schedule grid between effective and termination: forward from the effective\n"
    "date, backward from the termination date, or a single period.">;
// Common slots followed by the terminating {0, nullptr}.
PyType_Slot date_generation_rule_slots[] = {
    QUELT_COMMON_SLOTS(DateGenerationRule, date_generation_rule_methods, date_generation_rule_doc), {0, nullptr}};
// Uses the same kEnumFlags as every enum class.
PyType_Spec date_generation_rule_spec = {kTypeName<DateGenerationRule>.data(), sizeof(Instance<DateGenerationRule>), 0,
                                         kEnumFlags, date_generation_rule_slots};

// --- Weekday -----------------------------------------------------------------

PyMethodDef weekday_methods[] = {
    {"get", as_cfunction(&noargs<"Weekday", "get", enum_value<Weekday>>), kFast,
     checked_doc<no_parameters<"Weekday", "get">,
                 "get($self)\n--\n\nThe ISO number of the day, 1 (Monday) to 7 (Sunday).">},
    QUELT_REDUCE_METHOD(Weekday),
    {nullptr, nullptr, 0, nullptr},
};
// The ordering and int() it describes come from enum_richcompare and the nb_index slot below.
constexpr const char* weekday_doc = checked_doc<enum_new_sig<Weekday>,
    "Weekday(spelling)\n--\n\n"
    "A day of the week, ISO numbered: Monday 1 to Sunday 7.\n\n"
    "Weekdays order Monday first, and int() of one is its ISO number.">;
// Weekday alone adds nb_index, which returns the same value as get().
PyType_Slot weekday_slots[] = {
    QUELT_COMMON_SLOTS(Weekday, weekday_methods, weekday_doc),
    {Py_nb_index, reinterpret_cast<void*>(&unary<enum_value<Weekday>>)},
    {0, nullptr},
};
// Its tp_name is "quelt.Weekday".
PyType_Spec weekday_spec = {kTypeName<Weekday>.data(), sizeof(Instance<Weekday>), 0, kEnumFlags, weekday_slots};

// --- BusinessDayConvention ---------------------------------------------------

PyMethodDef business_day_convention_methods[] = {QUELT_REDUCE_METHOD(BusinessDayConvention),
                                                 {nullptr, nullptr, 0, nullptr}};
// Checked against enum_new_sig like the other docstrings.
constexpr const char* business_day_convention_doc = checked_doc<enum_new_sig<BusinessDayConvention>,
    "BusinessDayConvention(spelling)\n--\n\n"
    "How to roll a date that is not a business day onto one that is.">;
// Common slots followed by the terminating {0, nullptr}.
PyType_Slot business_day_convention_slots[] = {
    QUELT_COMMON_SLOTS(BusinessDayConvention, business_day_convention_methods, business_day_convention_doc),
    {0, nullptr}};
// Uses the same kEnumFlags as every enum class.
PyType_Spec business_day_convention_spec = {kTypeName<BusinessDayConvention>.data(),
                                            sizeof(Instance<BusinessDayConvention>), 0, kEnumFlags,
                                            business_day_convention_slots};

#undef QUELT_COMMON_SLOTS
#undef QUELT_REDUCE_METHOD

}  // namespace

// Each ClassDef passes populate as the hook that fills the new type.
ClassDef frequency_class{class_name<Frequency>, &frequency_spec, &populate<Frequency>};
ClassDef easter_method_class{class_name<EasterMethod>, &easter_method_spec, &populate<EasterMethod>};
ClassDef weekend_shift_class{class_name<WeekendShift>, &weekend_shift_spec, &populate<WeekendShift>};
ClassDef date_generation_rule_class{class_name<DateGenerationRule>, &date_generation_rule_spec,
                                    &populate<DateGenerationRule>};
ClassDef weekday_class{class_name<Weekday>, &weekday_spec, &populate<Weekday>};
ClassDef business_day_convention_class{class_name<BusinessDayConvention>, &business_day_convention_spec,
                                       &populate<BusinessDayConvention>};

// new_object builds the instance. It compares equal to the matching class attribute because both
// hold the same stored value.
Result<PyObject*> weekday_object(Weekday iso) { return new_object(weekday_class, Weekday{iso}); }
// Gives the same kind of instance for a Frequency value.
Result<PyObject*> frequency_object(Frequency f) { return new_object(frequency_class, Frequency{f}); }

}  // namespace quelt::py

// The Rule class: one holiday rule, built by five static methods, compared,
// hashed, printed and pickled by value.
#include "rule_class.hpp"

#include <optional>

#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// Only a day that is out of range gets a message naming the month and day; every other time error
// is mapped generically.
Error rule_error(TimeError e, std::uint8_t month, std::uint8_t day) {
    if (e == TimeError::DayOutOfRange) return Error::quelt(fixed_day_error_message(month, day));
    return time_error_to_py(e);
}

// The month and day default to 0 for the makers other than fixed; those zeros reach a message only
// if such a maker reports DayOutOfRange.
Result<PyObject*> wrap(Expected<Rule>&& r, std::uint8_t month = 0, std::uint8_t day = 0) {
    if (!r) return err(rule_error(r.error(), month, day));
    return rule_object(*r);
}

// `years`: None or a 2-tuple of optional unsigned 16-bit years.
Result<YearBounds> parse_years(PyObject* obj) {
    if (absent(obj)) return YearBounds{};
    QUELT_TRY(t, to_tuple(obj, 2));
    YearBounds b;
    for (Py_ssize_t i = 0; i < 2; ++i) {
        PyObject* item = PyTuple_GET_ITEM(*t, i);
        if (item == Py_None) continue;
        QUELT_TRY(y, to_int<std::uint16_t>(item));
        (i == 0 ? b.from : b.to) = *y;
    }
    return b;
}

Result<YearBounds> years_arg(PyObject* obj) { return noted(parse_years(obj), "years"); }

// The years of a pickled state: both given.
Result<YearBounds> pickled_years(PyObject* state, Py_ssize_t i) {
    YearBounds b;
    for (Py_ssize_t k = 0; k < 2; ++k) {
        PyObject* item = PyTuple_GetItem(state, i + k);
        if (!item) return fetched();
        QUELT_TRY(y, to_int<std::uint16_t>(item));
        (k == 0 ? b.from : b.to) = *y;
    }
    return b;
}

constexpr const char* fixed_params[] = {"month", "day", "shift", "years"};
// month and day may be given by position or keyword; shift and years are keyword-only (nkwonly =
// 2).
constexpr Signature fixed_sig{
    .name = "fixed", .cls = "Rule", .params = fixed_params, .npos = 2, .nreq = 2, .nkwonly = 2};

// A missing shift means WeekendShift::None. The month and day go to wrap so that a bad day, such
// as 2/30, is reported with those numbers.
Result<PyObject*> rule_fixed(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<fixed_sig> a;
    QUELT_CHECK(extract<fixed_sig>(args, nargs, kwnames, a));
    QUELT_TRY(month, noted(to_int<std::uint8_t>(a[0]), "month"));
    QUELT_TRY(day, noted(to_int<std::uint8_t>(a[1]), "day"));
    QUELT_TRY(shift, optional_arg(a[2], "shift", parse_weekend_shift));
    QUELT_TRY(years, years_arg(a[3]));
    return wrap(make_fixed(*month, *day, shift->value_or(WeekendShift::None), *years), *month, *day);
}

constexpr const char* nth_params[] = {"n", "weekday", "month", "years"};
constexpr Signature nth_sig{
    .name = "nth_weekday", .cls = "Rule", .params = nth_params, .npos = 3, .nreq = 3, .nkwonly = 1};

// n, weekday and month are only converted here; their ranges (the docstring gives n from 1 to 5)
// are checked by make_nth_weekday and reported through wrap.
Result<PyObject*> rule_nth_weekday(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<nth_sig> a;
    QUELT_CHECK(extract<nth_sig>(args, nargs, kwnames, a));
    QUELT_TRY(n, noted(to_int<std::uint8_t>(a[0]), "n"));
    QUELT_TRY(wd, noted(parse_weekday(a[1]), "weekday"));
    QUELT_TRY(month, noted(to_int<std::uint8_t>(a[2]), "month"));
    QUELT_TRY(years, years_arg(a[3]));
    return wrap(make_nth_weekday(*n, *wd, *month, *years));
}

constexpr const char* last_params[] = {"weekday", "month", "years"};
constexpr Signature last_sig{
    .name = "last_weekday", .cls = "Rule", .params = last_params, .npos = 2, .nreq = 2, .nkwonly = 1};

Result<PyObject*> rule_last_weekday(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<last_sig> a;
    QUELT_CHECK(extract<last_sig>(args, nargs, kwnames, a));
    QUELT_TRY(wd, noted(parse_weekday(a[0]), "weekday"));
    QUELT_TRY(month, noted(to_int<std::uint8_t>(a[1]), "month"));
    QUELT_TRY(years, years_arg(a[2]));
    return wrap(make_last_weekday(*wd, *month, *years));
}

constexpr const char* easter_params[] = {"days", "method", "years"};
constexpr Signature easter_sig{
    .name = "easter", .cls = "Rule", .params = easter_params, .npos = 1, .nreq = 1, .nkwonly = 2};

// The offset is an int16, so any day count from -32768 to 32767 passes conversion; a missing
// method means Western.
Result<PyObject*> rule_easter(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<easter_sig> a;
    QUELT_CHECK(extract<easter_sig>(args, nargs, kwnames, a));
    QUELT_TRY(days, noted(to_int<std::int16_t>(a[0]), "days"));
    QUELT_TRY(method, optional_arg(a[1], "method", parse_easter_method));
    QUELT_TRY(years, years_arg(a[2]));
    return wrap(make_easter(*days, method->value_or(EasterMethod::Western), *years));
}

// One parameter list shared by one_off and is_holiday, which differ only in name.
constexpr const char* date_params[] = {"date"};
constexpr Signature one_off_sig{.name = "one_off", .cls = "Rule", .params = date_params, .npos = 1, .nreq = 1};
constexpr Signature is_holiday_sig{.name = "is_holiday", .cls = "Rule", .params = date_params, .npos = 1, .nreq = 1};

// make_one_off returns a Rule directly rather than an Expected, so nothing is checked beyond
// converting the date.
Result<PyObject*> rule_one_off(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<one_off_sig> a;
    QUELT_CHECK(extract<one_off_sig>(args, nargs, kwnames, a));
    QUELT_TRY(d, noted(to_day_number(a[0]), "date"));
    return rule_object(make_one_off(*d));
}

// The date argument is converted before self is read, so a bad argument is reported first.
Result<PyObject*> rule_is_holiday(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<is_holiday_sig> a;
    QUELT_CHECK(extract<is_holiday_sig>(args, nargs, kwnames, a));
    QUELT_TRY(d, noted(to_day_number(a[0]), "date"));
    QUELT_TRY(r, self_value<Rule>(self));
    return py_bool((*r)->is_holiday(*d));
}

// A full range adds nothing. Any other range prints both stored ends, so an open end shows as the
// number the full range uses on that side.
void append_years(std::string& s, YearRange y) {
    if (y == YearRange::full()) return;
    s += ", years=(";
    s += std::to_string(y.from.value);
    s += ", ";
    s += std::to_string(y.to.value);
    s += ')';
}

Result<PyObject*> rule_repr(PyObject* self) {
    QUELT_TRY(r, self_value<Rule>(self));
    std::string s;
    append_rule_repr(s, **r);
    return py_str(s);
}

Result<Py_hash_t> rule_hash(PyObject* self) {
    QUELT_TRY(r, self_value<Rule>(self));
    SipHasher13 h;
    hash_rule(h, **r);
    return static_cast<Py_hash_t>(h.finish_py());
}

// The state tuple: the kind's name, then the stored values.
Result<PyObject*> rule_state(const Rule& r) {
    switch (r.kind()) {
    case RuleKind::Fixed: {
        const auto& f = r.fixed();
        const auto name = display_name(f.shift);
        return checked(Py_BuildValue("(sBBs#HH)", "fixed", f.month, f.day, name.data(),
                                     static_cast<Py_ssize_t>(name.size()), f.years.from.value, f.years.to.value));
    }
    case RuleKind::NthWeekday: {
        const auto& n = r.nth_weekday();
        const auto name = display_name(n.weekday);
        return checked(Py_BuildValue("(sBs#BHH)", "nth_weekday", n.n, name.data(),
                                     static_cast<Py_ssize_t>(name.size()), n.month, n.years.from.value,
                                     n.years.to.value));
    }
    case RuleKind::LastWeekday: {
        const auto& l = r.last_weekday();
        const auto name = display_name(l.weekday);
        return checked(Py_BuildValue("(ss#BHH)", "last_weekday", name.data(), static_cast<Py_ssize_t>(name.size()),
                                     l.month, l.years.from.value, l.years.to.value));
    }
    case RuleKind::Easter: {
        const auto& e = r.easter();
        const auto name = display_name(e.method);
        return checked(Py_BuildValue("(shs#HH)", "easter", e.offset, name.data(),
                                     static_cast<Py_ssize_t>(name.size()), e.years.from.value, e.years.to.value));
    }
    case RuleKind::OneOff: {
        QUELT_TRY(d, to_py_date(r.one_off().day));
        // N hands the new date object to the tuple without adding a reference.
        return checked(Py_BuildValue("(sN)", "one_off", *d));
    }
    case RuleKind::Custom: break;
    }
    // A custom rule has no state to pickle, so meeting one in a Rule object is reported as an
    // internal error.
    return err(Error::internal("a Rule object holds a custom rule"));
}

// Pickles as (_rebuild_rule, (state,)): one argument, the state tuple. The Ref releases the
// function if building the state fails; otherwise both references pass to the result through N.
Result<PyObject*> rule_reduce(PyObject* self) {
    QUELT_TRY(r, self_value<Rule>(self));
    QUELT_TRY(f, rebuild_callable(rebuild_rule_def));
    Ref fn(*f);
    QUELT_TRY(state, rule_state(**r));
    return checked(Py_BuildValue("(N(N))", fn.release(), *state));
}

template <class T>
Result<T> item_int(PyObject* state, Py_ssize_t i) {
    // A borrowed item; null means the index is past the tuple's end, with IndexError already set.
    PyObject* o = PyTuple_GetItem(state, i);
    if (!o) return fetched();
    return to_int<T>(o);
}

template <class P>
auto item_parsed(PyObject* state, Py_ssize_t i, P parse) -> decltype(parse(state)) {
    PyObject* o = PyTuple_GetItem(state, i);
    if (!o) return fetched();
    return parse(o);
}

// The kind name at index 0 selects the layout. Each branch reads its items at the positions
// rule_state wrote them and rebuilds through the same makers and wrap as the constructors, so
// invalid pickled values fail as they would on construction.
Result<PyObject*> rebuild_from_state(PyObject* state) {
    PyObject* k = PyTuple_GetItem(state, 0);
    if (!k) return fetched();
    QUELT_TRY(kind, to_str(k));
    if (*kind == "fixed") {
        QUELT_TRY(month, item_int<std::uint8_t>(state, 1));
        QUELT_TRY(day, item_int<std::uint8_t>(state, 2));
        QUELT_TRY(shift, item_parsed(state, 3, parse_weekend_shift));
        QUELT_TRY(years, pickled_years(state, 4));
        return wrap(make_fixed(*month, *day, *shift, *years), *month, *day);
    }
    if (*kind == "easter") {
        QUELT_TRY(offset, item_int<std::int16_t>(state, 1));
        QUELT_TRY(method, item_parsed(state, 2, parse_easter_method));
        QUELT_TRY(years, pickled_years(state, 3));
        return wrap(make_easter(*offset, *method, *years));
    }
    if (*kind == "one_off") {
        QUELT_TRY(day, item_parsed(state, 1, to_day_number));
        return rule_object(make_one_off(*day));
    }
    if (*kind == "nth_weekday") {
        QUELT_TRY(n, item_int<std::uint8_t>(state, 1));
        QUELT_TRY(wd, item_parsed(state, 2, parse_weekday));
        QUELT_TRY(month, item_int<std::uint8_t>(state, 3));
        QUELT_TRY(years, pickled_years(state, 4));
        return wrap(make_nth_weekday(*n, *wd, *month, *years));
    }
    if (*kind == "last_weekday") {
        QUELT_TRY(wd, item_parsed(state, 1, parse_weekday));
        QUELT_TRY(month, item_int<std::uint8_t>(state, 2));
        QUELT_TRY(years, pickled_years(state, 3));
        return wrap(make_last_weekday(*wd, *month, *years));
    }
    // An unknown kind raises a QueltError, not a TypeError.
    return err(Error::quelt("unknown rule kind " + quoted_literal(*kind)));
}


constexpr const char* state_params[] = {"state"};
constexpr Signature rebuild_sig{.name = "_rebuild_rule", .params = state_params, .npos = 1, .nreq = 1};

Result<PyObject*> rebuild_rule(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> a;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, a));
    // PyTuple_Check also accepts tuple subclasses; anything else is a TypeError tagged "state".
    if (!PyTuple_Check(a[0])) return err(not_instance(a[0], "tuple").with_note("state"));
    return rebuild_from_state(a[0]);
}


// Five kStatic builders and two methods that take self. There is no builder for custom rules,
// which rule_state and hash_rule still handle.
PyMethodDef rule_methods[] = {
    {"fixed", as_cfunction(&fastcall<rule_fixed>), kStatic,
     checked_doc<fixed_sig,
                 "fixed(month, day, *, shift=None, years=None)\n--\n\n"
                 "A holiday on the same month and day every year.\n\n"
                 "`shift` (a WeekendShift or its spelling; None means NONE) says how the holiday is observed\n"
                 "when it lands on a weekend; `years` is None or a (from, to) tuple whose ends may be None.">},
    {"nth_weekday", as_cfunction(&fastcall<rule_nth_weekday>), kStatic,
     checked_doc<nth_sig,
                 "nth_weekday(n, weekday, month, *, years=None)\n--\n\n"
                 "A holiday on the n-th given weekday of a month, n from 1 to 5 (a fifth one some years lack).">},
    {"last_weekday", as_cfunction(&fastcall<rule_last_weekday>), kStatic,
     checked_doc<last_sig,
                 "last_weekday(weekday, month, *, years=None)\n--\n\n"
                 "A holiday on the last given weekday of a month.">},
    {"easter", as_cfunction(&fastcall<rule_easter>), kStatic,
     checked_doc<easter_sig,
                 "easter(days, *, method=None, years=None)\n--\n\n"
                 "A holiday `days` days from Easter Sunday (method None means WESTERN).\n\n"
                 "Common offsets: Good Friday -2, Easter Monday 1, Ascension 39, Whit Monday 50,\n"
                 "Corpus Christi 60.">},
    {"one_off", as_cfunction(&fastcall<rule_one_off>), kStatic,
     checked_doc<one_off_sig, "one_off(date)\n--\n\nA holiday on one date and no other.">},
    {"is_holiday", as_cfunction(&fastcall<rule_is_holiday>), kFast,
     checked_doc<is_holiday_sig,
                 "is_holiday($self, date)\n--\n\n"
                 "True if `date` is the rule's natural date in a year of its range; no weekend shift applies.">},
    {"__reduce__", as_cfunction(&noargs<"Rule", "__reduce__", rule_reduce>), kFast,
     checked_doc<no_parameters<"Rule", "__reduce__">, "__reduce__($self)\n--\n\n">},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char rule_doc[] =
    "A holiday rule, matching a holiday's natural date.\n\n"
    "A fixed-date rule matches its date even when that date falls on a weekend: the substitute\n"
    "day its shift grants is decided by the calendar, which alone sees what the other rules have\n"
    "already taken. The engine's custom rules have no counterpart here, since their predicate\n"
    "cannot be a Python callable.";

// Equality is the only comparison, and the hash is taken from the same fields that the state and
// repr use.
PyType_Slot rule_slots[] = {
    {Py_tp_doc, const_cast<char*>(rule_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Rule>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<rule_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<rule_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<Rule>>)},
    {Py_tp_methods, rule_methods},
    {0, nullptr},
};
PyType_Spec rule_spec = {"quelt.Rule", sizeof(Instance<Rule>), 0, kNoConstructorFlags, rule_slots};

}  // namespace

// Registered without a populate hook, so Rule has no class attributes beyond its methods.
ClassDef rule_class{"Rule", &rule_spec};

PyMethodDef rebuild_rule_def = {"_rebuild_rule", as_cfunction(&fastcall<rebuild_rule>), kFast,
                                checked_doc<rebuild_sig,
                                            "_rebuild_rule(state)\n--\n\n"
                                            "Replay a pickled rule from the arguments it was built with.">};

// Unlike as_period, a non-Rule here is an error rather than a null result; the value is returned
// as a copy.
Result<Rule> rule_arg(PyObject* obj) {
    QUELT_TRY(r, downcast<Rule>(rule_class, obj));
    return **r;
}

Result<PyObject*> rule_object(const Rule& rule) { return new_object(rule_class, Rule{rule}); }

// Writes the kind, then that kind's fields, then both year bounds. One-off and custom rules return
// early and hash no years.
void hash_rule(SipHasher13& h, const Rule& r) {
    h.write_u64(static_cast<std::uint64_t>(r.kind()));
    YearRange years = YearRange::full();
    switch (r.kind()) {
    case RuleKind::Fixed: {
        const auto& f = r.fixed();
        h.write_u8(f.month);
        h.write_u8(f.day);
        h.write_str(display_name(f.shift));
        years = f.years;
        break;
    }
    case RuleKind::NthWeekday: {
        const auto& n = r.nth_weekday();
        h.write_u8(n.n);
        h.write_str(display_name(n.weekday));
        h.write_u8(n.month);
        years = n.years;
        break;
    }
    case RuleKind::LastWeekday: {
        const auto& l = r.last_weekday();
        h.write_str(display_name(l.weekday));
        h.write_u8(l.month);
        years = l.years;
        break;
    }
    case RuleKind::Easter: {
        const auto& e = r.easter();
        // The signed offset is written as its 16-bit pattern, e.g. -2 as 65534.
        h.write_le<std::uint16_t>(static_cast<std::uint16_t>(e.offset));
        h.write_str(display_name(e.method));
        years = e.years;
        break;
    }
    case RuleKind::OneOff:
        h.write_le<std::uint32_t>(r.one_off().day.value);
        return;
    case RuleKind::Custom:
        return;
    }
    h.write_le<std::uint16_t>(years.from.value);
    h.write_le<std::uint16_t>(years.to.value);
}

void append_rule_repr(std::string& s, const Rule& r) {
    switch (r.kind()) {
    case RuleKind::Fixed: {
        const auto& f = r.fixed();
        // std::to_string promotes the uint8_t fields to int, so the month prints as a number, not
        // a character.
        s += "Rule.fixed(" + std::to_string(f.month) + ", " + std::to_string(f.day) + ", shift=WeekendShift.";
        s += attribute_name(f.shift);
        append_years(s, f.years);
        break;
    }
    case RuleKind::NthWeekday: {
        const auto& n = r.nth_weekday();
        s += "Rule.nth_weekday(" + std::to_string(n.n) + ", Weekday.";
        s += attribute_name(n.weekday);
        s += ", " + std::to_string(n.month);
        append_years(s, n.years);
        break;
    }
    case RuleKind::LastWeekday: {
        const auto& l = r.last_weekday();
        s += "Rule.last_weekday(Weekday.";
        s += attribute_name(l.weekday);
        s += ", " + std::to_string(l.month);
        append_years(s, l.years);
        break;
    }
    case RuleKind::Easter: {
        const auto& e = r.easter();
        s += "Rule.easter(" + std::to_string(e.offset) + ", method=EasterMethod.";
        s += attribute_name(e.method);
        append_years(s, e.years);
        break;
    }
    // Prints as Rule.one_off(datetime.date(y, m, d)), taking the year, month and day from the
    // stored day number.
    case RuleKind::OneOff: {
        const auto ymd = r.one_off().day.to_ymd();
        s += "Rule.one_off(datetime.date(" + std::to_string(ymd.year) + ", " + std::to_string(ymd.month) + ", " +
             std::to_string(ymd.day) + ")";
        break;
    }
    case RuleKind::Custom:
        // The shared ')' below closes this as "Rule.custom()".
        s += "Rule.custom(";
        break;
    }
    // Closes the call opened by whichever case ran.
    s += ')';
}

}  // namespace quelt::py

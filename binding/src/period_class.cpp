// The Period class: a signed duration tagged by its unit, with the date
// arithmetic and pickling Python code sees, and _rebuild_period.
#include "period_class.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "date.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "siphash.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// nullptr when obj is no Period.
Result<const Period*> as_period(PyObject* obj) { return try_downcast<Period>(period_class, obj); }

// --- static methods ------------------------------------------------------------

constexpr const char* n_params[] = {"n"};
// One signature per factory name: a single required parameter `n` that may be given by position or
// keyword, with the method and class names used in argument errors.
template <const char* Name>
constexpr Signature make_sig{.name = Name, .cls = "Period", .params = n_params, .npos = 1, .nreq = 1};

// Shared body of days, weeks, months and years: the unit comes from the template, so
// Period.months(3) becomes Period{Months, 3} with no further checks on the sign or size of `n`.
template <PeriodUnit U, const char* Name>
Result<PyObject*> make(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<make_sig<Name>> arg;
    QUELT_CHECK(extract<make_sig<Name>>(args, nargs, kwnames, arg));
    // The conversion rejects anything that is not an int or does not fit in 32 signed bits; the
    // error is tagged with "n".
    QUELT_TRY(n, noted(to_int<std::int32_t>(arg[0]), "n"));
    return period_object(Period{U, *n});
}

// Named arrays rather than string literals, because a literal cannot be a template argument; each
// array gives make and make_sig their own instantiation.
constexpr char days_name[] = "days";
constexpr char weeks_name[] = "weeks";
constexpr char months_name[] = "months";
constexpr char years_name[] = "years";

constexpr const char* frequency_params[] = {"frequency"};
constexpr Signature from_frequency_sig{
    .name = "from_frequency", .cls = "Period", .params = frequency_params, .npos = 1, .nreq = 1};

// Turns a frequency into its canonical period without normalizing it: per the docstring, Annual
// gives months(12), not years(1).
Result<PyObject*> from_frequency(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<from_frequency_sig> arg;
    QUELT_CHECK(extract<from_frequency_sig>(args, nargs, kwnames, arg));
    // parse_frequency takes what the docstring names, a Frequency or a str naming one; a failure
    // is tagged "frequency".
    QUELT_TRY(f, noted(parse_frequency(arg[0]), "frequency"));
    return period_object(Period::from_frequency(*f));
}

// --- methods and getters ---------------------------------------------------------

Result<PyObject*> length(PyObject* self) {
    // self_value fails with an error when self is not a Period, so each getter below returns
    // either a value or an error.
    QUELT_TRY(p, self_value<Period>(self));
    return py_int((*p)->length);
}

// Exposed as the read-only `unit` attribute through getset, not as a method, while `length` is a
// method.
Result<PyObject*> unit(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    return py_str(unit_name((*p)->unit));
}

Result<PyObject*> is_zero(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    return py_bool((*p)->is_zero());
}

Result<PyObject*> normalized(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    return period_object((*p)->normalized());
}

Result<PyObject*> frequency(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    // lift turns the engine's refusal (no frequency recurs every such period) into a raised error.
    QUELT_TRY(f, lift((*p)->frequency()));
    return frequency_object(*f);
}

// Pickles as (_rebuild_period, (unit name, length)), e.g. Period.weeks(-2) as
// _rebuild_period("weeks", -2).
Result<PyObject*> period_reduce(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    QUELT_TRY(f, rebuild_callable(rebuild_period_def));
    Ref fn(*f);
    // The N format takes the reference that fn.release() hands on without adding one of its own.
    return checked(Py_BuildValue("(N(si))", fn.release(), unit_name((*p)->unit), static_cast<int>((*p)->length)));
}

// --- type slots --------------------------------------------------------------------

Result<PyObject*> period_str(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    return py_str((*p)->to_string());
}

// Builds text that reads like the call that made the value, e.g. months(3) prints as
// "Period.months(3)".
Result<PyObject*> period_repr(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    std::string s = "Period.";
    s += unit_name((*p)->unit);
    s += '(';
    s += std::to_string((*p)->length);
    s += ')';
    return py_str(s);
}

// Unit and length both feed the hash, so days(7) and weeks(1) hash different inputs, matching the
// class doc's rule that they are distinct values.
Result<Py_hash_t> period_hash(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    SipHasher13 h;
    // The unit is widened to 64 bits and the length written as four little-endian bytes, so the
    // result does not depend on the host's byte order.
    h.write_u64(static_cast<std::uint64_t>((*p)->unit));
    h.write_le<std::int32_t>((*p)->length);
    return static_cast<Py_hash_t>(h.finish_py());
}

Result<PyObject*> negative(PyObject* self) {
    QUELT_TRY(p, self_value<Period>(self));
    // Negating INT32_MIN would overflow 32 bits (2147483648 has no int32 form), so it raises the
    // out-of-range error.
    if ((*p)->length == std::numeric_limits<std::int32_t>::min()) return err(out_of_range_error());
    return period_object(Period{(*p)->unit, -(*p)->length});
}

// The other operand as a factor, or nothing when it is none (its error dropped).
Result<std::optional<std::int32_t>> factor(PyObject* obj) {
    auto n = to_int<std::int32_t>(obj);
    if (n) return std::optional<std::int32_t>{*n};
    // The conversion error is dropped so that multiply can try the other operand or return
    // NotImplemented; only a failure while dropping it propagates.
    QUELT_CHECK(discard(std::move(n.error())));
    return std::optional<std::int32_t>{};
}

Result<PyObject*> scaled(const Period& p, std::int32_t n) {
    // An int32 times an int32 always fits in 64 bits, so the range test is exact; e.g.
    // months(65536) * 65536 = 2^32 is out of range.
    const std::int64_t product = std::int64_t{p.length} * n;
    if (product < std::numeric_limits<std::int32_t>::min() || product > std::numeric_limits<std::int32_t>::max()) {
        return err(out_of_range_error());
    }
    return period_object(Period{p.unit, static_cast<std::int32_t>(product)});
}

// One slot for Period * int and int * Period.
Result<PyObject*> multiply(PyObject* a, PyObject* b) {
    // Period * Period reaches NotImplemented: each side is a Period but neither converts to an int
    // factor, so both branches fall through.
    QUELT_TRY(pa, as_period(a));
    if (*pa) {
        QUELT_TRY(n, factor(b));
        if (*n) return scaled(**pa, **n);
    }
    QUELT_TRY(pb, as_period(b));
    if (*pb) {
        // The int-on-the-left case: 3 * months(2) finds no Period in a, then gives months(6) here.
        QUELT_TRY(n, factor(a));
        if (*n) return scaled(**pb, **n);
    }
    return not_implemented();
}

// date + Period and date - Period; every other pairing is NotImplemented.
template <bool Subtract>
Result<PyObject*> shift_date(PyObject* a, PyObject* b) {
    // Only the right operand may be the Period, so Period + date, Period - date and Period +
    // Period all return NotImplemented here.
    QUELT_TRY(p, as_period(b));
    if (!*p) return not_implemented();
    QUELT_TRY(d, optional_date(a));
    if (!*d) return not_implemented();
    // Subtract is fixed per instantiation, so nb_add and nb_subtract each get one body; a shift
    // the engine refuses is raised through lift.
    QUELT_TRY(moved, lift(Subtract ? (*d)->sub_period(**p) : (*d)->add_period(**p)));
    return to_py_date(*moved);
}

// --- ZERO --------------------------------------------------------------------------

int populate(PyTypeObject* type) {
    // ZERO is days(0), the form that normalized() gives for any zero period.
    auto zero = member_of_class(type, Period::days(0));
    if (!zero) {
        // populate follows the C-API convention: a Python error is set and -1 returned.
        std::move(zero.error()).raise();
        return -1;
    }
    // Ref owns the new object; setting the attribute adds a reference of its own, so ours is
    // dropped on return whether or not the set succeeds.
    const Ref value(*zero);
    return PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), "ZERO", value.get());
}


// The five kStatic entries are called on the class itself; the rest take self. The all-null entry
// ends the table, as CPython requires.
PyMethodDef methods[] = {
    {"days", as_cfunction(&fastcall<make<PeriodUnit::Days, days_name>>), kStatic,
     checked_doc<make_sig<days_name>, "days(n)\n--\n\nA period of `n` calendar days.">},
    {"weeks", as_cfunction(&fastcall<make<PeriodUnit::Weeks, weeks_name>>), kStatic,
     checked_doc<make_sig<weeks_name>,
                 "weeks(n)\n--\n\nA period of `n` weeks of seven calendar days each; no calendar is involved.">},
    {"months", as_cfunction(&fastcall<make<PeriodUnit::Months, months_name>>), kStatic,
     checked_doc<make_sig<months_name>, "months(n)\n--\n\nA period of `n` calendar months, whose lengths vary.">},
    {"years", as_cfunction(&fastcall<make<PeriodUnit::Years, years_name>>), kStatic,
     checked_doc<make_sig<years_name>, "years(n)\n--\n\nA period of `n` calendar years, whose lengths vary.">},
    {"from_frequency", as_cfunction(&fastcall<from_frequency>), kStatic,
     checked_doc<from_frequency_sig,
                 "from_frequency(frequency)\n--\n\n"
                 "The canonical period of a Frequency (or a str naming one): Annual gives 12 months, which\n"
                 "normalized() turns into one year.">},
    {"length", as_cfunction(&noargs<"Period", "length", length>), kFast,
     checked_doc<no_parameters<"Period", "length">, "length($self)\n--\n\nThe signed length, in units.">},
    {"is_zero", as_cfunction(&noargs<"Period", "is_zero", is_zero>), kFast,
     checked_doc<no_parameters<"Period", "is_zero">,
                 "is_zero($self)\n--\n\nTrue when the length is 0, whatever the unit.">},
    {"normalized", as_cfunction(&noargs<"Period", "normalized", normalized>), kFast,
     checked_doc<no_parameters<"Period", "normalized">,
                 "normalized($self)\n--\n\n"
                 "The same duration in its simplest unit: any zero becomes days(0), days in whole weeks\n"
                 "become weeks, months in whole years become years; weeks stay weeks.">},
    {"frequency", as_cfunction(&noargs<"Period", "frequency", frequency>), kFast,
     checked_doc<no_parameters<"Period", "frequency">,
                 "frequency($self)\n--\n\n"
                 "The Frequency that recurs every this period; QueltError when there is none (5 months,\n"
                 "2 days, any zero or negative period).">},
    {"__reduce__", as_cfunction(&noargs<"Period", "__reduce__", period_reduce>), kFast,
     checked_doc<no_parameters<"Period", "__reduce__">,
                 "__reduce__($self)\n--\n\nPickle as _rebuild_period(unit name, length).">},
    {nullptr, nullptr, 0, nullptr},
};

// A null setter makes `unit` read-only.
PyGetSetDef getset[] = {
    {"unit", &getter<unit>, nullptr, "The unit's name: 'days', 'weeks', 'months' or 'years'.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Becomes the type's __doc__ through the Py_tp_doc slot.
constexpr const char doc[] =
    "A signed duration tagged by its calendar unit: days, weeks, months or years.\n\n"
    "The unit is part of the value: three months are not ninety days, and weeks(1) is not\n"
    "days(7). Made by Period.days/weeks/months/years, Period.from_frequency or Period.ZERO;\n"
    "a datetime.date plus or minus a Period is a datetime.date, and a Period times an int\n"
    "is a Period.\n\n"
    "Months and years clamp the day to the target month's length rather than spill into\n"
    "the next month, so a month step always lands in the target month:\n"
    "date(2024, 1, 31) + Period.months(1) is date(2024, 2, 29). Steps therefore do not\n"
    "undo each other: date(2024, 3, 31) - Period.months(1) + Period.months(1) is\n"
    "date(2024, 3, 29). Adding a Period never snaps to month ends; Calendar.advance and\n"
    "schedules do, with end_of_month.";

// Addition and subtraction both route through shift_date, so the only arithmetic a Period takes
// part in is shifting a date, negation and scaling by an int.
PyType_Slot slots[] = {
    {Py_tp_doc, const_cast<char*>(doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Period>)},
    {Py_tp_traverse, reinterpret_cast<void*>(&visit_type)},
    {Py_tp_str, reinterpret_cast<void*>(&unary<period_str>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<period_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<period_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<Period>>)},
    {Py_nb_negative, reinterpret_cast<void*>(&unary<negative>)},
    {Py_nb_multiply, reinterpret_cast<void*>(&binary<multiply>)},
    {Py_nb_add, reinterpret_cast<void*>(&binary<shift_date<false>>)},
    {Py_nb_subtract, reinterpret_cast<void*>(&binary<shift_date<true>>)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getset},
    {0, nullptr},
};

// Instances are sized to hold one Period value; "quelt.Period" is the qualified name Python shows.
PyType_Spec spec = {"quelt.Period", sizeof(Instance<Period>), 0, kNoConstructorFlags | kHoldsOwnInstances, slots};

constexpr const char* rebuild_params[] = {"unit", "length"};
// A module-level function, so unlike the methods it has no class name.
constexpr Signature rebuild_sig{.name = "_rebuild_period", .params = rebuild_params, .npos = 2, .nreq = 2};

// Both arguments are converted before the unit name is checked, so ("fortnights", 1) fails with
// "unknown period unit", while ("days", "x") fails on "length". Any int32 length is accepted,
// including negatives, matching what __reduce__ writes.
Result<PyObject*> rebuild_period(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> arg;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, arg));
    QUELT_TRY(text, noted(to_str(arg[0]), "unit"));
    QUELT_TRY(n, noted(to_int<std::int32_t>(arg[1]), "length"));
    QUELT_TRY(u, parse_period_unit(*text));
    return period_object(Period{*u, *n});
}

}  // namespace

// The populate hook adds ZERO once the type exists.
ClassDef period_class{"Period", &spec, &populate};

// Exported so that period_reduce can fetch it through rebuild_callable and the module can register
// it under this name.
PyMethodDef rebuild_period_def = {
    "_rebuild_period",
    as_cfunction(&fastcall<rebuild_period>),
    kFast,
    checked_doc<rebuild_sig, "_rebuild_period(unit, length)\n--\n\nReplay a pickled period.">,
};

// Wraps a copy of the value in a new Period instance.
Result<PyObject*> period_object(Period p) { return new_object(period_class, Period{p}); }

// Exact, case-sensitive matching on the four names the unit getter documents; "Days" is rejected.
Result<PeriodUnit> parse_period_unit(std::string_view text) {
    if (text == "days") return PeriodUnit::Days;
    if (text == "weeks") return PeriodUnit::Weeks;
    if (text == "months") return PeriodUnit::Months;
    if (text == "years") return PeriodUnit::Years;
    return err(Error::type("unknown period unit " + quoted_literal(text)));
}

// A Period object is checked first and returned unchanged; anything else is tried as a frequency,
// and that failure is replaced by one generic TypeError.
Result<Period> period_like(PyObject* obj) {
    QUELT_TRY(p, as_period(obj));
    if (*p) return **p;
    auto f = parse_frequency(obj);
    if (f) return Period::from_frequency(*f);
    QUELT_CHECK(discard(std::move(f.error())));
    return err(Error::type("expected a Period, a Frequency, or a str naming a frequency."));
}

}  // namespace quelt::py

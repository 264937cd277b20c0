// DayCount: the eight day-count conventions, ACT/ACT ICMA optionally bound to
// its own copy of a schedule, and _rebuild_daycount, its pickle target.
#include <memory>
#include <string>
#include <string_view>

#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "daycount.hpp"
#include "enum_classes.hpp"
#include "enum_names.hpp"
#include "fraction_out.hpp"
#include "frame.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "schedule_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// The convention and, for a bound ACT/ACT ICMA, the schedule it accrues over.
struct DayCountValue {
    DayCount dc;
    std::unique_ptr<const SchedulePayload> bound;

    const Schedule* bound_schedule() const { return bound ? &bound->value : nullptr; }
};

Result<PyObject*> daycount_object(DayCountValue&& v) { return new_object(daycount_class, std::move(v)); }

// kind 3 binds after IcmaGrid's check (10: fewer than two dates; 12: the
// tenor disagrees with the frequency); every other kind refuses.
Result<DayCountValue> bind_day_count(const DayCount& dc, SchedulePayload&& schedule) {
    if (dc.kind != DayCountKind::ActActIcma) {
        return err(Error::quelt(std::string(dc.name()) + " takes no schedule; only ACT/ACT ICMA binds to one"));
    }
    if (auto grid = IcmaGrid::make(dc.frequency, schedule.value); !grid) return err(time_error_to_py(grid.error()));
    return DayCountValue{dc, std::make_unique<const SchedulePayload>(std::move(schedule))};
}

// --- constructors ---------------------------------------------------------------

template <DayCount (*Make)()>
Result<PyObject*> simple_constructor(PyObject*) {
    return daycount_object(DayCountValue{Make(), nullptr});
}

constexpr const char* act_act_icma_params[] = {"frequency"};
constexpr Signature act_act_icma_sig{
    .name = "act_act_icma", .cls = "DayCount", .params = act_act_icma_params, .npos = 1, .nreq = 1};

Result<PyObject*> act_act_icma(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<act_act_icma_sig> a;
    QUELT_CHECK(extract<act_act_icma_sig>(args, nargs, kwnames, a));
    QUELT_TRY(f, noted(parse_frequency(a[0]), "frequency"));
    return daycount_object(DayCountValue{DayCount::act_act_icma(*f), nullptr});
}

constexpr const char* thirty_360_isda_params[] = {"termination"};
constexpr Signature thirty_360_isda_sig{
    .name = "thirty_360_isda", .cls = "DayCount", .params = thirty_360_isda_params, .npos = 1, .nreq = 1};

Result<PyObject*> thirty_360_isda(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<thirty_360_isda_sig> a;
    QUELT_CHECK(extract<thirty_360_isda_sig>(args, nargs, kwnames, a));
    QUELT_TRY(d, noted(to_day_number(a[0]), "termination"));
    return daycount_object(DayCountValue{DayCount::thirty_360_isda(*d), nullptr});
}

// --- the conventions at work ----------------------------------------------------------

Result<PyObject*> daycount_name(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return py_str((*v)->dc.name());
}

constexpr const char* start_end[] = {"start", "end"};

struct Span {
    Date start, end;
};

template <const Signature& Sig>
Result<Span> two_dates(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<Sig> a;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, a));
    QUELT_TRY(s, noted(to_day_number(a[0]), "start"));
    QUELT_TRY(e, noted(to_day_number(a[1]), "end"));
    return Span{*s, *e};
}

constexpr Signature day_count_sig{.name = "day_count", .cls = "DayCount", .params = start_end, .npos = 2, .nreq = 2};
constexpr Signature year_fraction_sig{
    .name = "year_fraction", .cls = "DayCount", .params = start_end, .npos = 2, .nreq = 2};

Result<PyObject*> day_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(span, two_dates<day_count_sig>(args, nargs, kwnames));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return py_int((*v)->dc.day_count(span->start, span->end));
}

[[gnu::noinline]]
Result<PyObject*> year_fraction_general(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(span, two_dates<year_fraction_sig>(args, nargs, kwnames));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    // A bound convention whose period walk leaves the date range (5) or
    // overflows (11) says so instead of leaving that period out.
    const Expected<Fraction> f = (*v)->dc.year_fraction(span->start, span->end, (*v)->bound_schedule());
    if (!f) [[unlikely]] return err(time_error_to_py(f.error()));
    return fraction_object(*f);
}

Result<PyObject*> year_fraction(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Two exact dates, by position or keyword.  Anything else, and any
    // refusal, takes the general path, which judges and reports it.
    const DayCountValue* v = constructed_value<DayCountValue>(self);
    Args<year_fraction_sig> a;
    if (ExactDay s, e; v && gather<year_fraction_sig>(args, nargs, kwnames, a) && exact_day(a[0], s) &&
                       exact_day(a[1], e)) [[likely]] {
        if (const auto f = v->dc.year_fraction(s.day, e.day, v->bound_schedule(), s.split(), e.split())) [[likely]] {
            return fraction_object(*f);
        }
    }
    return year_fraction_general(self, args, nargs, kwnames);
}

constexpr const char* with_reference_params[] = {"start", "end", "ref_start", "ref_end"};
constexpr Signature with_reference_sig{.name = "year_fraction_with_reference",
                                       .cls = "DayCount",
                                       .params = with_reference_params,
                                       .npos = 4,
                                       .nreq = 4};

Result<PyObject*> year_fraction_with_reference(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                                               PyObject* kwnames) {
    Args<with_reference_sig> a;
    QUELT_CHECK(extract<with_reference_sig>(args, nargs, kwnames, a));
    Date d[4];
    for (int i = 0; i < 4; ++i) {
        QUELT_TRY(x, noted(to_day_number(a[i]), with_reference_params[i]));
        d[i] = *x;
    }
    QUELT_TRY(v, self_value<DayCountValue>(self));
    const DayCount& dc = (*v)->dc;
    if (dc.kind != DayCountKind::ActActIcma) {
        return err(Error::quelt(std::string(dc.name()) +
                                " has no reference periods; this is the ACT/ACT ICMA escape hatch"));
    }
    QUELT_TRY(f, lift(DayCount::act_act_icma_with_reference(dc.frequency, d[0], d[1], d[2], d[3])));
    return fraction_object(*f);
}

constexpr const char* bind_params[] = {"schedule"};
constexpr Signature bind_sig{.name = "bind", .cls = "DayCount", .params = bind_params, .npos = 1, .nreq = 1};

Result<PyObject*> bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<bind_sig> a;
    QUELT_CHECK(extract<bind_sig>(args, nargs, kwnames, a));
    QUELT_TRY(copy, noted(schedule_arg(a[0]), "schedule"));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    QUELT_TRY(bound, bind_day_count((*v)->dc, std::move(*copy)));
    return daycount_object(std::move(*bound));
}

// --- identity ------------------------------------------------------------------------

Result<PyObject*> daycount_repr(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    const DayCount& dc = (*v)->dc;
    std::string s = "DayCount.";
    s += constructor_name(dc.kind);
    s += '(';
    if (dc.kind == DayCountKind::ActActIcma) {
        s += "Frequency.";
        s += attribute_name(dc.frequency);
    } else if (dc.kind == DayCountKind::Thirty360Isda) {
        append_date_repr(s, dc.termination);
    }
    s += ')';
    if (const Schedule* b = (*v)->bound_schedule()) {
        s += ".bind(";
        s += schedule_repr_text(*b);
        s += ')';
    }
    return py_str(s);
}

Result<Py_hash_t> daycount_hash(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return static_cast<Py_hash_t>((*v)->dc.hash((*v)->bound_schedule()));
}

bool same_daycount(const DayCountValue& x, const DayCountValue& y) {
    const Schedule* sx = x.bound_schedule();
    const Schedule* sy = y.bound_schedule();
    return x.dc == y.dc && (sx == nullptr) == (sy == nullptr) && (!sx || schedule_eq(*sx, *sy));
}

Result<PyObject*> daycount_reduce(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    const DayCount& dc = (*v)->dc;
    QUELT_TRY(f, rebuild_callable("_rebuild_daycount"));
    Ref fn(*f);
    const std::string_view ctor = constructor_name(dc.kind);
    PyObject* state = nullptr;
    if (dc.kind == DayCountKind::Thirty360Isda) {
        QUELT_TRY(d, to_py_date(dc.termination));
        state = Py_BuildValue("(s#N)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), *d);
    } else if (dc.kind == DayCountKind::ActActIcma) {
        const std::string_view freq = display_name(dc.frequency);
        if (const SchedulePayload* b = (*v)->bound.get()) {
            QUELT_TRY(s, schedule_object(SchedulePayload{*b}));
            state = Py_BuildValue("(s#s#N)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), freq.data(),
                                  static_cast<Py_ssize_t>(freq.size()), *s);
        } else {
            state = Py_BuildValue("(s#s#)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), freq.data(),
                                  static_cast<Py_ssize_t>(freq.size()));
        }
    } else {
        state = Py_BuildValue("(s#)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()));
    }
    if (!state) return fetched();
    return checked(Py_BuildValue("(N(N))", fn.release(), state));
}

// --- unpickling --------------------------------------------------------------------------

Result<PyObject*> item(PyObject* tuple, Py_ssize_t i) { return checked(PyTuple_GetItem(tuple, i)); }

constexpr const char* rebuild_params[] = {"state"};
constexpr Signature rebuild_sig{.name = "_rebuild_daycount", .params = rebuild_params, .npos = 1, .nreq = 1};

Result<PyObject*> rebuild_daycount(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> a;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, a));
    PyObject* state = a[0];
    if (!PyTuple_Check(state)) return err(not_instance(state, "tuple").with_note("state"));
    QUELT_TRY(first, item(state, 0));
    QUELT_TRY(name, to_str(*first));

    static constexpr DayCount (*plain[])() = {
        &DayCount::act_360,         &DayCount::act_365_fixed, &DayCount::act_act_isda,
        &DayCount::thirty_360_bond, &DayCount::thirty_360_us, &DayCount::thirty_360_european,
    };
    for (auto make : plain) {
        if (*name == constructor_name(make().kind)) return daycount_object(DayCountValue{make(), nullptr});
    }
    if (*name == "thirty_360_isda") {
        QUELT_TRY(o, item(state, 1));
        QUELT_TRY(d, to_day_number(*o));
        return daycount_object(DayCountValue{DayCount::thirty_360_isda(*d), nullptr});
    }
    if (*name == "act_act_icma") {
        QUELT_TRY(o, item(state, 1));
        QUELT_TRY(f, parse_frequency(*o));
        const DayCount dc = DayCount::act_act_icma(*f);
        if (PyTuple_GET_SIZE(state) == 2) return daycount_object(DayCountValue{dc, nullptr});
        QUELT_TRY(s, item(state, 2));
        QUELT_TRY(copy, schedule_arg(*s));
        QUELT_TRY(bound, bind_day_count(dc, std::move(*copy)));
        return daycount_object(std::move(*bound));
    }
    return err(Error::quelt("unknown day count " + quoted_literal(*name)));
}


PyMethodDef daycount_methods[] = {
    {"act_360", as_cfunction(&noargs<"DayCount", "act_360", simple_constructor<&DayCount::act_360>>), kStatic,
     checked_doc<no_parameters<"DayCount", "act_360">, "act_360()\n--\n\nActual days over a 360-day year.">},
    {"act_365_fixed", as_cfunction(&noargs<"DayCount", "act_365_fixed", simple_constructor<&DayCount::act_365_fixed>>),
     kStatic,
     checked_doc<no_parameters<"DayCount", "act_365_fixed">,
                 "act_365_fixed()\n--\n\nActual days over a fixed 365-day year.">},
    {"act_act_isda", as_cfunction(&noargs<"DayCount", "act_act_isda", simple_constructor<&DayCount::act_act_isda>>),
     kStatic,
     checked_doc<no_parameters<"DayCount", "act_act_isda">,
                 "act_act_isda()\n--\n\nACT/ACT as ISDA defines it: each calendar year over its own length.">},
    {"act_act_icma", as_cfunction(&fastcall<act_act_icma>), kStatic,
     checked_doc<act_act_icma_sig,
                 "act_act_icma(frequency)\n--\n\n"
                 "ACT/ACT as ICMA defines it, over a coupon grid of `frequency` (a Frequency or a str naming one).\n\n"
                 "Unbound, each accrual period is its own reference period. Call `bind` to accrue against a\n"
                 "schedule's own reference periods, which is what a stub needs.">},
    {"thirty_360_bond",
     as_cfunction(&noargs<"DayCount", "thirty_360_bond", simple_constructor<&DayCount::thirty_360_bond>>), kStatic,
     checked_doc<no_parameters<"DayCount", "thirty_360_bond">, "thirty_360_bond()\n--\n\n30/360 Bond Basis.">},
    {"thirty_360_us", as_cfunction(&noargs<"DayCount", "thirty_360_us", simple_constructor<&DayCount::thirty_360_us>>),
     kStatic, checked_doc<no_parameters<"DayCount", "thirty_360_us">, "thirty_360_us()\n--\n\n30/360 US (NASD).">},
    {"thirty_360_european",
     as_cfunction(&noargs<"DayCount", "thirty_360_european", simple_constructor<&DayCount::thirty_360_european>>),
     kStatic,
     checked_doc<no_parameters<"DayCount", "thirty_360_european">,
                 "thirty_360_european()\n--\n\n30E/360, the European variant.">},
    {"thirty_360_isda", as_cfunction(&fastcall<thirty_360_isda>), kStatic,
     checked_doc<thirty_360_isda_sig,
                 "thirty_360_isda(termination)\n--\n\n30E/360 ISDA, which needs the trade's termination date.">},
    {"name", as_cfunction(&noargs<"DayCount", "name", daycount_name>), kFast,
     checked_doc<no_parameters<"DayCount", "name">,
                 "name($self)\n--\n\nThe convention's short name, e.g. 'Actual/365 (Fixed)'.">},
    {"day_count", as_cfunction(&fastcall<day_count>), kFast,
     checked_doc<day_count_sig,
                 "day_count($self, start, end)\n--\n\n"
                 "The days between `start` and `end`, signed by direction; the 30/360 family counts its own way.">},
    {"year_fraction", as_cfunction(&fastcall<year_fraction>), kFast,
     checked_doc<year_fraction_sig,
                 "year_fraction($self, start, end)\n--\n\n"
                 "The year fraction between `start` and `end`, signed by direction, as a fractions.Fraction.\n\n"
                 "    >>> DayCount.thirty_360_bond().year_fraction(date(2025, 1, 1), date(2025, 7, 1))\n"
                 "    Fraction(1, 2)\n\n"
                 "A bound ACT/ACT ICMA raises QueltError when a period's notional grid would leave\n"
                 "1901..=2199 or its exact sum would overflow, rather than leave that period out.">},
    {"bind", as_cfunction(&fastcall<bind>), kFast,
     checked_doc<bind_sig,
                 "bind($self, schedule)\n--\n\n"
                 "ACT/ACT ICMA bound to the schedule it accrues over, so that a stub accrues against its\n"
                 "notional grid.\n\n"
                 "Raises if the schedule's tenor disagrees with the convention's frequency (the alternative\n"
                 "being silent accrual against the wrong grid), if the schedule has fewer than two dates, or\n"
                 "if the convention is not a schedule-defined one.">},
    {"year_fraction_with_reference", as_cfunction(&fastcall<year_fraction_with_reference>), kFast,
     checked_doc<with_reference_sig,
                 "year_fraction_with_reference($self, start, end, ref_start, ref_end)\n--\n\n"
                 "The ACT/ACT ICMA year fraction against one explicit reference period: the manual escape\n"
                 "hatch when the accrual has no schedule. Prefer `bind`.">},
    {"__reduce__", as_cfunction(&noargs<"DayCount", "__reduce__", daycount_reduce>), kFast,
     checked_doc<no_parameters<"DayCount", "__reduce__">, "__reduce__($self)\n--\n\n">},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char daycount_doc[] =
    "A day-count convention: the map from a pair of dates to a year fraction.\n\n"
    "Year fractions are fractions.Fraction values, never floats: the whole engine is free of\n"
    "floating point, and that survives the boundary.\n\n"
    "    >>> DayCount.act_360().year_fraction(date(2025, 1, 1), date(2025, 4, 1))\n"
    "    Fraction(1, 4)\n"
    "    >>> DayCount.act_365_fixed().name()\n"
    "    'Actual/365 (Fixed)'";

PyType_Slot daycount_slots[] = {
    {Py_tp_doc, const_cast<char*>(daycount_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<DayCountValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<daycount_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<daycount_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<DayCountValue, same_daycount>>)},
    {Py_tp_methods, daycount_methods},
    {0, nullptr},
};

PyType_Spec daycount_spec = {"quelt.DayCount", sizeof(Instance<DayCountValue>), 0, kNoConstructorFlags,
                             daycount_slots};

}  // namespace

ClassDef daycount_class{"DayCount", &daycount_spec};

PyMethodDef rebuild_daycount_def = {
    "_rebuild_daycount",
    as_cfunction(&fastcall<rebuild_daycount>),
    kFast,
    checked_doc<rebuild_sig, "_rebuild_daycount(state)\n--\n\nReplay a pickled day count.">,
};

}  // namespace quelt::py

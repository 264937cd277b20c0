// DayCount: the eight day-count conventions, ACT/ACT ICMA optionally bound to
// its own copy of a schedule, and _rebuild_daycount, its pickle target.
#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "daycount.hpp"
#include "enum_classes.hpp"
#include "enum_names.hpp"
#include "fraction_out.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "schedule_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// The convention and, for a bound ACT/ACT ICMA, the schedule it accrues over.
struct DayCountValue {
    // The convention itself. The frequency kinds keep their parsed frequency in it, and the
    // termination kind keeps its termination date, both set by with_parameter.
    DayCount dc;
    // Set only by bind_day_count, which refuses every kind but ACT/ACT ICMA, so any other kind
    // leaves it null. The unique_ptr makes the value move-only, which is why each constructor path
    // moves it into daycount_object.
    std::unique_ptr<const SchedulePayload> bound;

    // Null means unbound. year_fraction, repr, hash and same_daycount all take the schedule
    // through here, so they agree on what counts as bound.
    const Schedule* bound_schedule() const { return bound ? &bound->value : nullptr; }
};

// The value arrives as an rvalue because its owned schedule can only be moved, not copied.
Result<PyObject*> daycount_object(DayCountValue&& v) { return new_object(daycount_class, std::move(v)); }

// kind 3 binds after IcmaGrid's check (10: fewer than two dates; 12: the
// tenor disagrees with the frequency); every other kind refuses.
Result<DayCountValue> bind_day_count(const DayCount& dc, SchedulePayload&& schedule) {
    // The kind is checked before the schedule is looked at, so a wrong kind reports this refusal
    // even when the schedule would also fail IcmaGrid.
    if (dc.kind != DayCountKind::ActActIcma) {
        return err(Error::quelt(std::string(dc.name()) + " takes no schedule; only ACT/ACT ICMA binds to one"));
    }
    // The grid serves only as a check here and is discarded. Accrual later works from the stored
    // schedule through bound_schedule().
    if (auto grid = IcmaGrid::make(dc.frequency, schedule.value); !grid) return err(time_error_to_py(grid.error()));
    // The caller's payload is moved into a heap copy owned by the new value, so later changes to
    // the source cannot reach it.
    return DayCountValue{dc, std::make_unique<const SchedulePayload>(std::move(schedule))};
}

// --- constructors ---------------------------------------------------------------

// The Python names of a parameter, for its constructor's Signature.
constexpr const char* frequency_params[] = {"frequency"};
// Signature.params points into these arrays, so they must have static storage.
constexpr const char* termination_params[] = {"termination"};

// The kind's constructor name, as the template argument noargs names it by.
template <DayCountKind K>
constexpr auto kConstructorLiteral = [] {
    // Copies the name into a NUL-terminated array of fixed size. For example, a 7-character name
    // such as act_360 yields Literal<8>.
    constexpr std::string_view name = constructor_name(K);
    char text[name.size() + 1]{};
    for (std::size_t i = 0; i < name.size(); ++i) text[i] = name[i];
    return Literal<name.size() + 1>(text);
}();

// The Signature of kind K's constructor: its name, and its parameter's if it takes one.
template <DayCountKind K>
constexpr Signature kConstructorSig = [] {
    // Chosen at compile time from the kind's row. Kinds without a parameter share the ready-made
    // no-argument signature.
    constexpr DayCountParameter p = kind_row(K).parameter;
    if constexpr (p == DayCountParameter::None) {
        return no_parameters<"DayCount", kConstructorLiteral<K>>;
    } else {
        // One positional-or-keyword parameter that is also required (npos = nreq = 1), named
        // frequency or termination as the row says.
        return Signature{.name = constructor_name(K).data(),
                         .cls = "DayCount",
                         .params = p == DayCountParameter::Frequency ? frequency_params : termination_params,
                         .npos = 1,
                         .nreq = 1};
    }
}();

// Ignores its argument and always returns an unbound value built from the kind alone.
template <DayCountKind K>
Result<PyObject*> plain_constructor(PyObject*) {
    return daycount_object(DayCountValue{DayCount{K}, nullptr});
}

// The row's kind with the parameter it takes read from `arg`: a frequency
// (parse_frequency) or a termination date (to_day_number).
Result<DayCount> with_parameter(const DayCountKindRow& row, PyObject* arg) {
    // A frequency row reads a Frequency or its spelling. Every other row here takes a termination
    // date.
    if (row.parameter == DayCountParameter::Frequency) {
        QUELT_TRY(f, parse_frequency(arg));
        return DayCount{row.value, *f};
    }
    QUELT_TRY(d, to_day_number(arg));
    // The termination kind reads no frequency, so every value built on this path carries Annual.
    return DayCount{row.value, Frequency::Annual, *d};
}

// The constructor of a kind that takes a parameter, noted with its name when
// it cannot be read.
template <DayCountKind K>
Result<PyObject*> parameter_constructor(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Count and keyword errors are raised before the parameter is read.
    Args<kConstructorSig<K>> a;
    QUELT_CHECK(extract<kConstructorSig<K>>(args, nargs, kwnames, a));
    // noted attaches the parameter's Python name to a conversion error, so the message says which
    // argument was bad.
    QUELT_TRY(dc, noted(with_parameter(kind_row(K), a[0]), kConstructorSig<K>.params[0]));
    return daycount_object(DayCountValue{*dc, nullptr});
}

// What each constructor's docstring says after its text signature, one row a kind.
struct ConstructorDoc {
    // One row per kind, looked up through row_of by kConstructorDoc.
    DayCountKind value;
    std::string_view text;
};
constexpr ConstructorDoc constructor_docs[] = {
    {DayCountKind::Act360, "Actual days over a 360-day year."},
    {DayCountKind::Act365Fixed, "Actual days over a fixed 365-day year."},
    {DayCountKind::ActActIsda, "ACT/ACT as ISDA defines it: each calendar year over its own length."},
    {DayCountKind::ActActIcma,
     "ACT/ACT as ICMA defines it, over a coupon grid of `frequency` (a Frequency or a str naming one).\n\n"
     "Unbound, each accrual period is its own reference period. Call `bind` to accrue against a\n"
     "schedule's own reference periods, which is what a stub needs."},
    {DayCountKind::Thirty360Bond, "30/360 Bond Basis."},
    {DayCountKind::Thirty360Us, "30/360 US (NASD)."},
    {DayCountKind::Thirty360European, "30E/360, the European variant."},
    {DayCountKind::Thirty360Isda, "30E/360 ISDA, which needs the trade's termination date."},
};
// Fails the build when the docstring table does not cover DayCountKind as coverage_fault judges.
static_assert(TableCheck<coverage_fault<DayCountKind>("DayCount constructor docstrings",
                                                      std::span<const ConstructorDoc>(constructor_docs))>::holds);

// Kind K's constructor docstring: its text signature, from its Signature, then its text.
template <DayCountKind K>
constexpr auto kConstructorDoc = [] {
    // Assembles "name(param)\n--\n\ntext" at compile time. A kind without a parameter gets
    // "name()", because param is then empty.
    constexpr const Signature& sig = kConstructorSig<K>;
    constexpr std::string_view name = sig.name, param = sig.npos ? sig.params[0] : "",
                               text = row_of(std::span<const ConstructorDoc>(constructor_docs), K).text;
    constexpr std::string_view parts[] = {name, "(", param, ")\n--\n\n", text};
    // Starts at 1 to leave room for the terminating NUL, which the zero-initialised array keeps in
    // its last slot.
    constexpr std::size_t size = [&] {
        std::size_t n = 1;
        for (std::string_view part : parts) n += part.size();
        return n;
    }();
    std::array<char, size> out{};
    std::size_t i = 0;
    for (std::string_view part : parts) {
        for (char c : part) out[i++] = c;
    }
    return out;
}();

// Kind K's entry in the method table; its docstring still passes the
// text-signature reader every other entry's does.
template <DayCountKind K>
PyMethodDef constructor_def() {
    // The comparison runs at compile time as a template argument. When the text signature
    // disagrees with the Signature, the entry gets no docstring (nullptr).
    const char* doc = TextSignatureCheck<compare_text_signature(kConstructorSig<K>, kConstructorDoc<K>.data())>::agrees
                          ? kConstructorDoc<K>.data()
                          : nullptr;
    // Kinds without a parameter go through the noargs wrapper, and the rest through fastcall.
    // kStatic makes each entry callable on the class.
    if constexpr (kind_row(K).parameter == DayCountParameter::None) {
        return {kConstructorSig<K>.name,
                as_cfunction(&noargs<"DayCount", kConstructorLiteral<K>, plain_constructor<K>>), kStatic, doc};
    } else {
        return {kConstructorSig<K>.name, as_cfunction(&fastcall<parameter_constructor<K>>), kStatic, doc};
    }
}

// The method table: a constructor for every kind, in the table's order, then `methods`.
template <std::size_t... I, std::size_t N>
std::array<PyMethodDef, sizeof...(I) + N> with_constructors(std::index_sequence<I...>,
                                                           const PyMethodDef (&methods)[N]) {
    // The pack expansion makes one entry per row of day_count_kinds, in table order. The loop then
    // appends methods, including its null sentinel, which therefore stays last.
    std::array<PyMethodDef, sizeof...(I) + N> out{constructor_def<day_count_kinds[I].value>()...};
    for (std::size_t i = 0; i < N; ++i) out[sizeof...(I) + i] = methods[i];
    return out;
}

// --- the conventions at work ----------------------------------------------------------

Result<PyObject*> daycount_name(PyObject* self) {
    // Reading self can fail, and QUELT_TRY returns that error unchanged.
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return py_str((*v)->dc.name());
}

// Shared by day_count and year_fraction, whose signatures differ only in name.
constexpr const char* start_end[] = {"start", "end"};

// The two converted dates of a call, in argument order.
struct Span {
    Date start, end;
};

// Errors surface in a fixed order: argument count and keywords, then start, then end, each
// conversion labelled with its parameter name.
template <const Signature& Sig>
Result<Span> two_dates(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<Sig> a;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, a));
    QUELT_TRY(s, noted(to_day_number(a[0]), "start"));
    QUELT_TRY(e, noted(to_day_number(a[1]), "end"));
    return Span{*s, *e};
}

// Both dates are required and may be given by position or keyword.
constexpr Signature day_count_sig{.name = "day_count", .cls = "DayCount", .params = start_end, .npos = 2, .nreq = 2};
constexpr Signature year_fraction_sig{
    .name = "year_fraction", .cls = "DayCount", .params = start_end, .npos = 2, .nreq = 2};

// The arguments are converted before self is read, so a bad date is reported even when self cannot
// be read. The count is signed by direction.
Result<PyObject*> day_count(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(span, two_dates<day_count_sig>(args, nargs, kwnames));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return py_int((*v)->dc.day_count(span->start, span->end));
}

// Kept out of line so the fast path in year_fraction stays small.
[[gnu::noinline]]
Result<PyObject*> year_fraction_general(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(span, two_dates<year_fraction_sig>(args, nargs, kwnames));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    // A bound convention whose period walk leaves the date range (5) or
    // overflows (11) says so instead of leaving that period out.
    const Expected<Fraction> f = (*v)->dc.year_fraction(span->start, span->end, (*v)->bound_schedule());
    // Raises the engine's error instead of returning a partial sum.
    if (!f) [[unlikely]] return err(time_error_to_py(f.error()));
    return fraction_object(*f);
}

// constructed_value is null when self holds no value. gather fails on any argument shape extract
// would reject. Either case, or a non-exact date, or a failed computation, falls through to
// year_fraction_general, which parses everything again and reports the actual error.
Result<PyObject*> year_fraction(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Two exact dates, by position or keyword.  Anything else, and any
    // refusal, takes the general path, which judges and reports it.
    const DayCountValue* v = constructed_value<DayCountValue>(self);
    // Filled by gather on the fast path. The general path reads the raw arguments afresh.
    Args<year_fraction_sig> a;
    if (ExactDay s, e; v && gather<year_fraction_sig>(args, nargs, kwnames, a) && exact_day(a[0], s) &&
                       exact_day(a[1], e)) [[likely]] {
        // Passes the fields exact_day already read, so the engine need not split the day numbers
        // again.
        if (const auto f = v->dc.year_fraction(s.day, e.day, v->bound_schedule(), s.split(), e.split())) [[likely]] {
            return fraction_object(*f);
        }
    }
    // Recomputes from the raw arguments, so any refusal on the fast path turns into the general
    // path's error or result.
    return year_fraction_general(self, args, nargs, kwnames);
}

// The order of the names follows the argument order and labels each conversion error below.
constexpr const char* with_reference_params[] = {"start", "end", "ref_start", "ref_end"};
constexpr Signature with_reference_sig{.name = "year_fraction_with_reference",
                                       .cls = "DayCount",
                                       .params = with_reference_params,
                                       .npos = 4,
                                       .nreq = 4};

// All four dates are converted before the kind is checked, so a bad date is reported ahead of a
// wrong convention.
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
    // Only ACT/ACT ICMA has reference periods. Every other kind is refused here.
    if (dc.kind != DayCountKind::ActActIcma) {
        return err(Error::quelt(std::string(dc.name()) +
                                " has no reference periods; this is the ACT/ACT ICMA escape hatch"));
    }
    // A static call on the frequency alone: any bound schedule is ignored, and the explicit
    // reference period is used instead.
    QUELT_TRY(f, lift(DayCount::act_act_icma_with_reference(dc.frequency, d[0], d[1], d[2], d[3])));
    return fraction_object(*f);
}

// A single required argument, given by position or keyword.
constexpr const char* bind_params[] = {"schedule"};
constexpr Signature bind_sig{.name = "bind", .cls = "DayCount", .params = bind_params, .npos = 1, .nreq = 1};

// Returns a new object and leaves self unchanged. Only self's convention is passed on, so binding
// an already bound value replaces its schedule in the result.
Result<PyObject*> bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<bind_sig> a;
    QUELT_CHECK(extract<bind_sig>(args, nargs, kwnames, a));
    // schedule_arg yields a payload copy, which is then moved into the new value.
    QUELT_TRY(copy, noted(schedule_arg(a[0]), "schedule"));
    QUELT_TRY(v, self_value<DayCountValue>(self));
    QUELT_TRY(bound, bind_day_count((*v)->dc, std::move(*copy)));
    return daycount_object(std::move(*bound));
}

// --- identity ------------------------------------------------------------------------

Result<PyObject*> daycount_repr(PyObject* self) {
    // Builds text that reads like a constructor call. For example, DayCount.thirty_360_bond() is a
    // kind without a parameter, and a frequency kind gives DayCount.<ctor>(Frequency.<attr>), with
    // ".bind(...)" appended when bound.
    QUELT_TRY(v, self_value<DayCountValue>(self));
    const DayCount& dc = (*v)->dc;
    std::string s = "DayCount.";
    s += constructor_name(dc.kind);
    s += '(';
    switch (kind_row(dc.kind).parameter) {
    case DayCountParameter::None: break;
    case DayCountParameter::Frequency:
        s += "Frequency.";
        s += attribute_name(dc.frequency);
        break;
    // The termination kind shows its date in repr form.
    case DayCountParameter::Termination: append_date_repr(s, dc.termination); break;
    }
    s += ')';
    if (const Schedule* b = (*v)->bound_schedule()) {
        s += ".bind(";
        s += schedule_repr_text(*b);
        s += ')';
    }
    return py_str(s);
}

// The bound schedule, or null, goes into the hash, just as same_daycount compares it, so equal
// values hash alike.
Result<Py_hash_t> daycount_hash(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    return static_cast<Py_hash_t>((*v)->dc.hash((*v)->bound_schedule()));
}

// Equal when the conventions match and both are unbound, or both are bound to schedules that
// schedule_eq finds equal.
bool same_daycount(const DayCountValue& x, const DayCountValue& y) {
    const Schedule* sx = x.bound_schedule();
    const Schedule* sy = y.bound_schedule();
    return x.dc == y.dc && (sx == nullptr) == (sy == nullptr) && (!sx || schedule_eq(*sx, *sy));
}

// Pickles as (_rebuild_daycount, (state,)). The state is (ctor,), (ctor, freq), (ctor, freq,
// schedule) or (ctor, date), which is the layout rebuild_daycount reads back.
Result<PyObject*> daycount_reduce(PyObject* self) {
    QUELT_TRY(v, self_value<DayCountValue>(self));
    const DayCount& dc = (*v)->dc;
    QUELT_TRY(f, rebuild_callable(rebuild_daycount_def));
    Ref fn(*f);
    const std::string_view ctor = constructor_name(dc.kind);
    PyObject* state = nullptr;
    switch (kind_row(dc.kind).parameter) {
    case DayCountParameter::None:
        // "s#" takes an explicit length, so the string_view needs no NUL terminator.
        state = Py_BuildValue("(s#)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()));
        break;
    case DayCountParameter::Frequency: {
        // The frequency travels as its display name, which parse_frequency accepts again on
        // unpickling.
        const std::string_view freq = display_name(dc.frequency);
        if (const SchedulePayload* b = (*v)->bound.get()) {
            // The bound payload is copied into a new Schedule object, which schedule_arg reads
            // back on unpickling. "N" hands that reference to the tuple.
            QUELT_TRY(s, schedule_object(SchedulePayload{*b}));
            state = Py_BuildValue("(s#s#N)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), freq.data(),
                                  static_cast<Py_ssize_t>(freq.size()), *s);
        } else {
            state = Py_BuildValue("(s#s#)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), freq.data(),
                                  static_cast<Py_ssize_t>(freq.size()));
        }
        break;
    }
    case DayCountParameter::Termination: {
        // "N" hands this new date's reference to the state tuple.
        QUELT_TRY(d, to_py_date(dc.termination));
        state = Py_BuildValue("(s#N)", ctor.data(), static_cast<Py_ssize_t>(ctor.size()), *d);
        break;
    }
    }
    // Any Py_BuildValue failure above has left an exception set, which fetched turns into the
    // error.
    if (!state) return fetched();
    // fn.release hands the callable's reference to the outer tuple through "N".
    return checked(Py_BuildValue("(N(N))", fn.release(), state));
}

// --- unpickling --------------------------------------------------------------------------

Result<PyObject*> item(PyObject* tuple, Py_ssize_t i) { return checked(PyTuple_GetItem(tuple, i)); }

// The state is the one argument, the tuple that daycount_reduce built.
constexpr const char* rebuild_params[] = {"state"};
// Has no .cls because it is a module-level function.
constexpr Signature rebuild_sig{.name = "_rebuild_daycount", .params = rebuild_params, .npos = 1, .nreq = 1};

// Accepts only a tuple whose first item is the exact constructor name of a table row. A missing
// item fails through item()'s checked PyTuple_GetItem.
Result<PyObject*> rebuild_daycount(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> a;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, a));
    PyObject* state = a[0];
    // Refuses a non-tuple before any item is read, with the note "state".
    if (!PyTuple_Check(state)) return err(not_instance(state, "tuple").with_note("state"));
    QUELT_TRY(first, item(state, 0));
    QUELT_TRY(name, to_str(*first));

    // The name byte for byte against the table's, no other text; the
    // parameter follows as the row says (a frequency may be followed by the
    // schedule it is bound to), and further items are not read.
    for (const DayCountKindRow& row : day_count_kinds) {
        if (*name != row.constructor) continue;
        if (row.parameter == DayCountParameter::None) {
            return daycount_object(DayCountValue{DayCount{row.value}, nullptr});
        }
        QUELT_TRY(o, item(state, 1));
        QUELT_TRY(dc, with_parameter(row, *o));
        // A termination row stops after item 1. A frequency row with exactly two items is unbound,
        // and a longer one takes item 2 as its schedule.
        if (row.parameter == DayCountParameter::Termination || PyTuple_GET_SIZE(state) == 2) {
            return daycount_object(DayCountValue{*dc, nullptr});
        }
        QUELT_TRY(s, item(state, 2));
        QUELT_TRY(copy, schedule_arg(*s));
        // Goes through the same checks as bind, so an inconsistent pickled schedule is refused
        // rather than stored.
        QUELT_TRY(bound, bind_day_count(*dc, std::move(*copy)));
        return daycount_object(std::move(*bound));
    }
    // quoted_literal quotes the unmatched name in the message.
    return err(Error::quelt("unknown day count " + quoted_literal(*name)));
}


// The entries that follow the constructors, ending in the null sentinel that with_constructors
// keeps last.
const PyMethodDef daycount_methods_after_constructors[] = {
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
// Built at static initialisation, with the constructors first and then the rows above. Its data()
// is what the methods slot points to.
auto daycount_methods =
    with_constructors(std::make_index_sequence<day_count_kinds.size()>{}, daycount_methods_after_constructors);

// The class docstring. Its examples show the Fraction results at the boundary.
constexpr const char daycount_doc[] =
    "A day-count convention: the map from a pair of dates to a year fraction.\n\n"
    "Year fractions are fractions.Fraction values, never floats: the whole engine is free of\n"
    "floating point, and that survives the boundary.\n\n"
    "    >>> DayCount.act_360().year_fraction(date(2025, 1, 1), date(2025, 4, 1))\n"
    "    Fraction(1, 4)\n"
    "    >>> DayCount.act_365_fixed().name()\n"
    "    'Actual/365 (Fixed)'";

// No Py_tp_new slot is listed. Equality is eq_richcompare over same_daycount, paired with
// daycount_hash.
PyType_Slot daycount_slots[] = {
    {Py_tp_doc, const_cast<char*>(daycount_doc)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<DayCountValue>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<daycount_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<daycount_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<DayCountValue, same_daycount>>)},
    {Py_tp_methods, daycount_methods.data()},
    {0, nullptr},
};

// Each instance's size is that of Instance<DayCountValue>, which carries the value with its owned
// schedule.
PyType_Spec daycount_spec = {"quelt.DayCount", sizeof(Instance<DayCountValue>), 0, kNoConstructorFlags,
                             daycount_slots};

}  // namespace

// The class record that daycount_object builds instances of.
ClassDef daycount_class{"DayCount", &daycount_spec};

// Exposed outside the unnamed namespace so daycount_reduce can name it through rebuild_callable.
PyMethodDef rebuild_daycount_def = {
    "_rebuild_daycount",
    as_cfunction(&fastcall<rebuild_daycount>),
    kFast,
    checked_doc<rebuild_sig, "_rebuild_daycount(state)\n--\n\nReplay a pickled day count.">,
};

}  // namespace quelt::py

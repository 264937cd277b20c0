// Schedule: coupon dates generated from terms and a calendar, or taken from a
// list; searches, periods, reference periods, indexing, slicing, cuts.
#include "schedule_class.hpp"

#include <string>
#include <vector>

#include "calendar_class.hpp"
#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "generation_class.hpp"
#include "period_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// Order fixes the slots a[0]..a[9] that schedule_new reads: the first four are positional and
// required, the last six keyword-only.
constexpr const char* new_params[] = {"effective",  "termination",           "tenor", "calendar",
                                      "convention", "termination_convention", "rule",  "end_of_month",
                                      "first_date", "next_to_last_date"};
// The six keyword-only slots stay null when omitted, which optional_arg and the a[7] test treat as
// "take the default".
constexpr Signature new_sig{
    .name = "__new__", .cls = "Schedule", .params = new_params, .npos = 4, .nreq = 4, .nkwonly = 6};

// Arguments are read in parameter order, each failure noted with its parameter name, so the first
// bad argument is the one reported. Omitted options stay empty in the terms; schedule_from_args
// fills in the defaults.
Result<PyObject*> schedule_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Args<new_sig> a;
    QUELT_CHECK(extract_tuple<new_sig>(args, kwargs, a));
    ScheduleTerms t;
    QUELT_TRY(effective, noted(to_day_number(a[0]), "effective"));
    t.effective = *effective;
    QUELT_TRY(termination, noted(to_day_number(a[1]), "termination"));
    t.termination = *termination;
    QUELT_TRY(tenor, noted(period_like(a[2]), "tenor"));
    t.tenor = *tenor;
    // The calendar comes back as a shared pointer to the object's payload, which the schedule
    // keeps so that a pickle can write the calendar out.
    QUELT_TRY(cal, noted(shared_calendar_arg(a[3]), "calendar"));
    QUELT_TRY(conv, optional_arg(a[4], "convention", parse_business_day_convention));
    t.convention = *conv;
    QUELT_TRY(tconv, optional_arg(a[5], "termination_convention", parse_business_day_convention));
    t.termination_convention = *tconv;
    QUELT_TRY(rule, optional_arg(a[6], "rule", parse_date_generation_rule));
    t.rule = *rule;
    // end_of_month is a plain bool in ScheduleTerms, so when it is omitted the struct's false
    // default stands instead of going through optional_arg.
    if (a[7]) {
        QUELT_TRY(eom, noted(to_bool(a[7]), "end_of_month"));
        t.end_of_month = *eom;
    }
    QUELT_TRY(first, optional_arg(a[8], "first_date", to_day_number));
    t.first_date = *first;
    QUELT_TRY(ntl, optional_arg(a[9], "next_to_last_date", to_day_number));
    t.next_to_last_date = *ntl;

    // Generation refusals come back as errors here. The object is made on `type`, the type Python
    // asked for, not necessarily the registered class.
    QUELT_TRY(p, schedule_from_args(t, std::move(*cal)));
    return new_object_of(type, std::move(*p));
}

constexpr const char* dates_params[] = {"dates"};
constexpr Signature from_dates_sig{
    .name = "from_dates", .cls = "Schedule", .params = dates_params, .npos = 1, .nreq = 1};

Result<PyObject*> schedule_from_dates_method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<from_dates_sig> a;
    QUELT_CHECK(extract<from_dates_sig>(args, nargs, kwnames, a));
    // At most kScheduleDateListReadLimit items are read, one more than schedule_from_dates
    // accepts, so an over-long list is refused without reading the rest of it.
    QUELT_TRY(dates, noted(to_vector<Date>(a[0], to_day_number, kScheduleDateListReadLimit), "dates"));
    QUELT_TRY(p, schedule_from_dates(std::move(*dates)));
    return schedule_object(std::move(*p));
}

// With reversed set, output index i reads s[n - 1 - i]: for n = 5, i = 0 reads s[4]. An empty
// schedule gives an empty list.
Result<PyObject*> date_list(const Schedule& s, bool reversed) {
    const std::size_t n = s.size();
    return build_list(n, [&](std::size_t i) { return to_py_date(s[reversed ? n - 1 - i : i]); });
}

// Both dates are converted first and held in Refs, so a failing PyTuple_New releases them;
// PyTuple_SET_ITEM steals each released reference.
Result<PyObject*> pair_tuple(DatePair p) {
    QUELT_TRY(pair, py_date_pair(p.first, p.second));
    Ref first(pair->first), second(pair->second);
    PyObject* t = PyTuple_New(2);
    if (!t) return fetched();
    PyTuple_SET_ITEM(t, 0, first.release());
    PyTuple_SET_ITEM(t, 1, second.release());
    return t;
}

Result<PyObject*> period_item(const Schedule& s, std::size_t i) { return pair_tuple(s.period(i)); }
Result<PyObject*> reference_period_item(const Schedule& s, std::size_t i) { return pair_tuple(s.reference_period(i)); }

Result<PyObject*> schedule_dates(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    return date_list((*p)->value, false);
}

Result<PyObject*> schedule_periods(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const Schedule& s = (*p)->value;
    return build_list(s.period_count(), [&](std::size_t i) { return period_item(s, i); });
}

Result<PyObject*> schedule_reference_periods(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const Schedule& s = (*p)->value;
    return build_list(s.period_count(), [&](std::size_t i) { return reference_period_item(s, i); });
}

// A schedule with no generation (built from a bare list) answers None rather than an error.
Result<PyObject*> schedule_generation(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const auto& g = (*p)->value.generation();
    if (!g) return new_ref(Py_None);
    return generation_object(*g);
}

// One date argument, `ref_date` or `cutoff`, by position or keyword.
template <const Signature& Sig>
Result<Date> one_date(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The note is the signature's one parameter name, so the error names `ref_date` or `cutoff` as
    // the method calls it.
    Args<Sig> a;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, a));
    return noted(to_day_number(a[0]), Sig.params[0]);
}

constexpr const char* ref_date_params[] = {"ref_date"};
constexpr const char* cutoff_params[] = {"cutoff"};
constexpr Signature previous_sig{
    .name = "previous_date", .cls = "Schedule", .params = ref_date_params, .npos = 1, .nreq = 1};
constexpr Signature next_sig{.name = "next_date", .cls = "Schedule", .params = ref_date_params, .npos = 1, .nreq = 1};
constexpr Signature lower_bound_sig{
    .name = "lower_bound", .cls = "Schedule", .params = ref_date_params, .npos = 1, .nreq = 1};
constexpr Signature after_sig{.name = "after", .cls = "Schedule", .params = cutoff_params, .npos = 1, .nreq = 1};
constexpr Signature until_sig{.name = "until", .cls = "Schedule", .params = cutoff_params, .npos = 1, .nreq = 1};

enum class Search { Previous, Next, LowerBound };

// The date argument is read before self is checked. S is a template parameter, so the switch picks
// one engine query per instantiation; the default branch is LowerBound. Each query answers None
// when no schedule date qualifies.
template <const Signature& Sig, Search S>
Result<PyObject*> schedule_search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(d, one_date<Sig>(args, nargs, kwnames));
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const Schedule& s = (*p)->value;
    switch (S) {
    case Search::Previous: return to_py_date_or_none(s.previous_date(*d));
    case Search::Next: return to_py_date_or_none(s.next_date(*d));
    default: return to_py_date_or_none(s.lower_bound(*d));
    }
}

// The result is a new Schedule whose recipe gains this cut; the original object is left as it was.
template <const Signature& Sig, ScheduleOp::Kind K>
Result<PyObject*> schedule_cut(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(d, one_date<Sig>(args, nargs, kwnames));
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    return schedule_object(derive(**p, ScheduleOp{K, *d}));
}

// The whole date list is built first and the iterator runs over it; the iterator holds its own
// reference, so dropping `dates` at return keeps the list alive.
Result<PyObject*> iterate(PyObject* self, bool reversed) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    QUELT_TRY(list, date_list((*p)->value, reversed));
    const Ref dates(*list);
    return checked(PyObject_GetIter(dates.get()));
}

Result<PyObject*> schedule_iter(PyObject* self) { return iterate(self, false); }
Result<PyObject*> schedule_reversed(PyObject* self) { return iterate(self, true); }

Result<Py_ssize_t> schedule_len(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    return static_cast<Py_ssize_t>((*p)->value.size());
}

// Only an exact slice type takes the slice branch; anything else must convert to an integer index.
Result<PyObject*> schedule_getitem(PyObject* self, PyObject* key) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const Schedule& s = (*p)->value;
    const auto n = static_cast<Py_ssize_t>(s.size());
    if (Py_IS_TYPE(key, &PySlice_Type)) {
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return fetched();
        // AdjustIndices clamps to the length and returns the item count: for n = 5 and [::-2] it
        // gives start 4, stop -1, step -2 and count 3, so indices 4, 2, 0 are read.
        const Py_ssize_t count = PySlice_AdjustIndices(n, &start, &stop, step);
        return build_list(static_cast<std::size_t>(count), [&](std::size_t i) {
            return to_py_date(s[static_cast<std::size_t>(start + static_cast<Py_ssize_t>(i) * step)]);
        });
    }
    // Negative indices count from the end: with n = 5, -1 becomes 4, while -6 becomes -1 and
    // raises IndexError.
    QUELT_TRY(index, to_i64(key));
    std::int64_t i = *index;
    if (i < 0) i += n;
    if (i < 0 || i >= n) return err(Error::index("schedule index out of range"));
    return to_py_date(s[static_cast<std::size_t>(i)]);
}

Result<PyObject*> schedule_repr(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    return py_str(schedule_repr_text((*p)->value));
}

// The hash reads only the value, matching equality, which also ignores the recipe.
Result<Py_hash_t> schedule_hash(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    return static_cast<Py_hash_t>((*p)->value.hash());
}

// Recipes are ignored, so schedules made in different ways compare equal when their values match.
bool same_schedule(const SchedulePayload& x, const SchedulePayload& y) { return schedule_eq(x.value, y.value); }

// from_dates is a static method called on the class; every other entry reads its schedule from
// self.
PyMethodDef schedule_methods[] = {
    {"from_dates", as_cfunction(&fastcall<schedule_from_dates_method>), kStatic,
     checked_doc<from_dates_sig,
                 "from_dates(dates)\n--\n\n"
                 "A schedule from a list of dates (a term sheet's), taken as given: nothing is adjusted.\n\n"
                 "It names no tenor, so it is entirely regular: no reference dates and no generation.\n"
                 "The dates must be strictly ascending.">},
    {"dates", as_cfunction(&noargs<"Schedule", "dates", schedule_dates>), kFast,
     checked_doc<no_parameters<"Schedule", "dates">, "dates($self)\n--\n\nThe adjusted coupon dates.">},
    {"periods", as_cfunction(&noargs<"Schedule", "periods", schedule_periods>), kFast,
     checked_doc<no_parameters<"Schedule", "periods">,
                 "periods($self)\n--\n\nThe accrual periods, as half-open `(start, end)` pairs.">},
    {"reference_periods", as_cfunction(&noargs<"Schedule", "reference_periods", schedule_reference_periods>),
     kFast,
     checked_doc<no_parameters<"Schedule", "reference_periods">,
                 "reference_periods($self)\n--\n\nThe reference period each coupon period accrues against.">},
    {"generation", as_cfunction(&noargs<"Schedule", "generation", schedule_generation>), kFast,
     checked_doc<no_parameters<"Schedule", "generation">,
                 "generation($self)\n--\n\n"
                 "The lattice the schedule was generated on, or None when it was built from a bare date list\n"
                 "(or under the Zero rule).">},
    {"previous_date", as_cfunction(&fastcall<schedule_search<previous_sig, Search::Previous>>),
     kFast,
     checked_doc<previous_sig,
                 "previous_date($self, ref_date)\n--\n\n"
                 "The largest schedule date strictly before `ref_date`, if any.">},
    {"next_date", as_cfunction(&fastcall<schedule_search<next_sig, Search::Next>>), kFast,
     checked_doc<next_sig,
                 "next_date($self, ref_date)\n--\n\nThe smallest schedule date strictly after `ref_date`, if any.">},
    {"lower_bound", as_cfunction(&fastcall<schedule_search<lower_bound_sig, Search::LowerBound>>),
     kFast,
     checked_doc<lower_bound_sig,
                 "lower_bound($self, ref_date)\n--\n\n"
                 "The smallest schedule date on or after `ref_date`, if any; unlike next_date, an exact match "
                 "counts.">},
    {"after", as_cfunction(&fastcall<schedule_cut<after_sig, ScheduleOp::Kind::After>>),
     kFast,
     checked_doc<after_sig, "after($self, cutoff)\n--\n\nThe schedule restricted to dates on or after `cutoff`.">},
    {"until", as_cfunction(&fastcall<schedule_cut<until_sig, ScheduleOp::Kind::Until>>),
     kFast,
     checked_doc<until_sig, "until($self, cutoff)\n--\n\nThe schedule restricted to dates on or before `cutoff`.">},
    {"__reversed__", as_cfunction(&noargs<"Schedule", "__reversed__", schedule_reversed>),
     kFast,
     checked_doc<no_parameters<"Schedule", "__reversed__">,
                 "__reversed__($self)\n--\n\n"
                 "Iterate the coupon dates backwards. The class has no sequence slots (a slice could not pass\n"
                 "through them), so reversed() needs saying.">},
    {"__reduce__", as_cfunction(&noargs<"Schedule", "__reduce__", schedule_reduce>), kFast,
     checked_doc<no_parameters<"Schedule", "__reduce__">, "__reduce__($self)\n--\n\n">},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char* schedule_doc = checked_doc<new_sig,
    "Schedule(effective, termination, tenor, calendar, *, convention=None, termination_convention=None, "
    "rule=None, end_of_month=False, first_date=None, next_to_last_date=None)\n--\n\n"
    "The coupon dates in chronological order, and the reference periods they accrue against.\n\n"
    "The two differ only at a stub, where the reference period is the notional quasi-coupon period\n"
    "one tenor from the adjacent coupon: what ACT/ACT ICMA accrues against. A schedule indexes and\n"
    "iterates as its coupon dates.\n\n"
    "Generating one takes the effective and termination dates, a tenor (a Period, a Frequency or a\n"
    "str naming one) and a Calendar; the rest are keyword arguments whose defaults are\n"
    "ModifiedFollowing for interior dates, Unadjusted for the termination date, Backward\n"
    "generation, no end-of-month snapping and no stub anchors.\n\n"
    "    >>> s = Schedule(date(2025, 1, 31), date(2026, 1, 31), 'quarterly', calendars.us.GOVERNMENT_BOND)\n"
    "    >>> len(s), s[0], s[-1]\n"
    "    (5, datetime.date(2025, 1, 31), datetime.date(2026, 1, 31))">;

// Only mapping slots give length and subscript, so slices reach schedule_getitem intact;
// reversed() is served by the __reversed__ method in the method table.
PyType_Slot schedule_slots[] = {
    {Py_tp_doc, const_cast<char*>(schedule_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<schedule_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<SchedulePayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<schedule_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<schedule_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<SchedulePayload, same_schedule>>)},
    {Py_tp_iter, reinterpret_cast<void*>(&unary<schedule_iter>)},
    {Py_mp_length, reinterpret_cast<void*>(&length<schedule_len>)},
    {Py_mp_subscript, reinterpret_cast<void*>(&binary<schedule_getitem>)},
    {Py_tp_methods, schedule_methods},
    {0, nullptr},
};

// Each instance is laid out as Instance<SchedulePayload>, and the dealloc slot destroys that
// payload.
PyType_Spec schedule_spec = {"quelt.Schedule", sizeof(Instance<SchedulePayload>), 0, kClassFlags, schedule_slots};

}  // namespace

// The registry entry that downcast and new_object use to check and make Schedule objects.
ClassDef schedule_class{"Schedule", &schedule_spec};

// Returns a copy of the payload; copies of a recipe share its calendar and origin date list.
Result<SchedulePayload> schedule_arg(PyObject* obj) {
    QUELT_TRY(p, downcast<SchedulePayload>(schedule_class, obj));
    return SchedulePayload{**p};
}

Result<PyObject*> schedule_object(SchedulePayload&& payload) { return new_object(schedule_class, std::move(payload)); }

// Fields are written without zero padding, as datetime.date's repr prints them: January is 1, not
// 01.
void append_date_repr(std::string& out, Date d) {
    const auto ymd = d.to_ymd();
    out += "datetime.date(";
    out += std::to_string(ymd.year);
    out += ", ";
    out += std::to_string(ymd.month);
    out += ", ";
    out += std::to_string(ymd.day);
    out += ')';
}

// The empty case is handled first because s[0] has no date to read; otherwise only the first and
// last dates are shown, with the count.
std::string schedule_repr_text(const Schedule& s) {
    if (s.empty()) return "Schedule([], 0 dates)";
    std::string out = "Schedule([";
    append_date_repr(out, s[0]);
    out += " .. ";
    append_date_repr(out, s[s.size() - 1]);
    out += "], ";
    out += std::to_string(s.size());
    out += " dates)";
    return out;
}

}  // namespace quelt::py

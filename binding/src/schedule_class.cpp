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

namespace quelt::py {

namespace {

template <class F>
PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

Result<const SchedulePayload*> payload_of(PyObject* self) { return self_value<SchedulePayload>(self); }

// A date argument (None is "absent" where the caller says so).
Result<std::optional<Date>> optional_day(PyObject* obj, const char* name) {
    if (!obj || obj == Py_None) return std::optional<Date>{};
    auto d = noted(to_day_number(obj), name);
    if (!d) return err(std::move(d.error()));
    return std::optional<Date>{*d};
}

template <class T, class Parse>
Result<std::optional<T>> optional_member(PyObject* obj, const char* name, Parse parse) {
    if (!obj || obj == Py_None) return std::optional<T>{};
    auto v = noted(parse(obj), name);
    if (!v) return err(std::move(v.error()));
    return std::optional<T>{*v};
}

Result<PyObject*> schedule_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    static constexpr const char* params[] = {"effective",  "termination",           "tenor", "calendar",
                                             "convention", "termination_convention", "rule",  "end_of_month",
                                             "first_date", "next_to_last_date"};
    static constexpr Signature sig{"__new__", "Schedule", params, 4, 4, 6};
    PyObject* a[10];
    if (auto ok = extract_tuple(sig, args, kwargs, a); !ok) return err(std::move(ok.error()));
    ScheduleTerms t;
    auto effective = noted(to_day_number(a[0]), "effective");
    if (!effective) return err(std::move(effective.error()));
    t.effective = *effective;
    auto termination = noted(to_day_number(a[1]), "termination");
    if (!termination) return err(std::move(termination.error()));
    t.termination = *termination;
    auto tenor = noted(period_like(a[2]), "tenor");
    if (!tenor) return err(std::move(tenor.error()));
    t.tenor = *tenor;
    auto cal = noted(calendar_payload_arg(a[3]), "calendar");
    if (!cal) return err(std::move(cal.error()));
    auto conv = optional_member<BusinessDayConvention>(a[4], "convention", parse_business_day_convention);
    if (!conv) return err(std::move(conv.error()));
    t.convention = *conv;
    auto tconv = optional_member<BusinessDayConvention>(a[5], "termination_convention", parse_business_day_convention);
    if (!tconv) return err(std::move(tconv.error()));
    t.termination_convention = *tconv;
    auto rule = optional_member<DateGenerationRule>(a[6], "rule", parse_date_generation_rule);
    if (!rule) return err(std::move(rule.error()));
    t.rule = *rule;
    if (a[7]) {
        auto eom = noted(to_bool(a[7]), "end_of_month");
        if (!eom) return err(std::move(eom.error()));
        t.end_of_month = *eom;
    }
    auto first = optional_day(a[8], "first_date");
    if (!first) return err(std::move(first.error()));
    t.first_date = *first;
    auto ntl = optional_day(a[9], "next_to_last_date");
    if (!ntl) return err(std::move(ntl.error()));
    t.next_to_last_date = *ntl;

    auto recipe = clone_recipe((*cal)->recipe);
    if (!recipe) return err(std::move(recipe.error()));
    // The Calendar object's built calendar is the replay of its recipe.
    auto p = schedule_from_args(t, std::move(*recipe), (*cal)->built);
    if (!p) return err(std::move(p.error()));
    return new_object_of(type, std::move(*p));
}

Result<PyObject*> schedule_from_dates_method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* params[] = {"dates"};
    static constexpr Signature sig{"from_dates", "Schedule", params, 1, 1, 0};
    PyObject* a[1];
    if (auto ok = extract(sig, args, nargs, kwnames, a); !ok) return err(std::move(ok.error()));
    auto dates = noted(to_vector<Date>(a[0], to_day_number), "dates");
    if (!dates) return err(std::move(dates.error()));
    auto p = schedule_from_dates(std::move(*dates));
    if (!p) return err(std::move(p.error()));
    return schedule_object(std::move(*p));
}

// A new list of n items made by make(i); nothing leaks on failure.
template <class Make>
Result<PyObject*> build_list(std::size_t n, Make make) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    if (!list) return fetched();
    for (std::size_t i = 0; i < n; ++i) {
        auto item = make(i);
        if (!item) {
            Py_DECREF(list);
            return err(std::move(item.error()));
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), *item);
    }
    return list;
}

Result<PyObject*> date_list(const Schedule& s, bool reversed) {
    const std::size_t n = s.size();
    return build_list(n, [&](std::size_t i) { return to_py_date(s[reversed ? n - 1 - i : i]); });
}

Result<PyObject*> pair_tuple(DatePair p) {
    auto pair = py_date_pair(p.first, p.second);
    if (!pair) return err(std::move(pair.error()));
    PyObject* t = PyTuple_New(2);
    if (!t) {
        Py_DECREF(pair->first);
        Py_DECREF(pair->second);
        return fetched();
    }
    PyTuple_SET_ITEM(t, 0, pair->first);
    PyTuple_SET_ITEM(t, 1, pair->second);
    return t;
}

Result<PyObject*> period_item(const Schedule& s, std::size_t i) { return pair_tuple(s.period(i)); }
Result<PyObject*> reference_period_item(const Schedule& s, std::size_t i) { return pair_tuple(s.reference_period(i)); }

Result<PyObject*> schedule_dates(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    return date_list((*p)->value, false);
}

Result<PyObject*> schedule_periods(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    const Schedule& s = (*p)->value;
    return build_list(s.period_count(), [&](std::size_t i) { return period_item(s, i); });
}

Result<PyObject*> schedule_reference_periods(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    const Schedule& s = (*p)->value;
    return build_list(s.period_count(), [&](std::size_t i) { return reference_period_item(s, i); });
}

Result<PyObject*> schedule_generation(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    const auto& g = (*p)->value.generation();
    if (!g) return new_ref(Py_None);
    return generation_object(*g);
}

Result<PyObject*> optional_py_date(std::optional<Date> d) {
    if (!d) return new_ref(Py_None);
    return to_py_date(*d);
}

// One date argument, `ref_date` or `cutoff`, by position or keyword.
template <const Signature& Sig>
Result<Date> one_date(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    PyObject* a[1];
    if (auto ok = extract(Sig, args, nargs, kwnames, a); !ok) return err(std::move(ok.error()));
    return noted(to_day_number(a[0]), Sig.params[0]);
}

constexpr const char* ref_date_params[] = {"ref_date"};
constexpr const char* cutoff_params[] = {"cutoff"};
constexpr Signature previous_sig{"previous_date", "Schedule", ref_date_params, 1, 1, 0};
constexpr Signature next_sig{"next_date", "Schedule", ref_date_params, 1, 1, 0};
constexpr Signature lower_bound_sig{"lower_bound", "Schedule", ref_date_params, 1, 1, 0};
constexpr Signature after_sig{"after", "Schedule", cutoff_params, 1, 1, 0};
constexpr Signature until_sig{"until", "Schedule", cutoff_params, 1, 1, 0};

enum class Search { Previous, Next, LowerBound };

template <const Signature& Sig, Search S>
Result<PyObject*> schedule_search(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    auto d = one_date<Sig>(args, nargs, kwnames);
    if (!d) return err(std::move(d.error()));
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    const Schedule& s = (*p)->value;
    switch (S) {
    case Search::Previous: return optional_py_date(s.previous_date(*d));
    case Search::Next: return optional_py_date(s.next_date(*d));
    default: return optional_py_date(s.lower_bound(*d));
    }
}

template <const Signature& Sig, ScheduleOp::Kind K>
Result<PyObject*> schedule_cut(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    auto d = one_date<Sig>(args, nargs, kwnames);
    if (!d) return err(std::move(d.error()));
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    return schedule_object(derive(**p, ScheduleOp{K, *d}));
}

Result<PyObject*> iterate(PyObject* self, bool reversed) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    auto list = date_list((*p)->value, reversed);
    if (!list) return err(std::move(list.error()));
    PyObject* it = PyObject_GetIter(*list);
    Py_DECREF(*list);
    return checked(it);
}

Result<PyObject*> schedule_iter(PyObject* self) { return iterate(self, false); }
Result<PyObject*> schedule_reversed(PyObject* self) { return iterate(self, true); }

Result<Py_ssize_t> schedule_len(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    return static_cast<Py_ssize_t>((*p)->value.size());
}

Result<PyObject*> schedule_getitem(PyObject* self, PyObject* key) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    const Schedule& s = (*p)->value;
    const auto n = static_cast<Py_ssize_t>(s.size());
    if (Py_IS_TYPE(key, &PySlice_Type)) {
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return fetched();
        const Py_ssize_t count = PySlice_AdjustIndices(n, &start, &stop, step);
        return build_list(static_cast<std::size_t>(count), [&](std::size_t i) {
            return to_py_date(s[static_cast<std::size_t>(start + static_cast<Py_ssize_t>(i) * step)]);
        });
    }
    auto index = to_i64(key);
    if (!index) return err(std::move(index.error()));
    std::int64_t i = *index;
    if (i < 0) i += n;
    if (i < 0 || i >= n) return err(Error::index("schedule index out of range"));
    return to_py_date(s[static_cast<std::size_t>(i)]);
}

Result<PyObject*> schedule_repr(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    return py_str(schedule_repr_text((*p)->value));
}

Result<Py_hash_t> schedule_hash(PyObject* self) {
    auto p = payload_of(self);
    if (!p) return err(std::move(p.error()));
    return static_cast<Py_hash_t>((*p)->value.hash());
}

Result<PyObject*> schedule_richcompare(PyObject* a, PyObject* b, int op) {
    if ((op != Py_EQ && op != Py_NE) || !Py_IS_TYPE(b, Py_TYPE(a))) return not_implemented();
    auto x = payload_of(a);
    if (!x) return err(std::move(x.error()));
    auto y = payload_of(b);
    if (!y) return err(std::move(y.error()));
    return py_bool(schedule_eq((*x)->value, (*y)->value) == (op == Py_EQ));
}

PyMethodDef schedule_methods[] = {
    {"from_dates", as_cfunction(&fastcall<schedule_from_dates_method>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_dates(dates)\n--\n\n"
     "A schedule from a list of dates (a term sheet's), taken as given: nothing is adjusted.\n\n"
     "It names no tenor, so it is entirely regular: no reference dates and no generation.\n"
     "The dates must be strictly ascending."},
    {"dates", as_cfunction(&noargs<"Schedule", "dates", schedule_dates>), METH_FASTCALL | METH_KEYWORDS,
     "dates($self)\n--\n\nThe adjusted coupon dates."},
    {"periods", as_cfunction(&noargs<"Schedule", "periods", schedule_periods>), METH_FASTCALL | METH_KEYWORDS,
     "periods($self)\n--\n\nThe accrual periods, as half-open `(start, end)` pairs."},
    {"reference_periods", as_cfunction(&noargs<"Schedule", "reference_periods", schedule_reference_periods>),
     METH_FASTCALL | METH_KEYWORDS,
     "reference_periods($self)\n--\n\nThe reference period each coupon period accrues against."},
    {"generation", as_cfunction(&noargs<"Schedule", "generation", schedule_generation>), METH_FASTCALL | METH_KEYWORDS,
     "generation($self)\n--\n\n"
     "The lattice the schedule was generated on, or None when it was built from a bare date list\n"
     "(or under the Zero rule)."},
    {"previous_date", as_cfunction(&fastcall<schedule_search<previous_sig, Search::Previous>>),
     METH_FASTCALL | METH_KEYWORDS,
     "previous_date($self, ref_date)\n--\n\nThe largest schedule date strictly before `ref_date`, if any."},
    {"next_date", as_cfunction(&fastcall<schedule_search<next_sig, Search::Next>>), METH_FASTCALL | METH_KEYWORDS,
     "next_date($self, ref_date)\n--\n\nThe smallest schedule date strictly after `ref_date`, if any."},
    {"lower_bound", as_cfunction(&fastcall<schedule_search<lower_bound_sig, Search::LowerBound>>),
     METH_FASTCALL | METH_KEYWORDS,
     "lower_bound($self, ref_date)\n--\n\n"
     "The smallest schedule date on or after `ref_date`, if any; unlike next_date, an exact match counts."},
    {"after", as_cfunction(&fastcall<schedule_cut<after_sig, ScheduleOp::Kind::After>>),
     METH_FASTCALL | METH_KEYWORDS,
     "after($self, cutoff)\n--\n\nThe schedule restricted to dates on or after `cutoff`."},
    {"until", as_cfunction(&fastcall<schedule_cut<until_sig, ScheduleOp::Kind::Until>>),
     METH_FASTCALL | METH_KEYWORDS,
     "until($self, cutoff)\n--\n\nThe schedule restricted to dates on or before `cutoff`."},
    {"__reversed__", as_cfunction(&noargs<"Schedule", "__reversed__", schedule_reversed>),
     METH_FASTCALL | METH_KEYWORDS,
     "__reversed__($self)\n--\n\n"
     "Iterate the coupon dates backwards. The class has no sequence slots (a slice could not pass\n"
     "through them), so reversed() needs saying."},
    {"__reduce__", as_cfunction(&noargs<"Schedule", "__reduce__", schedule_reduce>), METH_FASTCALL | METH_KEYWORDS,
     "__reduce__($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char schedule_doc[] =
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
    "    (5, datetime.date(2025, 1, 31), datetime.date(2026, 1, 31))";

PyType_Slot schedule_slots[] = {
    {Py_tp_doc, const_cast<char*>(schedule_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<schedule_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<SchedulePayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<schedule_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<schedule_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<schedule_richcompare>)},
    {Py_tp_iter, reinterpret_cast<void*>(&unary<schedule_iter>)},
    {Py_mp_length, reinterpret_cast<void*>(&length<schedule_len>)},
    {Py_mp_subscript, reinterpret_cast<void*>(&binary<schedule_getitem>)},
    {Py_tp_methods, schedule_methods},
    {0, nullptr},
};

PyType_Spec schedule_spec = {"quelt.Schedule", sizeof(Instance<SchedulePayload>), 0, kClassFlags, schedule_slots};

}  // namespace

ClassDef schedule_class{"Schedule", &schedule_spec};

Result<SchedulePayload> schedule_argument(PyObject* obj) {
    auto p = downcast<SchedulePayload>(schedule_class, obj);
    if (!p) return err(std::move(p.error()));
    return SchedulePayload{**p};
}

Result<PyObject*> schedule_object(SchedulePayload&& payload) { return new_object(schedule_class, std::move(payload)); }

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

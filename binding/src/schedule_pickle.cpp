// A Schedule pickles as its recipe in plain Python values:
//   (_rebuild_schedule, (origin, ops))
// origin: the list of dates given to from_dates, or the ten generation
// arguments (effective, termination, tenor Period, Calendar, convention,
// termination_convention, rule, end_of_month, first_date, next_to_last_date);
// ops: ("after" | "until", cutoff) per cut, oldest first.
#include <array>
#include <string_view>

#include "calendar_class.hpp"
#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "enum_classes.hpp"
#include "enum_names.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "period_class.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "schedule_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// A tuple of the made items, each stolen; on any failure every made item is
// released and the first error (in argument order) returned.
template <class... Made>
Result<PyObject*> tuple_of(Result<Made>*... items) {
    constexpr std::size_t n = sizeof...(items);
    std::array<Result<PyObject*>*, n> made{items...};
    std::array<Ref, n> held;
    for (std::size_t i = 0; i < n; ++i) {
        if (*made[i]) held[i] = Ref(**made[i]);
    }
    for (auto* r : made) {
        if (!*r) return err(std::move(r->error()));
    }
    Ref t(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!t.get()) return fetched();
    for (std::size_t i = 0; i < n; ++i) PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), held[i].release());
    return t.release();
}

Result<PyObject*> str_of(std::string_view s) { return py_str(s); }

Result<PyObject*> args_to_pickle(const ScheduleArgs& a) {
    // A new Calendar object, as each pickle has written one, holding a copy
    // of the kept calendar: nothing is replayed.  Made first, as the copy is
    // the one step that may throw.
    Result<PyObject*> calendar = calendar_object(CalendarPayload{*a.calendar});
    Result<PyObject*> effective = to_py_date(a.effective);
    Result<PyObject*> termination = to_py_date(a.termination);
    Result<PyObject*> tenor = period_object(a.tenor);
    Result<PyObject*> convention = str_of(display_name(a.convention));
    Result<PyObject*> termination_convention = str_of(display_name(a.termination_convention));
    Result<PyObject*> rule = str_of(display_name(a.rule));
    Result<PyObject*> eom = py_bool(a.end_of_month);
    Result<PyObject*> first = to_py_date_or_none(a.first_date);
    Result<PyObject*> ntl = to_py_date_or_none(a.next_to_last_date);
    return tuple_of(&effective, &termination, &tenor, &calendar, &convention, &termination_convention, &rule, &eom,
                    &first, &ntl);
}

Result<PyObject*> dates_to_pickle(const std::vector<Date>& dates) {
    return build_list(dates.size(), [&](std::size_t i) { return to_py_date(dates[i]); });
}

Result<PyObject*> op_to_pickle(ScheduleOp op) {
    Result<PyObject*> name = str_of(op.kind == ScheduleOp::Kind::After ? "after" : "until");
    Result<PyObject*> cutoff = to_py_date(op.cutoff);
    return tuple_of(&name, &cutoff);
}

Result<PyObject*> ops_to_pickle(const std::vector<ScheduleOp>& ops) {
    return build_list(ops.size(), [&](std::size_t i) { return op_to_pickle(ops[i]); });
}

// --- reading ------------------------------------------------------------------

// Item i of a tuple (or subclass), borrowed; IndexError past its end.
Result<PyObject*> item(PyObject* tuple, Py_ssize_t i) { return checked(PyTuple_GetItem(tuple, i)); }

Result<std::optional<Date>> optional_item_date(PyObject* tuple, Py_ssize_t i) {
    QUELT_TRY(o, item(tuple, i));
    if (*o == Py_None) return std::optional<Date>{};
    QUELT_TRY(d, to_day_number(*o));
    return std::optional<Date>{*d};
}

template <class T, class Conv>
Result<T> read_item(PyObject* tuple, Py_ssize_t i, Conv conv) {
    QUELT_TRY(o, item(tuple, i));
    return conv(*o);
}

// The ten-item generated origin, each item read before the next is fetched.
Result<SchedulePayload> read_generated(PyObject* origin) {
    if (!PyTuple_Check(origin)) return err(not_instance(origin, "tuple"));
    ScheduleTerms t;
    QUELT_TRY(effective, read_item<Date>(origin, 0, to_day_number));
    t.effective = *effective;
    QUELT_TRY(termination, read_item<Date>(origin, 1, to_day_number));
    t.termination = *termination;
    QUELT_TRY(tenor, read_item<Period>(origin, 2, period_like));
    t.tenor = *tenor;
    // A Calendar object, so within the recipe limits already: every maker of one counts it.
    QUELT_TRY(cal, read_item<std::shared_ptr<const CalendarPayload>>(origin, 3, shared_calendar_arg));
    QUELT_TRY(conv, read_item<BusinessDayConvention>(origin, 4, parse_business_day_convention));
    t.convention = *conv;
    QUELT_TRY(tconv, read_item<BusinessDayConvention>(origin, 5, parse_business_day_convention));
    t.termination_convention = *tconv;
    QUELT_TRY(rule, read_item<DateGenerationRule>(origin, 6, parse_date_generation_rule));
    t.rule = *rule;
    QUELT_TRY(eom, read_item<bool>(origin, 7, to_bool));
    t.end_of_month = *eom;
    QUELT_TRY(first, optional_item_date(origin, 8));
    t.first_date = *first;
    QUELT_TRY(ntl, optional_item_date(origin, 9));
    t.next_to_last_date = *ntl;
    return schedule_from_args(t, std::move(*cal));
}

Result<SchedulePayload> read_origin(PyObject* origin) {
    if (!PyUnicode_Check(origin)) {
        auto dates = to_vector<Date>(origin, to_day_number, kScheduleDateListReadLimit);
        if (dates) return schedule_from_dates(std::move(*dates));
        // Not a date list: read it as the generated form instead, unless the
        // attempt's failure must propagate.
        QUELT_CHECK(discard(std::move(dates.error())));
    }
    return read_generated(origin);
}

// One ("after" | "until", cutoff) entry: the cutoff is read before the name.
Result<ScheduleOp> read_op(PyObject* entry) {
    if (!PyTuple_Check(entry)) return err(not_instance(entry, "tuple"));
    QUELT_TRY(cutoff, read_item<Date>(entry, 1, to_day_number));
    QUELT_TRY(name, read_item<std::string_view>(entry, 0, to_str));
    if (*name == "after") return ScheduleOp{ScheduleOp::Kind::After, *cutoff};
    if (*name == "until") return ScheduleOp{ScheduleOp::Kind::Until, *cutoff};
    return err(Error::quelt("unknown schedule op " + quoted_literal(*name)));
}

// Item i of the list as a new reference, taken inside the list's critical
// section; nullptr once the walk is over (the list shrank, or i reached the
// length the walk began with).
PyObject* take_item(PyObject* list, Py_ssize_t i, Py_ssize_t initial) {
    PyObject* out = nullptr;
    Py_BEGIN_CRITICAL_SECTION(list);
    if (i < initial && i < PyList_GET_SIZE(list)) out = Py_NewRef(PyList_GET_ITEM(list, i));
    Py_END_CRITICAL_SECTION();
    return out;
}

constexpr const char* rebuild_params[] = {"origin", "ops"};
constexpr Signature rebuild_sig{.name = "_rebuild_schedule", .params = rebuild_params, .npos = 2, .nreq = 2};

Result<PyObject*> rebuild_schedule(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> a;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, a));
    PyObject* ops = a[1];
    if (!PyList_Check(ops)) return err(not_instance(ops, "list").with_note("ops"));

    QUELT_TRY(payload, read_origin(a[0]));

    // Cuts never fail, so reading every entry first and then applying them
    // all raises the same first error as applying each as it is read.
    Py_ssize_t initial = 0;
    Py_BEGIN_CRITICAL_SECTION(ops);
    initial = PyList_GET_SIZE(ops);
    Py_END_CRITICAL_SECTION();
    std::vector<ScheduleOp> cuts;
    cuts.reserve(static_cast<std::size_t>(initial));
    for (Py_ssize_t i = 0;; ++i) {
        Ref entry(take_item(ops, i, initial));
        if (!entry.get()) break;
        QUELT_TRY(op, read_op(entry.get()));
        cuts.push_back(*op);
    }
    return schedule_object(derive_all(std::move(*payload), std::move(cuts)));
}


}  // namespace

Result<PyObject*> schedule_reduce(PyObject* self) {
    QUELT_TRY(p, self_value<SchedulePayload>(self));
    const ScheduleRecipe& r = (*p)->recipe;
    Result<PyObject*> origin = std::holds_alternative<DateList>(r.origin)
                                   ? dates_to_pickle(*std::get<DateList>(r.origin))
                                   : args_to_pickle(std::get<ScheduleArgs>(r.origin));
    Result<PyObject*> ops = ops_to_pickle(r.ops);
    Result<PyObject*> state = tuple_of(&origin, &ops);
    Result<PyObject*> f = rebuild_callable(rebuild_schedule_def);
    return tuple_of(&f, &state);
}

PyMethodDef rebuild_schedule_def = {
    "_rebuild_schedule",
    as_cfunction(&fastcall<rebuild_schedule>),
    kFast,
    checked_doc<rebuild_sig,
                "_rebuild_schedule(origin, ops)\n--\n\n"
                "Replay a pickled schedule: its generation arguments, then the slices.">,
};

}  // namespace quelt::py

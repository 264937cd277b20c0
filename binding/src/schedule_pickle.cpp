// A Schedule pickles as its recipe in plain Python values:
//   (_rebuild_schedule, (origin, ops))
// origin: the list of dates given to from_dates, or the ten generation
// arguments (effective, termination, tenor Period, Calendar, convention,
// termination_convention, rule, end_of_month, first_date, next_to_last_date);
// ops: ("after" | "until", cutoff) per cut, oldest first.
#include <string_view>

#include "calendar_class.hpp"
#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "enum_classes.hpp"
#include "enum_names.hpp"
#include "frame.hpp"
#include "period_class.hpp"
#include "quoted_literal.hpp"
#include "registry.hpp"
#include "schedule_class.hpp"

namespace quelt::py {

namespace {

template <class F>
PyCFunction as_cfunction(F f) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

Result<PyObject*> optional_py_date(const std::optional<Date>& d) {
    if (!d) return new_ref(Py_None);
    return to_py_date(*d);
}

// Steals each item; on any failure releases every one.
Result<PyObject*> tuple_of(std::initializer_list<Result<PyObject*>*> items) {
    bool ok = true;
    for (auto* r : items) ok = ok && r->has_value();
    if (!ok) {
        Error first = Error::internal("no error");
        bool have = false;
        for (auto* r : items) {
            if (r->has_value()) Py_DECREF(**r);
            else if (!have) {
                first = std::move(r->error());
                have = true;
            }
        }
        return err(std::move(first));
    }
    PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
    if (!t) {
        for (auto* r : items) Py_DECREF(**r);
        return fetched();
    }
    Py_ssize_t i = 0;
    for (auto* r : items) PyTuple_SET_ITEM(t, i++, **r);
    return t;
}

Result<PyObject*> str_of(std::string_view s) { return py_str(s); }

Result<PyObject*> args_to_pickle(const ScheduleArgs& a) {
    auto recipe = clone_recipe(*a.calendar);
    if (!recipe) return err(std::move(recipe.error()));
    auto payload = build_calendar_payload(std::move(*recipe));
    if (!payload) return err(std::move(payload.error()));
    Result<PyObject*> effective = to_py_date(a.effective);
    Result<PyObject*> termination = to_py_date(a.termination);
    Result<PyObject*> tenor = period_object(a.tenor);
    Result<PyObject*> calendar = calendar_object(std::move(*payload));
    Result<PyObject*> convention = str_of(display_name(a.convention));
    Result<PyObject*> termination_convention = str_of(display_name(a.termination_convention));
    Result<PyObject*> rule = str_of(display_name(a.rule));
    Result<PyObject*> eom = py_bool(a.end_of_month);
    Result<PyObject*> first = optional_py_date(a.first_date);
    Result<PyObject*> ntl = optional_py_date(a.next_to_last_date);
    return tuple_of({&effective, &termination, &tenor, &calendar, &convention, &termination_convention, &rule, &eom,
                     &first, &ntl});
}

Result<PyObject*> dates_to_pickle(const std::vector<Date>& dates) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(dates.size()));
    if (!list) return fetched();
    for (std::size_t i = 0; i < dates.size(); ++i) {
        auto d = to_py_date(dates[i]);
        if (!d) {
            Py_DECREF(list);
            return err(std::move(d.error()));
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), *d);
    }
    return list;
}

Result<PyObject*> op_to_pickle(ScheduleOp op) {
    Result<PyObject*> name = str_of(op.kind == ScheduleOp::Kind::After ? "after" : "until");
    Result<PyObject*> cutoff = to_py_date(op.cutoff);
    return tuple_of({&name, &cutoff});
}

Result<PyObject*> ops_to_pickle(const std::vector<ScheduleOp>& ops) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(ops.size()));
    if (!list) return fetched();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        auto t = op_to_pickle(ops[i]);
        if (!t) {
            Py_DECREF(list);
            return err(std::move(t.error()));
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), *t);
    }
    return list;
}

// --- reading ------------------------------------------------------------------

// Item i of a tuple (or subclass), borrowed; IndexError past its end.
Result<PyObject*> item(PyObject* tuple, Py_ssize_t i) { return checked(PyTuple_GetItem(tuple, i)); }

Result<std::optional<Date>> optional_item_date(PyObject* tuple, Py_ssize_t i) {
    auto o = item(tuple, i);
    if (!o) return err(std::move(o.error()));
    if (*o == Py_None) return std::optional<Date>{};
    auto d = to_day_number(*o);
    if (!d) return err(std::move(d.error()));
    return std::optional<Date>{*d};
}

template <class T, class Conv>
Result<T> read_item(PyObject* tuple, Py_ssize_t i, Conv conv) {
    auto o = item(tuple, i);
    if (!o) return err(std::move(o.error()));
    return conv(*o);
}

#define QUELT_READ(var, expr)                         \
    auto var = (expr);                                \
    if (!var) return err(std::move(var.error()))

// The ten-item generated origin, each item read before the next is fetched.
Result<SchedulePayload> read_generated(PyObject* origin) {
    if (!PyTuple_Check(origin)) return err(not_instance(origin, "tuple"));
    ScheduleTerms t;
    QUELT_READ(effective, read_item<Date>(origin, 0, to_day_number));
    t.effective = *effective;
    QUELT_READ(termination, read_item<Date>(origin, 1, to_day_number));
    t.termination = *termination;
    QUELT_READ(tenor, read_item<Period>(origin, 2, period_like));
    t.tenor = *tenor;
    QUELT_READ(cal, read_item<const CalendarPayload*>(origin, 3, calendar_payload_arg));
    QUELT_READ(conv, read_item<BusinessDayConvention>(origin, 4, parse_business_day_convention));
    t.convention = *conv;
    QUELT_READ(tconv, read_item<BusinessDayConvention>(origin, 5, parse_business_day_convention));
    t.termination_convention = *tconv;
    QUELT_READ(rule, read_item<DateGenerationRule>(origin, 6, parse_date_generation_rule));
    t.rule = *rule;
    QUELT_READ(eom, read_item<bool>(origin, 7, to_bool));
    t.end_of_month = *eom;
    QUELT_READ(first, optional_item_date(origin, 8));
    t.first_date = *first;
    QUELT_READ(ntl, optional_item_date(origin, 9));
    t.next_to_last_date = *ntl;
    QUELT_READ(recipe, clone_recipe((*cal)->recipe));
    return schedule_from_args(t, std::move(*recipe), (*cal)->built);
}

Result<SchedulePayload> read_origin(PyObject* origin) {
    if (!PyUnicode_Check(origin)) {
        auto dates = to_vector<Date>(origin, to_day_number);
        if (dates) return schedule_from_dates(std::move(*dates));
        // Not a date list: read it as the generated form instead, unless the
        // attempt's failure must propagate.
        if (must_propagate(dates.error())) return err(std::move(dates.error()));
    }
    return read_generated(origin);
}

// One ("after" | "until", cutoff) entry: the cutoff is read before the name.
Result<ScheduleOp> read_op(PyObject* entry) {
    if (!PyTuple_Check(entry)) return err(not_instance(entry, "tuple"));
    QUELT_READ(cutoff, read_item<Date>(entry, 1, to_day_number));
    QUELT_READ(name, read_item<std::string_view>(entry, 0, to_str));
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

Result<PyObject*> rebuild_schedule(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static constexpr const char* params[] = {"origin", "ops"};
    static constexpr Signature sig{"_rebuild_schedule", nullptr, params, 2, 2, 0};
    PyObject* a[2];
    if (auto ok = extract(sig, args, nargs, kwnames, a); !ok) return err(std::move(ok.error()));
    PyObject* ops = a[1];
    if (!PyList_Check(ops)) return err(not_instance(ops, "list").with_note("ops"));

    QUELT_READ(payload, read_origin(a[0]));

    // Cuts never fail, so reading every entry first and then applying them
    // all raises the same first error as applying each as it is read.
    Py_ssize_t initial = 0;
    Py_BEGIN_CRITICAL_SECTION(ops);
    initial = PyList_GET_SIZE(ops);
    Py_END_CRITICAL_SECTION();
    std::vector<ScheduleOp> cuts;
    cuts.reserve(static_cast<std::size_t>(initial));
    for (Py_ssize_t i = 0;; ++i) {
        PyObject* entry = take_item(ops, i, initial);
        if (!entry) break;
        auto op = read_op(entry);
        Py_DECREF(entry);
        if (!op) return err(std::move(op.error()));
        cuts.push_back(*op);
    }
    return schedule_object(derive_all(std::move(*payload), std::move(cuts)));
}

#undef QUELT_READ

}  // namespace

Result<PyObject*> schedule_reduce(PyObject* self) {
    auto p = self_value<SchedulePayload>(self);
    if (!p) return err(std::move(p.error()));
    const ScheduleRecipe& r = (*p)->recipe;
    Result<PyObject*> origin = std::holds_alternative<DateList>(r.origin)
                                   ? dates_to_pickle(*std::get<DateList>(r.origin))
                                   : args_to_pickle(std::get<ScheduleArgs>(r.origin));
    Result<PyObject*> ops = ops_to_pickle(r.ops);
    Result<PyObject*> state = tuple_of({&origin, &ops});
    Result<PyObject*> f = rebuild_callable("_rebuild_schedule");
    return tuple_of({&f, &state});
}

PyMethodDef rebuild_schedule_def = {
    "_rebuild_schedule",
    as_cfunction(&fastcall<rebuild_schedule>),
    METH_FASTCALL | METH_KEYWORDS,
    "_rebuild_schedule(origin, ops)\n--\n\n"
    "Replay a pickled schedule: its generation arguments, then the slices.",
};

}  // namespace quelt::py

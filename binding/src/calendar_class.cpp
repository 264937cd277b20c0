// The Calendar class: a weekend and holiday rules deciding business days.
// Every date question answers from the built calendar's day tables; every
// derivation returns a new object whose recipe is the old one plus a step.
#include "calendar_class.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "class_frame.hpp"
#include "convert.hpp"
#include "convert_date.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "period_class.hpp"
#include "ref.hpp"
#include "rule_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

// Serves __reduce__ in the method table below.
Result<PyObject*> calendar_reduce(PyObject* self);  // calendar_pickle.cpp

namespace {

// self's built calendar: the replay of its recipe.
Result<const Calendar*> self_calendar(PyObject* self) {
    // QUELT_TRY unwraps the payload or returns its error; the pointer is into self's payload and
    // stays valid while self lives.
    QUELT_TRY(p, self_value<CalendarPayload>(self));
    return &(*p)->built;
}

// Each item is read through parse_weekday, and no more than kRecipeListReadLimit items are read.
Result<std::vector<Weekday>> weekend_arg(PyObject* obj) {
    return to_vector<Weekday>(obj, parse_weekday, kRecipeListReadLimit);
}
Result<std::vector<Rule>> rules_arg(PyObject* obj) { return to_vector<Rule>(obj, rule_arg, kRecipeListReadLimit); }

// --- constructor and getters ----------------------------------------------------

constexpr const char* new_params[] = {"name", "weekend", "rules"};
// Only name is required; weekend and rules may be given by position or by keyword.
constexpr Signature new_sig{.name = "__new__", .cls = "Calendar", .params = new_params, .npos = 3, .nreq = 1};

Result<PyObject*> calendar_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Args<new_sig> a;
    QUELT_CHECK(extract_tuple<new_sig>(args, kwargs, a));
    QUELT_TRY(name, noted(to_str(a[0]), "name"));
    std::vector<Weekday> weekend;
    // A left-out weekend stays an empty vector, as does left-out rules below.
    if (a[1]) {
        QUELT_TRY(w, noted(weekend_arg(a[1]), "weekend"));
        weekend = std::move(*w);
    }
    std::vector<Rule> rules;
    if (a[2]) {
        QUELT_TRY(r, noted(rules_arg(a[2]), "rules"));
        rules = std::move(*r);
    }
    CalendarRecipe recipe(CustomOrigin{std::string(*name), std::move(weekend), std::move(rules)});
    // The new origin is checked against the recipe size limits before any table is built.
    QUELT_CHECK(RecipeBudget().add_origin(recipe.origin));
    QUELT_TRY(p, build_calendar_payload(std::move(recipe)));
    // new_object_of uses the given type, so a subclass call yields an instance of the subclass.
    return new_object_of(type, std::move(*p));
}

Result<PyObject*> get_name(PyObject* self) {
    QUELT_TRY(c, self_calendar(self));
    return py_str((*c)->name());
}

Result<PyObject*> get_weekend(PyObject* self) {
    QUELT_TRY(c, self_calendar(self));
    const Weekend weekend = (*c)->weekend();
    // Sized by weekend.size(), which must equal the number of weekdays in kWeekdays that weekend
    // contains, or slots would stay empty.
    Ref t(PyTuple_New(static_cast<Py_ssize_t>(weekend.size())));
    if (!t.get()) return fetched();
    Py_ssize_t i = 0;
    // Walking kWeekdays in order gives the tuple that order, whatever order the weekend was built
    // in.
    for (const Weekday w : kWeekdays) {
        if (!weekend.contains(w)) continue;
        // On failure Ref drops the partly filled tuple; tuple deallocation skips its still-null
        // slots.
        QUELT_TRY(o, weekday_object(w));
        PyTuple_SET_ITEM(t.get(), i++, *o);
    }
    return t.release();
}

// --- date questions --------------------------------------------------------------

constexpr const char* date_params[] = {"date"};

// One wrapper per question: (self, date) -> result.
template <const Signature& Sig, Result<PyObject*> (*Ask)(const Calendar&, Date)>
[[gnu::noinline]]
Result<PyObject*> date_question_general(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Every check here repeats what the fast path tried, but with error reporting, so a rejected
    // call raises the precise TypeError or ValueError.
    Args<Sig> a;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, a));
    // noted tags any conversion error with the parameter name.
    QUELT_TRY(d, noted(to_day_number(a[0]), "date"));
    QUELT_TRY(c, self_calendar(self));
    return Ask(**c, *d);
}

// A well-formed call with an exact date, by position or keyword, answers
// without building a Result per argument; anything else, and any refusal,
// takes the general path, which judges and reports it.  adjust and advance
// do the same.
template <const Signature& Sig, Result<PyObject*> (*Ask)(const Calendar&, Date)>
Result<PyObject*> date_question(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // Null when self has no constructed payload, which sends the call to the general path.
    const CalendarPayload* p = constructed_value<CalendarPayload>(self);
    Args<Sig> a;
    // Every failed check falls through quietly; the general path gathers the arguments again and
    // reports the first failure.
    if (Date d; p && gather<Sig>(args, nargs, kwnames, a) && exact_day(a[0], d)) [[likely]] return Ask(p->built, d);
    return date_question_general<Sig, Ask>(self, args, nargs, kwnames);
}

// Defines each question's signature and answer function from one expression, so the method table
// can pair them by name.
#define QUELT_QUESTION(fn, expr)                                                  \
    constexpr Signature fn##_sig{.name = #fn, .cls = "Calendar", .params = date_params, .npos = 1, .nreq = 1}; \
    Result<PyObject*> fn##_answer(const Calendar& c, Date d) { return expr; }

// The next and previous business-day questions answer None when no business day exists inside the
// supported span.
QUELT_QUESTION(is_weekend, py_bool(c.is_weekend(d)))
QUELT_QUESTION(is_holiday, py_bool(c.is_holiday(d)))
QUELT_QUESTION(is_business_day, py_bool(c.is_business_day(d)))
QUELT_QUESTION(next_business_day, to_py_date_or_none(c.next_business_day(d)))
QUELT_QUESTION(prev_business_day, to_py_date_or_none(c.prev_business_day(d)))
QUELT_QUESTION(first_business_day_of_month, to_py_date_or_none(c.first_business_day_of_month(d)))
QUELT_QUESTION(last_business_day_of_month, to_py_date_or_none(c.last_business_day_of_month(d)))

#undef QUELT_QUESTION

constexpr const char* adjust_params[] = {"date", "convention"};
// Both date and convention are required.
constexpr Signature adjust_sig{.name = "adjust", .cls = "Calendar", .params = adjust_params, .npos = 2, .nreq = 2};

[[gnu::noinline]]
Result<PyObject*> calendar_adjust_general(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<adjust_sig> a;
    QUELT_CHECK(extract<adjust_sig>(args, nargs, kwnames, a));
    QUELT_TRY(d, noted(to_day_number(a[0]), "date"));
    // Accepts a BusinessDayConvention member or its spelling, as the fast path's convention_value
    // does.
    QUELT_TRY(conv, noted(parse_business_day_convention(a[1]), "convention"));
    QUELT_TRY(c, self_calendar(self));
    // lift turns the Expected from adjust into a Result, carrying its failure as the Python error.
    QUELT_TRY(r, lift((*c)->adjust(*d, *conv)));
    // The original argument object travels with the result date.
    return to_py_date_or_same(*r, a[0]);
}

Result<PyObject*> calendar_adjust(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // An exact date and a convention, a member or its spelling.
    const CalendarPayload* p = constructed_value<CalendarPayload>(self);
    Args<adjust_sig> a;
    ExactDay d;
    BusinessDayConvention conv;
    // Any failed check, or a failed adjust below, goes to the general path, which repeats the work
    // and reports the error.
    if (p && gather<adjust_sig>(args, nargs, kwnames, a) && exact_day(a[0], d) && convention_value(a[1], conv))
        [[likely]] {
        if (const Expected<Date> r = p->built.adjust(d.day, conv)) [[likely]] return to_py_date_or_same(*r, a[0], &d);
    }
    return calendar_adjust_general(self, args, nargs, kwnames);
}

constexpr const char* advance_params[] = {"date", "period", "convention", "end_of_month"};
// Four parameters; end_of_month alone may be left out.
constexpr Signature advance_sig{.name = "advance", .cls = "Calendar", .params = advance_params, .npos = 4, .nreq = 3};
// end_of_month when left out, read by both paths (the docstring is checked against it below).
constexpr bool advance_end_of_month = false;

[[gnu::noinline]]
Result<PyObject*> calendar_advance_general(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<advance_sig> a;
    QUELT_CHECK(extract<advance_sig>(args, nargs, kwnames, a));
    QUELT_TRY(d, noted(to_day_number(a[0]), "date"));
    QUELT_TRY(period, noted(period_like(a[1]), "period"));
    QUELT_TRY(conv, noted(parse_business_day_convention(a[2]), "convention"));
    // advance_end_of_month is the default both paths share, and the static_assert below ties it to
    // the docstring.
    bool eom = advance_end_of_month;
    if (a[3]) {
        // to_bool can accept more than an exact bool; the fast path accepts only True or False.
        QUELT_TRY(b, noted(to_bool(a[3]), "end_of_month"));
        eom = *b;
    }
    QUELT_TRY(c, self_calendar(self));
    QUELT_TRY(r, lift((*c)->advance(*d, period->unit, period->length, *conv, eom)));
    return to_py_date_or_same(*r, a[0]);
}

Result<PyObject*> calendar_advance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // As in adjust: an exact date, a Period, a convention, and end_of_month
    // absent or a bool.
    const CalendarPayload* p = constructed_value<CalendarPayload>(self);
    Args<advance_sig> a;
    ExactDay d;
    Period period;
    BusinessDayConvention conv;
    // An end_of_month that is not an exact bool, such as 1, skips the fast path, and the general
    // path converts it with to_bool.
    if (p && gather<advance_sig>(args, nargs, kwnames, a) && (!a[3] || PyBool_Check(a[3])) && exact_day(a[0], d) &&
        period_member(a[1], period) && convention_value(a[2], conv)) [[likely]] {
        // After PyBool_Check an identity test suffices, since True and False are single objects.
        const bool eom = a[3] ? a[3] == Py_True : advance_end_of_month;
        // This advance overload also takes the date's already split fields from d.split(); a
        // failed advance falls through to the general path for its error.
        if (const auto r = p->built.advance(d.day, d.split(), period.unit, period.length, conv, eom)) [[likely]] {
            return to_py_date_or_same(*r, a[0], &d);
        }
    }
    return calendar_advance_general(self, args, nargs, kwnames);
}

// --- range scans ---------------------------------------------------------------------

constexpr const char* range_params[] = {"start", "end"};
// holidays and business_days share the range parameters start and end.
constexpr Signature holidays_sig{.name = "holidays", .cls = "Calendar", .params = range_params, .npos = 2, .nreq = 2};
constexpr Signature business_days_sig{
    .name = "business_days", .cls = "Calendar", .params = range_params, .npos = 2, .nreq = 2};

template <const Signature& Sig, bool Holidays>
Result<PyObject*> range_scan(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<Sig> a;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, a));
    QUELT_TRY(s, noted(to_day_number(a[0]), "start"));
    QUELT_TRY(e, noted(to_day_number(a[1]), "end"));
    QUELT_TRY(c, self_calendar(self));
    const Calendar& cal = **c;
    // The branch is chosen at compile time, so each instantiation holds only one kind of scan.
    if constexpr (Holidays) {
        // A slice of the day table's holiday list, its fields already split:
        // no scan, no allocation but the dates.  The search stays detached
        // like the scan, reading only the calendar.
        std::span<const HolidayEntry> found;
        // The calendar stays alive through the caller's reference to self, so the interpreter lock
        // can be released during the search.
        Py_BEGIN_ALLOW_THREADS
        found = cal.holiday_entries(*s, *e);
        Py_END_ALLOW_THREADS
        return py_date_list(found);
    }
    // Filled while the interpreter lock is released, then turned into Python dates only after the
    // lock is held again.
    std::vector<Date> days;
    bool out_of_memory = false;
    // The scan reads only the calendar (kept alive by the caller's reference
    // to self) and allocates only the vector: no interpreter object while detached.
    Py_BEGIN_ALLOW_THREADS
    try {
        days = cal.business_days(*s, *e);
    } catch (const std::exception&) {  // bad_alloc or length_error: nothing else is thrown here
        out_of_memory = true;
    }
    Py_END_ALLOW_THREADS
    if (out_of_memory) {
        // Raised only after reattaching, since setting a Python error needs the thread attached.
        PyErr_NoMemory();
        return fetched();
    }
    return py_date_list(days);
}

// --- derivations ------------------------------------------------------------------------

Result<PyObject*> derive(PyObject* self, CalendarOp op, const Calendar* other = nullptr) {
    // self is left unchanged: append_op makes the next payload, and calendar_object wraps it in a
    // new Calendar.
    QUELT_TRY(p, self_value<CalendarPayload>(self));
    QUELT_TRY(next, append_op(**p, std::move(op), other));
    return calendar_object(std::move(*next));
}

constexpr const char* name_params[] = {"name"};
// One required parameter, name.
constexpr Signature with_name_sig{.name = "with_name", .cls = "Calendar", .params = name_params, .npos = 1, .nreq = 1};

Result<PyObject*> with_name(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<with_name_sig> a;
    QUELT_CHECK(extract<with_name_sig>(args, nargs, kwnames, a));
    QUELT_TRY(name, noted(to_str(a[0]), "name"));
    // The name is copied into the step, so the recipe does not depend on the Python string.
    return derive(self, WithName{std::string(*name)});
}

constexpr const char* weekend_params[] = {"weekend"};
constexpr Signature with_weekend_sig{
    .name = "with_weekend", .cls = "Calendar", .params = weekend_params, .npos = 1, .nreq = 1};

Result<PyObject*> with_weekend(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<with_weekend_sig> a;
    QUELT_CHECK(extract<with_weekend_sig>(args, nargs, kwnames, a));
    QUELT_TRY(w, noted(weekend_arg(a[0]), "weekend"));
    // Weekdays are read as in the constructor, up to the same item limit.
    return derive(self, WithWeekend{std::move(*w)});
}

constexpr const char* rule_params[] = {"rule"};
constexpr Signature with_rule_sig{.name = "with_rule", .cls = "Calendar", .params = rule_params, .npos = 1, .nreq = 1};

Result<PyObject*> with_rule(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<with_rule_sig> a;
    QUELT_CHECK(extract<with_rule_sig>(args, nargs, kwnames, a));
    QUELT_TRY(r, noted(rule_arg(a[0]), "rule"));
    // The parsed rule is copied into the step.
    return derive(self, WithRule{*r});
}

constexpr const char* other_params[] = {"other"};
constexpr Signature union_sig{.name = "union", .cls = "Calendar", .params = other_params, .npos = 1, .nreq = 1};

Result<PyObject*> calendar_union(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<union_sig> a;
    QUELT_CHECK(extract<union_sig>(args, nargs, kwnames, a));
    // Accepts only Calendar instances; anything else raises with the parameter name other.
    QUELT_TRY(o, noted(calendar_arg(a[0]), "other"));
    // The receiver is within the limit already; the union nests `other` one level down.
    if (union_depth(*(*o)->recipe) >= kMaxUnionDepth) return err(union_depth_error());
    // Shared, not copied: append_op counts it through the union as if it were.
    return derive(self, UnionOp{(*o)->recipe}, &(*o)->built);
}

// --- identity ----------------------------------------------------------------------------

Result<PyObject*> calendar_repr(PyObject* self) {
    // The repr is written from the recipe, the steps that built the calendar, not from its dates.
    QUELT_TRY(p, self_value<CalendarPayload>(self));
    std::string s;
    QUELT_CHECK(append_recipe_repr(s, *(*p)->recipe));
    return py_str(s);
}

Result<Py_hash_t> calendar_hash(PyObject* self) {
    QUELT_TRY(p, self_value<CalendarPayload>(self));
    // Hashes the recipe, the same structure richcompare compares.
    SipHasher13 h;
    QUELT_CHECK(recipe_hash(*(*p)->recipe, h));
    return static_cast<Py_hash_t>(h.finish_py());
}

Result<PyObject*> calendar_richcompare(PyObject* a, PyObject* b, int op) {
    // Ordering comparisons return NotImplemented, so only == and != are defined.
    if (op != Py_EQ && op != Py_NE) return not_implemented();
    // A b that is not a Calendar gives null, and the NotImplemented result lets Python try the
    // reflected comparison or fall back to identity.
    QUELT_TRY(other, try_downcast<CalendarPayload>(calendar_class, b));
    if (!*other) return not_implemented();
    QUELT_TRY(self, self_value<CalendarPayload>(a));
    QUELT_TRY(eq, recipe_eq(*(*self)->recipe, *(*other)->recipe));
    return py_bool(op == Py_EQ ? *eq : !*eq);
}

// --- _builtin ------------------------------------------------------------------------------

constexpr Signature builtin_sig{.name = "_builtin", .params = name_params, .npos = 1, .nreq = 1};

// A module-level function with no self, so the first parameter is unused.
Result<PyObject*> builtin(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<builtin_sig> a;
    QUELT_CHECK(extract<builtin_sig>(args, nargs, kwnames, a));
    QUELT_TRY(name, noted(to_str(a[0]), "name"));
    // The name must match a built-in path exactly; otherwise lookup_builtin's error is returned.
    QUELT_TRY(entry, lookup_builtin(*name));
    QUELT_TRY(p, build_calendar_payload(CalendarRecipe(*entry)));
    return calendar_object(std::move(*p));
}

// checked_doc ties the docstring to advance_sig at compile time.
constexpr const char* advance_doc = checked_doc<advance_sig,
    "advance($self, date, period, convention, end_of_month=False)\n--\n\n"
    "Steps the date by the period (a Period, a Frequency or its spelling), then rolls it onto a\n"
    "business day. With end_of_month, a month or year step from a month end lands on the target\n"
    "month's end before rolling. Days and weeks count calendar days, not business days.\n\n"
    "A month step clamps the day to the target month: 2024-01-31 plus one month is 2024-02-29.\n"
    "end_of_month snaps only from a month's last day: from 2024-02-29 one month lands on\n"
    "2024-03-31 (rolled under the convention if that is not a business day), from 2024-02-28\n"
    "on 2024-03-28. Steps do not undo each other: 2024-03-31 back one month, then on one, is\n"
    "2024-03-29.">;
// The docstring shows end_of_month=False exactly when the default is false.
static_assert((index_of(advance_doc, "end_of_month=False") != std::string_view::npos) == !advance_end_of_month,
              "advance's docstring names the default end_of_month");

// Whether doc says `before`, n in decimal, then `after`: docstrings name the limits, and the
// build holds each to its constant.
constexpr bool states(std::string_view doc, std::string_view before, std::size_t n, std::string_view after) {
    // Each loop turn inserts the next digit at the same position, ahead of those written before
    // it, so the lowest digit ends up last: for n = 100 the text goes "0", "00", "100". The
    // do-while writes "0" when n is 0.
    std::string text(before);
    const std::size_t digits_at = text.size();
    do {
        text.insert(text.begin() + static_cast<std::ptrdiff_t>(digits_at), static_cast<char>('0' + n % 10));
        n /= 10;
    } while (n);
    text += after;
    return index_of(doc, text) != std::string_view::npos;
}

constexpr const char* union_doc = checked_doc<union_sig,
    "union($self, other)\n--\n\n"
    "The joint calendar, closed when either is: weekends joined, this calendar's rules then the\n"
    "other's, substitute days decided over the joined rules. Unions nest at most 100 deep: the\n"
    "other calendar may itself be a union nested at most 99 deep.">;
// Both numbers must appear: kMaxUnionDepth and one less for the nested calendar, 100 and 99 in the
// text.
static_assert(states(union_doc, "Unions nest at most ", kMaxUnionDepth, " deep") &&
                  states(union_doc, "a union nested at most ", kMaxUnionDepth - 1, " deep"),
              "union's docstring names the depth limit");

// Builds each question's method entry from its _sig and _answer, which share the name fn.
#define QUELT_DATE_METHOD(fn, doc)                                                               \
    {#fn, as_cfunction(&fastcall<date_question<fn##_sig, fn##_answer>>), kFast,                  \
     checked_doc<fn##_sig, #fn "($self, date)\n--\n\n" doc>}

// Ends with the null sentinel the interpreter needs to find the end of the table.
PyMethodDef calendar_methods[] = {
    QUELT_DATE_METHOD(is_weekend, "True if the date falls on a weekend day of this calendar; rules are not consulted."),
    QUELT_DATE_METHOD(is_holiday,
                      "True if a rule names the date, or it is the substitute day granted for a weekend holiday."),
    QUELT_DATE_METHOD(is_business_day, "True if the date is neither a weekend day nor a holiday."),
    QUELT_DATE_METHOD(next_business_day,
                      "The first business day strictly after the date, or None if there is none up to 2199-12-31."),
    QUELT_DATE_METHOD(prev_business_day,
                      "The last business day strictly before the date, or None if there is none down to 1901-01-01."),
    QUELT_DATE_METHOD(first_business_day_of_month, "The first business day of the date's month, or None."),
    QUELT_DATE_METHOD(last_business_day_of_month, "The last business day of the date's month, or None."),
    {"adjust", as_cfunction(&fastcall<calendar_adjust>), kFast,
     checked_doc<adjust_sig,
                 "adjust($self, date, convention)\n--\n\n"
                 "Rolls the date onto a business day under the convention (a BusinessDayConvention or its\n"
                 "spelling: 'following', 'modfollowing', 'preceding', ...); a business day stays.">},
    {"advance", as_cfunction(&fastcall<calendar_advance>), kFast, advance_doc},
    {"holidays", as_cfunction(&fastcall<range_scan<holidays_sig, true>>), kFast,
     checked_doc<holidays_sig, "holidays($self, start, end)\n--\n\nThe holidays in [start, end), ascending.">},
    {"business_days", as_cfunction(&fastcall<range_scan<business_days_sig, false>>), kFast,
     checked_doc<business_days_sig,
                 "business_days($self, start, end)\n--\n\nThe business days in [start, end), ascending.">},
    {"with_name", as_cfunction(&fastcall<with_name>), kFast,
     checked_doc<with_name_sig, "with_name($self, name)\n--\n\nThe same calendar under another name.">},
    {"with_weekend", as_cfunction(&fastcall<with_weekend>), kFast,
     checked_doc<with_weekend_sig, "with_weekend($self, weekend)\n--\n\n"
                                   "A new calendar whose weekend is the given weekdays (replaced, not added to).">},
    {"with_rule", as_cfunction(&fastcall<with_rule>), kFast,
     checked_doc<with_rule_sig,
                 "with_rule($self, rule)\n--\n\nA new calendar with one more rule, appended after the others.">},
    {"union", as_cfunction(&fastcall<calendar_union>), kFast,
     union_doc},
    {"__reduce__", as_cfunction(&noargs<"Calendar", "__reduce__", calendar_reduce>), kFast,
     checked_doc<no_parameters<"Calendar", "__reduce__">, "__reduce__($self)\n--\n\n">},
    {nullptr, nullptr, 0, nullptr},
};

#undef QUELT_DATE_METHOD

// Both getters have no setter, so name and weekend are read-only.
PyGetSetDef calendar_getset[] = {
    {"name", &getter<get_name>, nullptr, "The calendar's human-readable name.", nullptr},
    {"weekend", &getter<get_weekend>, nullptr, "The weekend, as the weekdays it contains, Monday first.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Checked against new_sig, so the class docstring's parameters match the constructor's.
constexpr const char* calendar_doc = checked_doc<new_sig,
    "Calendar(name, weekend=..., rules=...)\n--\n\n"
    "A business-day calendar: a weekend and a set of holiday rules decide what a business day is.\n\n"
    "The rules name each holiday's natural date; the calendar resolves substitute days, since only\n"
    "it sees what the other rules have already taken. `weekend` is a sequence of weekdays\n"
    "(Weekday members or spellings such as 'sat'), `rules` a sequence of Rule objects.\n\n"
    "Equality is structural: two calendars are equal when they were built the same way, not when\n"
    "they agree on every date.\n\n"
    "Counted through every union, a calendar holds at most 10000 parts (calendars, steps, rules\n"
    "and weekend days) and 65536 bytes of names; anything larger is refused with QueltError.">;
// The docstring must give kMaxRecipeParts and kMaxRecipeNameBytes as they are defined.
static_assert(states(calendar_doc, "at most ", kMaxRecipeParts, " parts") &&
                  states(calendar_doc, "and ", kMaxRecipeNameBytes, " bytes of names"),
              "the class docstring names the size limits");

// Instances are created through constructor<calendar_new> and freed through
// dealloc<CalendarPayload>, which owns the payload.
PyType_Slot calendar_slots[] = {
    {Py_tp_doc, const_cast<char*>(calendar_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<calendar_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<CalendarPayload>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<calendar_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<calendar_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<calendar_richcompare>)},
    {Py_tp_methods, calendar_methods},
    {Py_tp_getset, calendar_getset},
    {0, nullptr},
};
// The instance size is that of Instance<CalendarPayload>, so the payload is stored inside the
// Python object.
PyType_Spec calendar_spec = {"quelt.Calendar", sizeof(Instance<CalendarPayload>), 0, kClassFlags, calendar_slots};

}  // namespace

// Defined outside the anonymous namespace so that calendar_arg and calendar_object can create and
// check instances.
ClassDef calendar_class{"Calendar", &calendar_spec};

// Exported so it can be registered as a module function.
PyMethodDef builtin_def = {
    "_builtin", as_cfunction(&fastcall<builtin>), kFast,
    checked_doc<builtin_sig,
                "_builtin(name)\n--\n\n"
                "The built-in calendar at a path such as 'us::NYSE' or 'TARGET' (exact, case-sensitive).">};

// Fails unless obj is a Calendar instance; the pointer is valid only while obj is referenced.
Result<const CalendarPayload*> calendar_arg(PyObject* obj) { return downcast<CalendarPayload>(calendar_class, obj); }

// Gives a shared_ptr that keeps the Python object alive through a Ref, while pointing at the
// payload inside it.
Result<std::shared_ptr<const CalendarPayload>> shared_calendar_arg(PyObject* obj) {
    QUELT_TRY(p, calendar_arg(obj));
    // If make_shared throws, no new reference exists yet, so none is leaked.
    auto owner = std::make_shared<Ref>();  // allocated before the reference is taken
    *owner = Ref(Py_NewRef(obj));
    // The aliasing constructor shares ownership of the Ref but yields the payload pointer.
    return std::shared_ptr<const CalendarPayload>(std::move(owner), *p);
}

// The single path by which derivations and _builtin make new Calendar objects.
Result<PyObject*> calendar_object(CalendarPayload&& p) { return new_object(calendar_class, std::move(p)); }

}  // namespace quelt::py

// A Calendar pickles as its recipe written out in plain Python values:
// (origin, ops), origin a built-in path or (name, weekday names, rules), ops
// one (step name, argument) pair per step, unions nesting the same form.
#include <string>
#include <vector>

#include "calendar_class.hpp"
#include "class_frame.hpp"
#include "convert.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "quoted_literal.hpp"
#include "ref.hpp"
#include "registry.hpp"
#include "rule_class.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// Builds a new list of the weekdays' display names, in order. PyList_SET_ITEM takes over each
// string, and if a conversion fails the Ref drops the partly filled list.
Result<PyObject*> weekday_names(const std::vector<Weekday>& days) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(days.size())));
    if (!list.get()) return fetched();
    for (std::size_t i = 0; i < days.size(); ++i) {
        QUELT_TRY(s, py_str(display_name(days[i])));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), *s);
    }
    return list.release();
}

// Follows the weekday_names pattern, with one rule object per rule, so the rules come back through
// rule_arg when the pickle is read.
Result<PyObject*> rule_list(const std::vector<Rule>& rules) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(rules.size())));
    if (!list.get()) return fetched();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        QUELT_TRY(r, rule_object(rules[i]));
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), *r);
    }
    return list.release();
}

// A built-in origin pickles as its path string alone. A custom origin pickles as the (name,
// weekday names, rules) tuple that parse_origin reads back. Each part is held in a Ref before the
// next is made, so an error partway frees what was already built.
Result<PyObject*> origin_to_pickle(const CalendarOrigin& origin) {
    if (const auto* entry = std::get_if<const BuiltinCalendar*>(&origin)) return py_str((*entry)->path);
    const auto& c = std::get<CustomOrigin>(origin);
    QUELT_TRY(weekend, weekday_names(c.weekend));
    Ref w(*weekend);
    QUELT_TRY(rules, rule_list(c.rules));
    Ref r(*rules);
    QUELT_TRY(name, py_str(c.name));
    return checked(Py_BuildValue("(NNN)", *name, w.release(), r.release()));
}

// Each step pickles as a (step name, argument) pair, using exactly the names parse_op accepts. A
// union, the last alternative, nests the other recipe's full (origin, ops) form.
Result<PyObject*> op_to_pickle(const CalendarOp& op) {
    if (const auto* n = std::get_if<WithName>(&op)) {
        QUELT_TRY(s, py_str(n->name));
        return checked(Py_BuildValue("(sN)", "with_name", *s));
    }
    if (const auto* w = std::get_if<WithWeekend>(&op)) {
        QUELT_TRY(l, weekday_names(w->weekend));
        return checked(Py_BuildValue("(sN)", "with_weekend", *l));
    }
    if (const auto* r = std::get_if<WithRule>(&op)) {
        QUELT_TRY(o, rule_object(r->rule));
        return checked(Py_BuildValue("(sN)", "with_rule", *o));
    }
    QUELT_TRY(nested, recipe_to_pickle(*std::get<UnionOp>(op).other));
    return checked(Py_BuildValue("(sN)", "union", *nested));
}

// --- reading -----------------------------------------------------------------------

// The next item of a pickled operations list, taken inside the list's critical
// section; nullptr when the walk is over.  `limit` is the length the list had
// when the walk began: items appended since are not read.
PyObject* next_item(PyObject* list, Py_ssize_t& i, Py_ssize_t limit) {
    PyObject* item = nullptr;
    Py_BEGIN_CRITICAL_SECTION(list);
    // The current size is tested as well as the limit, because another thread may shorten the list
    // during the walk. The new reference keeps the item alive after the section ends, even if the
    // list drops it.
    if (i < PyList_GET_SIZE(list) && i < limit) {
        item = Py_NewRef(PyList_GET_ITEM(list, i));
        ++i;
    }
    Py_END_CRITICAL_SECTION();
    return item;
}

Result<std::vector<Weekday>> weekday_list(PyObject* obj) {
    return to_vector<Weekday>(obj, parse_weekday, kRecipeListReadLimit);
}

// A string names a built-in calendar by path; a path with no registry entry fails with the quoted
// path in the message. Anything else must be a 3-tuple of name, weekday list and rule list.
Result<CalendarOrigin> parse_origin(PyObject* origin) {
    if (PyUnicode_Check(origin)) {
        Py_ssize_t n = 0;
        if (const char* s = PyUnicode_AsUTF8AndSize(origin, &n)) {
            QUELT_TRY(entry, lookup_builtin(std::string_view(s, static_cast<std::size_t>(n))));
            return CalendarOrigin{*entry};
        }
        // No UTF-8 form: not text, so the tuple test below refuses it.
        QUELT_CHECK(discard_current());
    }
    QUELT_TRY(t, to_tuple(origin, 3));
    QUELT_TRY(name, to_str(PyTuple_GET_ITEM(*t, 0)));
    QUELT_TRY(weekend, weekday_list(PyTuple_GET_ITEM(*t, 1)));
    QUELT_TRY(rules, to_vector<Rule>(PyTuple_GET_ITEM(*t, 2), rule_arg, kRecipeListReadLimit));
    return CalendarOrigin{CustomOrigin{std::string(*name), std::move(*weekend), std::move(*rules)}};
}

Result<CalendarRecipe> parse_recipe(PyObject* origin, PyObject* ops, std::size_t depth, RecipeBudget& budget);

// One (step name, argument) entry of a recipe nested `depth` unions down,
// counted into `budget` as it is read: a pickle that shares one list or tuple
// among many places is refused once its copies pass the limit, however many
// more it names.
Result<CalendarOp> parse_op(PyObject* item, std::size_t depth, RecipeBudget& budget) {
    // Only the tuple type is tested here. PyTuple_GetItem raises IndexError for a tuple shorter
    // than two, and passing that test also makes index 0 readable without a check. Each simple
    // step is built before it is counted, so the budget sees its name bytes and weekday count.
    if (!PyTuple_Check(item)) return err(not_instance(item, "tuple"));
    PyObject* arg = PyTuple_GetItem(item, 1);
    if (!arg) return fetched();
    QUELT_TRY(name, to_str(PyTuple_GET_ITEM(item, 0)));
    if (*name == "with_name") {
        QUELT_TRY(s, to_str(arg));
        CalendarOp op{WithName{std::string(*s)}};
        QUELT_CHECK(budget.add_op(op));
        return op;
    }
    if (*name == "with_weekend") {
        QUELT_TRY(w, weekday_list(arg));
        CalendarOp op{WithWeekend{std::move(*w)}};
        QUELT_CHECK(budget.add_op(op));
        return op;
    }
    if (*name == "with_rule") {
        QUELT_TRY(r, rule_arg(arg));
        CalendarOp op{WithRule{*r}};
        QUELT_CHECK(budget.add_op(op));
        return op;
    }
    if (*name == "union") {
        QUELT_TRY(t, to_tuple(arg, 2));
        PyObject* nested_ops = PyTuple_GET_ITEM(*t, 1);
        if (!PyList_Check(nested_ops)) return err(not_instance(nested_ops, "list"));
        // Top-level steps are read at depth 0. A union met at depth kMaxUnionDepth would open a
        // recipe one level past the limit, so it is refused before its origin is parsed.
        if (depth >= kMaxUnionDepth) return err(union_depth_error());
        // The union step is counted before its nested recipe; that recipe's origin and steps then
        // add to the same budget.
        QUELT_CHECK(budget.add_union_step());
        QUELT_TRY(nested, parse_recipe(PyTuple_GET_ITEM(*t, 0), nested_ops, depth + 1, budget));
        return CalendarOp{UnionOp{std::make_shared<const CalendarRecipe>(std::move(*nested))}};
    }
    return err(Error::quelt("unknown calendar op " + quoted_literal(*name)));
}

Result<CalendarRecipe> parse_recipe(PyObject* origin, PyObject* ops, std::size_t depth, RecipeBudget& budget) {
    // Unions make parse_recipe and parse_op call each other, so each level passes the
    // interpreter's recursion check. A failed check leaves its exception set for fetched().
    RecursionGuard guard;
    if (!guard) return fetched();
    QUELT_TRY(o, parse_origin(origin));
    QUELT_CHECK(budget.add_origin(*o));
    CalendarRecipe recipe(std::move(*o));
    Py_ssize_t i = 0;
    // Callers have already checked that ops is a list. Its length is taken once here and next_item
    // stops at it, so a list that grows while it is being read cannot extend the walk.
    const Py_ssize_t limit = PyList_Size(ops);
    while (PyObject* next = next_item(ops, i, limit)) {
        Ref item(next);
        QUELT_TRY(op, parse_op(item.get(), depth, budget));
        recipe.ops.push_back(std::move(*op));
    }
    return recipe;
}

constexpr const char* rebuild_params[] = {"origin", "ops"};
constexpr Signature rebuild_sig{.name = "_rebuild_calendar", .params = rebuild_params, .npos = 2, .nreq = 2};

// The rebuild callable named by calendar_reduce. It checks ops before parsing so the error carries
// the "ops" note, then replays the recipe into a new Calendar object.
Result<PyObject*> rebuild_calendar(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> a;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, a));
    if (!PyList_Check(a[1])) return err(not_instance(a[1], "list").with_note("ops"));
    QUELT_TRY(recipe, parse_pickled_recipe(a[0], a[1]));
    QUELT_TRY(p, build_calendar_payload(std::move(*recipe)));
    return calendar_object(std::move(*p));
}

}  // namespace

// Writes the (origin, ops) pair that rebuild_calendar reads. The guard bounds recursion through
// union steps, and if a step fails the Ref frees the partly filled list.
Result<PyObject*> recipe_to_pickle(const CalendarRecipe& recipe) {
    RecursionGuard guard;
    if (!guard) return fetched();
    QUELT_TRY(origin, origin_to_pickle(recipe.origin));
    Ref o(*origin);
    Ref ops(PyList_New(static_cast<Py_ssize_t>(recipe.ops.size())));
    if (!ops.get()) return fetched();
    for (std::size_t i = 0; i < recipe.ops.size(); ++i) {
        QUELT_TRY(item, op_to_pickle(recipe.ops[i]));
        PyList_SET_ITEM(ops.get(), static_cast<Py_ssize_t>(i), *item);
    }
    return checked(Py_BuildValue("(NN)", o.release(), ops.release()));
}

Result<CalendarRecipe> parse_pickled_recipe(PyObject* origin, PyObject* ops) {
    // A single budget covers the whole pickle, so the limits count the parts of every nested union
    // together rather than level by level.
    RecipeBudget budget;
    return parse_recipe(origin, ops, 0, budget);
}

// Pickling stores (rebuild function, (origin, ops)), and unpickling calls
// _rebuild_calendar(origin, ops). The calendar is therefore replayed from its recipe, not stored
// as built data.
Result<PyObject*> calendar_reduce(PyObject* self) {
    QUELT_TRY(p, calendar_arg(self));
    QUELT_TRY(f, rebuild_callable(rebuild_calendar_def));
    Ref fn(*f);
    QUELT_TRY(state, recipe_to_pickle(*(*p)->recipe));
    return checked(Py_BuildValue("(NN)", fn.release(), *state));
}


// checked_doc takes the signature along with the docstring. The docstring's first line is the text
// signature, placed before the "--" separator.
PyMethodDef rebuild_calendar_def = {"_rebuild_calendar", as_cfunction(&fastcall<rebuild_calendar>), kFast,
                                    checked_doc<rebuild_sig,
                                                "_rebuild_calendar(origin, ops)\n--\n\n"
                                                "Replay a pickled calendar: its origin, then the operations applied.">};

}  // namespace quelt::py

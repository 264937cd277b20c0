/*
 * Turns a calendar recipe (an origin plus steps, with unions holding shared nested recipes) into a
 * built calendar, and compares, hashes and prints recipes. replay_recipe walks nested unions with
 * an explicit stack of levels, driving a UnionReplay that opens a scope per union and closes it
 * when that recipe's steps run out; build_calendar_payload pairs the result with its recipe.
 * append_op extends a payload by one step without replaying, after sizing the whole new recipe
 * with a RecipeBudget, the same counter the pickle reader fills. Equality, hashing and repr
 * recurse under a RecursionGuard, while the destructor, depth and budget walks use explicit lists
 * instead of recursion.
 */
#include "calendar_recipe.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "enum_names.hpp"
#include "frame.hpp"
#include "quoted_literal.hpp"
#include "rule_class.hpp"
#include "union_replay.hpp"

namespace quelt::py {

Result<const BuiltinCalendar*> lookup_builtin(std::string_view path) {
    if (const BuiltinCalendar* entry = find_builtin_calendar(path)) return entry;
    std::string message = "no built-in calendar named ";
    append_quoted_literal(message, path);
    return err(Error::quelt(std::move(message)));
}

namespace {

// Takes up the exception that the failed RecursionGuard left set.
Error recursion_error() { return Error::fetch(); }

Weekend mask_of(const std::vector<Weekday>& days) { return Weekend(days); }

// A built-in origin is resolved again through the lookup, as every rebuild does.
Result<const BuiltinCalendar*> lookup(const BuiltinCalendar& entry) { return lookup_builtin(entry.path); }

// The builder an origin starts from: a copy of the entry (sharing its day
// table) or the custom name, weekend and rules.
Result<CalendarBuilder> origin_builder(const CalendarOrigin& origin) {
    // The builder copies the entry's calendar. The entry is looked up by path again rather than
    // used through the stored pointer.
    if (const auto* entry = std::get_if<const BuiltinCalendar*>(&origin)) {
        QUELT_TRY(found, lookup(**entry));
        return (*found)->calendar().to_builder();
    }
    const auto& c = std::get<CustomOrigin>(origin);
    return CalendarBuilder(c.name, mask_of(c.weekend), c.rules);
}

// Applies one non-union step to a builder.
void apply_simple(CalendarBuilder& b, const CalendarOp& op) {
    // A union step matches none of these branches and is left alone; append_op sends unions to
    // union_with instead.
    if (const auto* n = std::get_if<WithName>(&op)) b.with_name(n->name);
    else if (const auto* w = std::get_if<WithWeekend>(&op)) b.with_weekend(mask_of(w->weekend));
    else if (const auto* r = std::get_if<WithRule>(&op)) b.with_rule(r->rule);
}

void hash_weekdays(SipHasher13& h, const std::vector<Weekday>& days) {
    // The count goes in first so the hash marks where the list ends. Without it, a shorter or
    // longer list followed by other data could feed the hasher the same stream.
    h.write_u64(days.size());
    for (Weekday w : days) h.write_str(display_name(w));
}

void append_weekday_reprs(std::string& s, const std::vector<Weekday>& days) {
    for (std::size_t i = 0; i < days.size(); ++i) {
        if (i) s += ", ";
        s += "Weekday.";
        s += attribute_name(days[i]);
    }
}

// Origins of different kinds never match. Built-ins are compared by path rather than by pointer,
// and custom origins field by field.
bool origin_eq(const CalendarOrigin& a, const CalendarOrigin& b) {
    if (a.index() != b.index()) return false;
    if (const auto* pa = std::get_if<const BuiltinCalendar*>(&a)) {
        return (*pa)->path == std::get<const BuiltinCalendar*>(b)->path;
    }
    const auto& ca = std::get<CustomOrigin>(a);
    const auto& cb = std::get<CustomOrigin>(b);
    return ca.name == cb.name && ca.weekend == cb.weekend && ca.rules == cb.rules;
}

}  // namespace

CalendarRecipe::~CalendarRecipe() {
    // Whether a nested recipe dies with this one depends on who else shares
    // it, so every nested reference is handed to the outermost destructor
    // running in this thread, which drops them one at a time: a recipe that
    // dies there hands its own over the same way and returns, so no
    // destructor ever recurses.
    thread_local std::vector<SharedRecipe>* draining = nullptr;
    std::vector<SharedRecipe> pending;
    // A destructor that runs inside another one's drain loop appends to that loop's list instead
    // of its own.
    std::vector<SharedRecipe>& list = draining ? *draining : pending;
    for (CalendarOp& op : ops) {
        auto* u = std::get_if<UnionOp>(&op);
        if (!u || !u->other) continue;
        try {
            list.push_back(std::move(u->other));
        } catch (const std::exception&) {
            u->other.reset();  // out of memory: fall back to a plain (recursive) release
        }
    }
    if (draining) return;
    draining = &pending;
    // Dropping one reference may run another ~CalendarRecipe, which pushes its nested references
    // onto pending. Example: for a chain A→B→C, A queues B, dropping B queues C onto A's list,
    // then C is dropped, all at one frame depth.
    while (!pending.empty()) {
        SharedRecipe r = std::move(pending.back());
        pending.pop_back();
        r.reset();
    }
    // Cleared so that the next outermost destructor starts its own list.
    draining = nullptr;
}

Error union_depth_error() {
    return Error::quelt("calendar unions may nest at most " + std::to_string(kMaxUnionDepth) + " deep");
}

// Iterative walk: the top recipe is at depth 0 and each union adds one. A recipe whose step unions
// a recipe that itself has a union step gives 2. A shared nested recipe is walked once per
// reference.
std::size_t union_depth(const CalendarRecipe& recipe) {
    std::size_t deepest = 0;
    std::vector<std::pair<const CalendarRecipe*, std::size_t>> todo{{&recipe, 0}};
    while (!todo.empty()) {
        const auto [r, depth] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, depth);
        for (const CalendarOp& op : r->ops)
            if (const auto* u = std::get_if<UnionOp>(&op)) todo.emplace_back(u->other.get(), depth + 1);
    }
    return deepest;
}

Result<bool> RecipeBudget::add(std::size_t parts, std::size_t name_bytes) {
    // Each test compares against the room left (limit minus used), so the sum never overflows and
    // the totals stay within the limits. A refused add changes neither total.
    if (parts > kMaxRecipeParts - parts_) {
        return err(Error::quelt("calendar recipes may hold at most " + std::to_string(kMaxRecipeParts) +
                                " parts (calendars, steps, rules and weekend days, through every union)"));
    }
    if (name_bytes > kMaxRecipeNameBytes - name_bytes_) {
        return err(Error::quelt("calendar recipes may hold at most " + std::to_string(kMaxRecipeNameBytes) +
                                " bytes of names (through every union)"));
    }
    parts_ += parts;
    name_bytes_ += name_bytes;
    return true;
}

// A built-in origin counts as one part plus its rules, and adds its name's bytes. A custom origin
// counts as one part plus its weekend days and rules. Example: 2 days and 3 rules add 6 parts.
Result<bool> RecipeBudget::add_origin(const CalendarOrigin& origin) {
    if (const auto* entry = std::get_if<const BuiltinCalendar*>(&origin)) {
        return add(1 + (*entry)->rules.size(), (*entry)->name.size());
    }
    const auto& c = std::get<CustomOrigin>(origin);
    QUELT_CHECK(add(1, c.name.size()));
    QUELT_CHECK(add(c.weekend.size(), 0));
    return add(c.rules.size(), 0);
}

Result<bool> RecipeBudget::add_op(const CalendarOp& op) {
    // A name step counts as one part plus its name bytes, and a weekend step as one part plus its
    // days. Anything else is a union step, whose nested recipe the caller counts separately.
    if (const auto* n = std::get_if<WithName>(&op)) return add(1, n->name.size());
    if (const auto* w = std::get_if<WithWeekend>(&op)) {
        QUELT_CHECK(add(1, 0));
        return add(w->weekend.size(), 0);
    }
    if (std::holds_alternative<WithRule>(op)) return add(2, 0);  // the step and its rule
    return add_union_step();
}

// Walks every nested recipe without recursion. A recipe shared by several unions is counted each
// time it is reached.
Result<bool> RecipeBudget::add_recipe(const CalendarRecipe& recipe) {
    std::vector<const CalendarRecipe*> todo{&recipe};
    while (!todo.empty()) {
        const CalendarRecipe* r = todo.back();
        todo.pop_back();
        QUELT_CHECK(add_origin(r->origin));
        for (const CalendarOp& op : r->ops) {
            QUELT_CHECK(add_op(op));
            if (const auto* u = std::get_if<UnionOp>(&op)) todo.push_back(u->other.get());
        }
    }
    return true;
}

// The outer builder starts from the top origin. Each union step opens a replay scope seeded with
// the other recipe's name, weekend and rules, and pushes that recipe as a new level. When a level
// runs out of steps it is popped, and unless it was the outermost, close() merges it into the
// level below.
Result<CalendarBuilder> replay_recipe(const CalendarRecipe& recipe) {
    QUELT_TRY(outer, origin_builder(recipe.origin));
    UnionReplay replay(std::move(*outer));
    // The recipes being replayed, outermost first, each with its next step.
    struct Level {
        const CalendarRecipe* recipe;
        std::size_t next;
    };
    std::vector<Level> levels{{&recipe, 0}};
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.recipe->ops.size()) {
            levels.pop_back();
            if (!levels.empty()) replay.close();
            continue;
        }
        const CalendarOp& op = level.recipe->ops[level.next++];
        if (const auto* n = std::get_if<WithName>(&op)) {
            replay.with_name(n->name);
        } else if (const auto* w = std::get_if<WithWeekend>(&op)) {
            replay.with_weekend(mask_of(w->weekend));
        } else if (const auto* r = std::get_if<WithRule>(&op)) {
            replay.with_rule(r->rule);
        } else {
            const CalendarRecipe& other = *std::get<UnionOp>(op).other;
            if (const auto* entry = std::get_if<const BuiltinCalendar*>(&other.origin)) {
                QUELT_TRY(found, lookup(**entry));
                const Calendar& c = (*found)->calendar();
                replay.open(c.name(), c.weekend(), c.rules());
            } else {
                const auto& c = std::get<CustomOrigin>(other.origin);
                replay.open(c.name, mask_of(c.weekend), c.rules);
            }
            levels.push_back({&other, 0});  // `level` is not used past this point
        }
    }
    return std::move(replay).finish();
}

// The recipe is replayed while the caller still owns it, and only then moved into the shared
// pointer the payload keeps.
Result<CalendarPayload> build_calendar_payload(CalendarRecipe&& recipe) {
    QUELT_TRY(b, replay_recipe(recipe));
    Calendar built = std::move(*b).build();
    return CalendarPayload{std::make_shared<const CalendarRecipe>(std::move(recipe)), std::move(built)};
}

// Sizes the whole result first: the parent's recipe, the new step and, for a union, the other
// recipe, so an appended calendar meets the same limits as an unpickled one. The new calendar
// starts from the parent's built calendar instead of being replayed. The copied recipe shares the
// parent's nested recipes through their shared pointers.
Result<CalendarPayload> append_op(const CalendarPayload& parent, CalendarOp op, const Calendar* other) {
    RecipeBudget budget;
    QUELT_CHECK(budget.add_recipe(*parent.recipe));
    QUELT_CHECK(budget.add_op(op));
    if (const auto* u = std::get_if<UnionOp>(&op)) QUELT_CHECK(budget.add_recipe(*u->other));
    CalendarBuilder b = parent.built.to_builder();
    if (std::holds_alternative<UnionOp>(op)) {
        // A union step needs the other calendar already built, because its recipe is not replayed
        // here.
        if (!other) return err(Error::internal("a union step without the other calendar"));
        b.union_with(*other);
    } else {
        apply_simple(b, op);
    }
    auto recipe = std::make_shared<CalendarRecipe>(*parent.recipe);
    recipe->ops.push_back(std::move(op));
    Calendar built = std::move(b).build();
    return CalendarPayload{std::move(recipe), std::move(built)};
}

// Compares recipes step by step. Variant indexes are checked before std::get, so steps of
// different kinds return false instead of throwing. Nested unions recurse under the guard, which
// turns excessive depth into an error.
Result<bool> recipe_eq(const CalendarRecipe& a, const CalendarRecipe& b) {
    RecursionGuard guard;
    if (!guard) return err(recursion_error());
    if (!origin_eq(a.origin, b.origin) || a.ops.size() != b.ops.size()) return false;
    for (std::size_t i = 0; i < a.ops.size(); ++i) {
        const CalendarOp& x = a.ops[i];
        const CalendarOp& y = b.ops[i];
        if (x.index() != y.index()) return false;
        if (const auto* n = std::get_if<WithName>(&x)) {
            if (n->name != std::get<WithName>(y).name) return false;
        } else if (const auto* w = std::get_if<WithWeekend>(&x)) {
            if (w->weekend != std::get<WithWeekend>(y).weekend) return false;
        } else if (const auto* r = std::get_if<WithRule>(&x)) {
            if (!(r->rule == std::get<WithRule>(y).rule)) return false;
        } else {
            QUELT_TRY(eq, recipe_eq(*std::get<UnionOp>(x).other, *std::get<UnionOp>(y).other));
            if (!*eq) return false;
        }
    }
    return true;
}

// Each variant index and list length is written before its contents, so recipes of different
// shapes feed the hasher different streams. Built-ins hash by path, matching how origin_eq
// compares them.
Result<bool> recipe_hash(const CalendarRecipe& recipe, SipHasher13& h) {
    RecursionGuard guard;
    if (!guard) return err(recursion_error());
    h.write_u64(recipe.origin.index());
    if (const auto* entry = std::get_if<const BuiltinCalendar*>(&recipe.origin)) {
        h.write_str((*entry)->path);
    } else {
        const auto& c = std::get<CustomOrigin>(recipe.origin);
        h.write_str(c.name);
        hash_weekdays(h, c.weekend);
        h.write_u64(c.rules.size());
        for (const Rule& r : c.rules) hash_rule(h, r);
    }
    h.write_u64(recipe.ops.size());
    for (const CalendarOp& op : recipe.ops) {
        h.write_u64(op.index());
        if (const auto* n = std::get_if<WithName>(&op)) {
            h.write_str(n->name);
        } else if (const auto* w = std::get_if<WithWeekend>(&op)) {
            hash_weekdays(h, w->weekend);
        } else if (const auto* r = std::get_if<WithRule>(&op)) {
            hash_rule(h, r->rule);
        } else {
            QUELT_CHECK(recipe_hash(*std::get<UnionOp>(op).other, h));
        }
    }
    return true;
}

// Writes source-like text for the recipe. A built-in path has each "::" turned into ".", so "a::b"
// becomes "calendars.a.b". A custom origin becomes Calendar(name, [weekdays], [rules]), and each
// step appends a method call.
Result<bool> append_recipe_repr(std::string& s, const CalendarRecipe& recipe) {
    RecursionGuard guard;
    if (!guard) return err(recursion_error());
    if (const auto* entry = std::get_if<const BuiltinCalendar*>(&recipe.origin)) {
        s += "calendars.";
        const std::string_view path = (*entry)->path;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path.compare(i, 2, "::") == 0) {
                s += '.';
                ++i;
            } else {
                s += path[i];
            }
        }
    } else {
        const auto& c = std::get<CustomOrigin>(recipe.origin);
        s += "Calendar(";
        append_quoted_literal(s, c.name);
        s += ", [";
        append_weekday_reprs(s, c.weekend);
        s += "], [";
        for (std::size_t i = 0; i < c.rules.size(); ++i) {
            if (i) s += ", ";
            append_rule_repr(s, c.rules[i]);
        }
        s += "])";
    }
    for (const CalendarOp& op : recipe.ops) {
        if (const auto* n = std::get_if<WithName>(&op)) {
            s += ".with_name(";
            append_quoted_literal(s, n->name);
        } else if (const auto* w = std::get_if<WithWeekend>(&op)) {
            s += ".with_weekend([";
            append_weekday_reprs(s, w->weekend);
            // This closes the list. The call's own parenthesis is added after the branch, as for
            // every step.
            s += ']';
        } else if (const auto* r = std::get_if<WithRule>(&op)) {
            s += ".with_rule(";
            append_rule_repr(s, r->rule);
        } else {
            s += ".union(";
            QUELT_CHECK(append_recipe_repr(s, *std::get<UnionOp>(op).other));
        }
        s += ')';
    }
    return true;
}

}  // namespace quelt::py

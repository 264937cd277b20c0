// How a Python Calendar was built: an origin (a built-in entry, or a name, a
// weekend list and rules) and the steps applied to it since.  The recipe is
// the object's identity: equality, hash, repr and pickles read it, never the
// built calendar.
//
// A recipe never changes once made, so it is held by shared ownership: a
// union step shares the other calendar's recipe and a derivation copies only
// the top level of its parent's, so a recipe at the size limits costs memory
// for the nodes it made itself, not for every united calendar's history.
// Sharing changes no walk: each reads the recipe as the tree it spells, every
// shared node once per place it appears, and the limits count it so.
//
// Unions nest recipes, at most kMaxUnionDepth deep: union() and the pickle
// reader refuse anything deeper, so every calendar that exists also pickles,
// copies and deep-copies (copy.deepcopy spends about six interpreter frames
// per level of the pickled form) in any thread.  The replay walks the
// nesting with a work list of its own and destruction is iterative; the
// other walks (equality, hash, text, pickling) recurse once per level,
// which the limit keeps to a few dozen kilobytes of stack, and they still
// enter the interpreter's recursion guard per level, so a caller already
// deep in its stack gets RecursionError rather than a crash.  All of these
// run with the calling thread attached to the interpreter.
#pragma once

#include <Python.h>

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "builtin_calendars.hpp"
#include "calendar.hpp"
#include "error.hpp"
#include "ref.hpp"
#include "siphash.hpp"

namespace quelt::py {

struct CalendarRecipe;

// How deeply union steps may nest: a calendar that unites calendars which
// unite calendars ... at most this many levels down.  Real calendars nest a
// handful.
inline constexpr std::size_t kMaxUnionDepth = 100;

// The refusal of a recipe nested deeper (QueltError, like the reader's other
// refusals of a well-typed but unacceptable value).
Error union_depth_error();

// The deepest nesting of union steps in a recipe: 0 without unions.
std::size_t union_depth(const CalendarRecipe& recipe);

struct CustomOrigin {
    std::string name;
    std::vector<Weekday> weekend;  // ISO numbers in the caller's order, repeats kept
    std::vector<Rule> rules;       // never Custom
};

// find_builtin_calendar, a miss refused with QueltError "no built-in calendar
// named " and the path as a quoted literal: the one conversion of a failed
// lookup, for _builtin, the recipe replay and the pickle reader alike.
Result<const BuiltinCalendar*> lookup_builtin(std::string_view path);

// A built-in entry (static, never null) or a custom origin.
using CalendarOrigin = std::variant<const BuiltinCalendar*, CustomOrigin>;

struct WithName {
    std::string name;
};
struct WithWeekend {
    std::vector<Weekday> weekend;
};
struct WithRule {
    Rule rule;
};
using SharedRecipe = std::shared_ptr<const CalendarRecipe>;  // never null

struct UnionOp {
    SharedRecipe other;  // the other calendar's own recipe, shared
};

// Tags 0..3 in this order, as the hash stream writes them.
using CalendarOp = std::variant<WithName, WithWeekend, WithRule, UnionOp>;

struct CalendarRecipe {
    CalendarOrigin origin;
    std::vector<CalendarOp> ops;

    explicit CalendarRecipe(CalendarOrigin o) : origin(std::move(o)) {}
    CalendarRecipe(CalendarRecipe&&) = default;
    CalendarRecipe& operator=(CalendarRecipe&&) = delete;
    // The top level copied; nested recipes are shared, not copied.
    CalendarRecipe(const CalendarRecipe&) = default;
    // Hands its nested recipes to the outermost recipe destructor running in
    // this thread, which releases them one at a time: depth costs no stack.
    ~CalendarRecipe();
};

// How large a recipe may grow, counted over every nested recipe, not only the
// deepest path.  Each walk (replay, copy, equality, hash, text, pickling) reads
// the whole tree and the built calendar holds every rule in it, so the total
// bounds them all.  A pickle may refer to one object many times for two bytes
// each, and every reference becomes a copy of its own: without a bound on the
// total, a few hundred bytes name millions of calendars.  Real recipes hold a
// few hundred parts (every built-in calendar united four times over, with
// custom rules, holds about 800) and a few kilobytes of names; a recipe at
// both limits builds in a few tens of milliseconds and pickles to under 1 MB.
//
// Parts: each calendar (a built-in or custom origin), each step, each rule (a
// built-in origin's own included: the built calendar holds them all) and each
// listed weekend day.
inline constexpr std::size_t kMaxRecipeParts = 10000;
// Bytes of names: every custom name, every with_name text and every built-in
// origin's display name, all of which the built calendar's name may join.
inline constexpr std::size_t kMaxRecipeNameBytes = 65536;

// The most weekdays or rules worth reading from one list for a recipe: a
// longer one can never fit, so its remaining items are left unread.
inline constexpr std::size_t kRecipeListReadLimit = kMaxRecipeParts;

// A running count of a recipe's size against both limits.  Every add refuses
// (QueltError, no argument note) as soon as a limit is passed, so counting
// costs at most the limit however much the counted form shares.
class RecipeBudget {
public:
    Result<bool> add_origin(const CalendarOrigin& origin);
    // The step itself; a union's nested recipe is counted with add_recipe.
    Result<bool> add_op(const CalendarOp& op);
    // A union step, before its nested recipe exists.
    Result<bool> add_union_step() { return add(1, 0); }
    // The origin, steps and nested recipes of a whole recipe.
    Result<bool> add_recipe(const CalendarRecipe& recipe);

private:
    Result<bool> add(std::size_t parts, std::size_t name_bytes);
    std::size_t parts_ = 0;
    std::size_t name_bytes_ = 0;
};

// What a Calendar object holds: the recipe and the calendar it replays into.
struct CalendarPayload {
    SharedRecipe recipe;
    Calendar built;
};

// The recipe replayed from its origin into an editable calendar.  Nested
// unions are written into one builder (UnionReplay) instead of each level
// being replayed on its own and copied into its parent, so the cost is
// linear in the recipe's size; the result, errors included, is that of the
// level-by-level replay.
Result<CalendarBuilder> replay_recipe(const CalendarRecipe& recipe);

// Replays and freezes (no size check: every maker of a recipe has counted it);
// a built-in origin without rule or weekend steps keeps sharing the entry's
// process-wide day table.
Result<CalendarPayload> build_calendar_payload(CalendarRecipe&& recipe);

// A new payload: parent's recipe plus `op` (its top level copied, nested
// recipes shared).  The result is what a replay of the longer recipe gives,
// computed from parent's built calendar (whose replay it is), so with_name
// keeps the parent's day table and no derivation pays for replaying the whole
// history.  For a UnionOp, `other` is the built calendar of the recipe the op
// carries.  A result past the size limits is refused before anything is
// copied.
Result<CalendarPayload> append_op(const CalendarPayload& parent, CalendarOp op, const Calendar* other = nullptr);

// Structural equality (weekend lists in order, rules, steps, nesting).
Result<bool> recipe_eq(const CalendarRecipe& a, const CalendarRecipe& b);

// The recipe's byte stream into `h`.
Result<bool> recipe_hash(const CalendarRecipe& recipe, SipHasher13& h);

// "calendars.us.SETTLEMENT.union(calendars.france.SETTLEMENT)".
Result<bool> append_recipe_repr(std::string& out, const CalendarRecipe& recipe);

// Entered once per nesting level: RecursionError when the interpreter says the
// stack is deep enough.
class RecursionGuard {
public:
    RecursionGuard() : entered_(Py_EnterRecursiveCall(" while walking a calendar recipe") == 0) {}
    ~RecursionGuard() {
        if (entered_ && attached()) Py_LeaveRecursiveCall();
    }
    RecursionGuard(const RecursionGuard&) = delete;
    RecursionGuard& operator=(const RecursionGuard&) = delete;
    explicit operator bool() const { return entered_; }

private:
    bool entered_;
};

}  // namespace quelt::py

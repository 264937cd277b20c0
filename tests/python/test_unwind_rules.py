"""A thread that CPython 3.13 ends while the interpreter finalises unwinds
through every frame it is in (see run in binding/src/frame.hpp).  Two rules
let it pass, and a slip in either shows only on a free-threaded 3.13 build,
only when a thread is ended on that very path; so the sources are held to
them here, on every interpreter and every run:
  - no function the unwind can pass is noexcept (a noexcept frame it reaches
    calls std::terminate): none in the binding or the engine, whose templates
    call the binding's own code back (each_spelling), but the listed ones;
  - no catch swallows it: catch (...) stands only in run and in the helper
    that sorts what run caught.
The limit of a reading of the text: destructors are noexcept without saying
so (and a defaulted member is when its members' are).  A thread unwinding
through one passes, as such cleanups leave the interpreter alone on it
(attached() in ref.hpp); a thread ended inside one (in a finaliser that
~Ref's release runs, say) meets std::terminate there, the language's rule.
Cost: a fifth of a second."""

import re

import cxx_source as cx

SCANNED = ("binding/src", "src")

# The functions that may be noexcept, as "file: Class::function", and why.
# None of them runs on a thread the interpreter's end may stop: each either
# runs no interpreter code at all, or runs only in the passes over the cells
# at finalisation, on the finalising thread, which is never ended that way
# (and is called from the interpreter's C code, which no exception may enter).
_PASSES = ("a finalisation pass over the cells (release or reset): only on the finalising thread, from the "
           "interpreter's C code")
_RELEASE = "a cell's Release, which Published requires to be noexcept: run only by " + _PASSES
_NO_CODE = "runs no interpreter code"
NOEXCEPT = {
    "binding/src/once.hpp: Cell::Cell": _NO_CODE + ": links the cell into the list as the library loads",
    "binding/src/once.hpp: Cell::release": _PASSES,
    "binding/src/once.hpp: Cell::reset": _PASSES,
    "binding/src/once.hpp: release_every_cell": _PASSES,
    "binding/src/once.hpp: reset_every_cell": _PASSES,
    "binding/src/once.hpp: retire": _NO_CODE + ": notes a pointer (its note made with new (std::nothrow))",
    "binding/src/once.hpp: drop_reference": _RELEASE,
    "binding/src/once.hpp: drop_class_reference": _RELEASE,
    "binding/src/once.hpp: Published::Published": _NO_CODE + ": a constant initialiser",
    "binding/src/once.hpp: Published::peek": _NO_CODE + ": one atomic load",
    "binding/src/once.hpp: Published::publish": _NO_CODE + ": one compare-and-swap",
    "binding/src/once.hpp: Published::release": _PASSES,
    "binding/src/once.hpp: Published::reset": _PASSES,
    "binding/src/once.hpp: OnceObjectOf::OnceObjectOf": _NO_CODE + ": a constant initialiser",
    "binding/src/once.hpp: OnceObjectOf::release": _PASSES,
    "binding/src/once.hpp: OnceObjectOf::reset": _PASSES,
    "binding/src/once.hpp: finalised": _NO_CODE + ": one atomic load",
    "binding/src/once.cpp: retire": _NO_CODE + ": notes a pointer (its note made with new (std::nothrow))",
    "binding/src/once.cpp: release_every_cell": _PASSES,
    "binding/src/once.cpp: reset_every_cell": _PASSES,
    "binding/src/fraction_out.cpp: drop_route": _RELEASE,
    "binding/src/spelling_parsers.cpp: SpellingCache::release": _PASSES,
    "binding/src/spelling_parsers.cpp: SpellingCache::reset": _PASSES,
}

# The functions that may hold a catch (...), and why it swallows no unwind.
CATCH_ALL = {
    "binding/src/frame.hpp: run": "the binding's one catch: the unwind is caught first, by its own class, and "
                                  "thrown on",
    "binding/src/frame.cpp: raise_current_exception": "runs only inside run's catch (...), after run threw the "
                                                      "unwind on: what it throws again is never the unwind",
}

# What makes a function noexcept: the specifier (noexcept(false) excepted), the
# old empty throw(), or GCC's nothrow attribute (std::nothrow, new's tag, is no mark).
_MARK = re.compile(r"\bnoexcept\b(?!\s*\(\s*false\s*\))|\bthrow\s*\(\s*\)|"
                   r"\[\[[^\[\]]*(?<!std::)\b_*nothrow_*\b[^\[\]]*\]\]|"
                   r"\b__attribute__\s*\(\((?:[^()]|\([^()]*\))*?(?<!std::)\b_*nothrow_*\b(?:[^()]|\([^()]*\))*\)\)")
# What may stand between a parameter list (or a lambda's capture) and its specifier.
_QUALIFIERS = re.compile(r"(?:\s*(?:\bconst\b|\bvolatile\b|\bmutable\b|\bconstexpr\b|\bconsteval\b|\bstatic\b|&&?))*\s*$")
_NAME_BEFORE = re.compile(r"((?:\w+\s*::\s*)*(?:operator\s*(?:\(\s*\)|\[\s*\]|[^\w\s()]+|\s\w+)|~?\w+))\s*$")
_AFTER_CAPTURE = re.compile(r"\](?:\s*\[\[.*?\]\])*(?:\s*<[^;{}]*>)?\s*$", re.S)


def _statement_start(text, position):
    return max(text.rfind(c, 0, position) for c in ";{}") + 1


def _marked(text, mark):
    """The name of the function a mark makes noexcept: "lambda" for a lambda,
    None where the reader cannot tell (a function type, say)."""
    before = text[:mark.start()]
    if mark[0].startswith(("[[", "__attribute__")) and not re.search(r"[)\]]\s*$", before.replace("]]", "")):
        # An attribute ahead of a declaration: the name it goes on to declare.
        end = min((i for i in (text.find(c, mark.end()) for c in ";{") if i >= 0), default=len(text))
        return cx.declared_name(text[mark.end():end])
    if mark[0].startswith("noexcept") and not re.search(r"[)\]]" + _QUALIFIERS.pattern, before):
        return "" if text[mark.end():].lstrip().startswith("(") else None  # "": the noexcept operator
    head = before[:_QUALIFIERS.search(before).start()]
    if head.endswith("]"):
        return "lambda"  # [...] noexcept { ... }
    if not head.endswith(")"):
        return None
    params = cx.matching_open(text, len(head) - 1)
    if _AFTER_CAPTURE.search(text[:params]):
        return "lambda"
    name = _NAME_BEFORE.search(text[:params])
    return cx.tidy_name(name[1]) if name and name[1] not in ("decltype", "alignas", "sizeof") else None


def noexcept_functions(path, text):
    """{"file: Class::function": [lines]} for each function a mark makes noexcept."""
    scopes, found = cx.scopes(text), {}
    for mark in _MARK.finditer(text):
        name = _marked(text, mark)
        if name == "":
            continue
        line = cx.line_of(text, mark.start())
        if name is None:
            name = f"(unread mark {mark[0]!r} at line {line})"
        around = cx.enclosing(scopes, mark.start())
        if re.search(r"\bfriend\b", text[_statement_start(text, mark.start()):mark.start()]):
            around = around[:-1]  # a friend belongs to the namespace, not to the class that declares it
        found.setdefault(f"{path}: {'::'.join(around + [name])}", []).append(line)
    return found


def catching_functions(path, text):
    """{"file: function": [(line, handler, its body)]} for each handler that
    could catch the unwind: catch (...), or one naming the unwind's own class."""
    scopes, found = cx.scopes(text), {}
    for m in re.finditer(r"\bcatch\s*\(([^()]*)\)\s*\{([^{}]*)", text):
        handler = re.sub(r"\s+", " ", m[1].strip())
        if handler != "..." and "__forced_unwind" not in handler:
            continue  # any other class: the unwind is none of them
        where = "::".join(cx.enclosing(scopes, m.start())) or "(namespace scope)"
        found.setdefault(f"{path}: {where}", []).append((cx.line_of(text, m.start()), f"catch ({handler})", m[2]))
    return found


def _every(reader):
    found = {}
    for path, text in cx.sources(*SCANNED):
        found.update(reader(path, text))
    return found


def test_no_function_is_noexcept_but_the_listed():
    found = _every(noexcept_functions)
    unlisted = {key: lines for key, lines in found.items() if key not in NOEXCEPT}
    assert not unlisted, (
        f"noexcept where a thread the finalising interpreter ends may be unwinding, which std::terminate then "
        f"ends instead (file: function: lines): {unlisted}; take the noexcept off, or list the function in "
        f"NOEXCEPT with why no such thread runs it")
    stale = sorted(set(NOEXCEPT) - set(found))
    assert not stale, f"listed in NOEXCEPT but no longer noexcept: {stale}; take them off the list"


def test_only_run_catches_everything():
    found = _every(catching_functions)
    unlisted = {key: [h[:2] for h in handlers] for key, handlers in found.items() if key not in CATCH_ALL}
    assert not unlisted, (
        f"a catch that would stop the unwind of a thread the finalising interpreter ends (file: function: "
        f"handlers): {unlisted}; let a failure travel as a Result to run, or catch the class meant")
    stale = sorted(set(CATCH_ALL) - set(found))
    assert not stale, f"listed in CATCH_ALL but catching nothing now: {stale}; take them off the list"
    # The unwind's own class is caught in run alone, and thrown on.
    for key, handlers in found.items():
        for line, handler, body in handlers:
            if "__forced_unwind" in handler:
                assert key == "binding/src/frame.hpp: run" and body.strip() == "throw;", (key, line, body)


def test_every_mark_is_read():
    # Each form that makes a function noexcept, read where it stands; the
    # forms that do not (noexcept(false), the noexcept operator, new's
    # std::nothrow, a type trait, comments and text) are not counted.
    source = """
        namespace n {
        struct S {
            S() noexcept = default;
            S& operator=(S&&) noexcept;
            explicit operator bool() const noexcept { return true; }
            void f() const& noexcept(true);
            friend void g() noexcept;
            void h() noexcept(false);
        };
        inline void S::f() const& noexcept(true) {}
        [[gnu::nothrow]] int attributed(int);
        int trailing(int) __attribute__((nothrow));
        void old() throw();
        template <class T> auto outer(T t) -> int {
            auto a = [&](int x) noexcept { return x; };
            auto b = [t] mutable noexcept { return t; };
            static_assert(noexcept(t.f()));
            auto* p = new (std::nothrow) int(std::is_nothrow_invocable_v<T>);  // noexcept
            const char* s = "noexcept";
            return a(b());
        }
        }
    """
    found = noexcept_functions("x.hpp", cx.strip_noise(source))
    assert sorted(found) == sorted(f"x.hpp: {name}" for name in [
        "S::S", "S::operator=", "S::operator bool", "S::f", "g", "attributed", "trailing", "old", "outer::lambda"])
    assert found["x.hpp: S::f"] == [7, 11]
    assert found["x.hpp: outer::lambda"] == [16, 17]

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
The sources are read as the build compiles them (cxx_source.py: the build's
own preprocessor commands, so that a mark or a catch a macro brings, the
project's or the toolchain's, is read where it lands), and each function is
known by its signature: an overload of a listed function is another function,
listed or not on its own.
The limit of a reading of the text: destructors are noexcept without saying
so (and a defaulted member is when its members' are).  A thread unwinding
through one passes, as such cleanups leave the interpreter alone on it
(attached() in ref.hpp); a thread ended inside one (in a finaliser that
~Ref's release runs, say) meets std::terminate there, the language's rule.
Cost: two to three seconds, nearly all of it the preprocessor's run over the
build's units (shared with test_module.py's reading of the binding)."""

import re

import pytest

import cxx_source as cx

SCANNED = ("binding/src", "src")

# The functions that may be noexcept, as "file: Class::function(parameter types) qualifiers" (see
# cx.signature), and why.
# None of them runs on a thread the interpreter's end may stop: each either
# runs no interpreter code at all, or runs only in the passes over the cells
# at finalisation, on the finalising thread, which is never ended that way
# (and is called from the interpreter's C code, which no exception may enter).
_PASSES = ("a finalisation pass over the cells (release or reset): only on the finalising thread, from the "
           "interpreter's C code")
_RELEASE = "a cell's Release, which Published requires to be noexcept: run only by " + _PASSES
_NO_CODE = "runs no interpreter code"
NOEXCEPT = {
    "binding/src/once.hpp: Cell::Cell()": _NO_CODE + ": links the cell into the list as the library loads",
    "binding/src/once.hpp: Cell::release()": _PASSES,
    "binding/src/once.hpp: Cell::reset()": _PASSES,
    "binding/src/once.hpp: release_every_cell()": _PASSES,
    "binding/src/once.hpp: reset_every_cell()": _PASSES,
    "binding/src/once.hpp: retire(const void*)": _NO_CODE + ": notes a pointer (its note made with new (std::nothrow))",
    "binding/src/once.hpp: drop_reference(T*)": _RELEASE,
    "binding/src/once.hpp: drop_class_reference(PyObject*)": _RELEASE,
    "binding/src/once.hpp: Published::Published()": _NO_CODE + ": a constant initialiser",
    "binding/src/once.hpp: Published::peek() const": _NO_CODE + ": one atomic load",
    "binding/src/once.hpp: Published::publish(T*)": _NO_CODE + ": one compare-and-swap",
    "binding/src/once.hpp: Published::release()": _PASSES,
    "binding/src/once.hpp: Published::reset()": _PASSES,
    "binding/src/once.hpp: OnceObjectOf::OnceObjectOf()": _NO_CODE + ": a constant initialiser",
    "binding/src/once.hpp: OnceObjectOf::release()": _PASSES,
    "binding/src/once.hpp: OnceObjectOf::reset()": _PASSES,
    "binding/src/once.hpp: finalised()": _NO_CODE + ": one atomic load",
    "binding/src/once.cpp: retire(const void*)": _NO_CODE + ": notes a pointer (its note made with new (std::nothrow))",
    "binding/src/once.cpp: release_every_cell()": _PASSES,
    "binding/src/once.cpp: reset_every_cell()": _PASSES,
    "binding/src/fraction_out.cpp: drop_route(const SlotRoute*)": _RELEASE,
    "binding/src/spelling_parsers.cpp: SpellingCache::release()": _PASSES,
    "binding/src/spelling_parsers.cpp: SpellingCache::reset()": _PASSES,
}

# The functions that may hold a catch (...), and why it swallows no unwind.
CATCH_ALL = {
    "binding/src/frame.hpp: run(F&&)": "the binding's one catch: the unwind is caught first, by its own class, "
                                       "and thrown on",
    "binding/src/frame.cpp: raise_current_exception()": "runs only inside run's catch (...), after run threw the "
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
    """The signature of the function a mark makes noexcept ("lambda(...)" for
    a lambda), None where the reader cannot tell (a function type, say)."""
    before = text[:mark.start()]
    if mark[0].startswith(("[[", "__attribute__")) and not re.search(r"[)\]]\s*$", before.replace("]]", "")):
        # An attribute ahead of a declaration: the function it goes on to declare.
        end = min((i for i in (text.find(c, mark.end()) for c in ";{") if i >= 0), default=len(text))
        return cx.declared_signature(text[mark.end():end])
    if mark[0].startswith("noexcept") and not re.search(r"[)\]]" + _QUALIFIERS.pattern, before):
        return "" if text[mark.end():].lstrip().startswith("(") else None  # "": the noexcept operator
    head = before[:_QUALIFIERS.search(before).start()]
    if head.endswith("]"):
        return "lambda()"  # [...] noexcept { ... }
    if not head.endswith(")"):
        return None
    params = cx.matching_open(text, len(head) - 1)
    inner, qualifiers = text[params + 1:len(head) - 1], before[len(head):]
    if _AFTER_CAPTURE.search(text[:params]):
        return cx.signature("lambda", inner)
    name = _NAME_BEFORE.search(text[:params])
    if not name or name[1] in ("decltype", "alignas", "sizeof"):
        return None
    return cx.signature(cx.tidy_name(name[1]), inner, qualifiers)


def noexcept_functions(path, text):
    """{"file: Class::function(parameter types)": [lines]} for each function a
    mark makes noexcept: an overload is a function of its own."""
    scopes, found = cx.scopes(text), {}
    for mark in _MARK.finditer(text):
        name = _marked(text, mark)
        if name == "":
            continue
        line = cx.line_of(text, mark.start())
        if name is None:
            name = f"(unread mark {mark[0]!r} at line {line})"
        around = cx.enclosing(scopes, mark.start(), signatures=True)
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
        where = "::".join(cx.enclosing(scopes, m.start(), signatures=True)) or "(namespace scope)"
        found.setdefault(f"{path}: {where}", []).append((cx.line_of(text, m.start()), f"catch ({handler})", m[2]))
    return found


def _every(reader):
    """What the reader finds in every file as the build reads it (a header
    that units read differently: in each reading)."""
    found = {}
    for path, text in cx.sources(*SCANNED):
        for key, places in reader(path, text).items():
            found.setdefault(key, [])
            found[key] += [p for p in places if p not in found[key]]
    return found


def _places(key, lines, listed, mark, written):
    """Where a key's function stands, for a failure's message: its lines, each
    whose mark comes through a macro said so, and the listed overloads of the
    same name, which do not cover it."""
    path, function = key.split(": ", 1)
    text = written(path).split("\n")
    said = [f"line {n}" + ("" if n > len(text) or mark.search(text[n - 1]) else
                           " (through a macro: its expansion there holds the mark)") for n in lines]
    name = function.split("(", 1)[0]
    siblings = [k.split(": ", 1)[1] for k in listed if k != key and k.split("(", 1)[0] == f"{path}: {name}"]
    if siblings:
        said.append(f"an overload of the listed {', '.join(siblings)}, which is another function")
    return f"{key}: {'; '.join(said)}"


def unlisted_noexcept(found, listed=NOEXCEPT, written=cx.written):
    """Each noexcept function found that is not listed, as a failure names it."""
    return [_places(key, lines, listed, _MARK, written) for key, lines in found.items() if key not in listed]


_CATCH = re.compile(r"\bcatch\s*\(\s*(?:\.\.\.|[^()]*__forced_unwind)")


def unlisted_catches(found, listed=CATCH_ALL, written=cx.written):
    """Each function found catching the unwind that is not listed, as a failure names it."""
    return [_places(key, [h[0] for h in handlers], listed, _CATCH, written) + ": " +
            ", ".join(h[1] for h in handlers) for key, handlers in found.items() if key not in listed]


def test_no_function_is_noexcept_but_the_listed():
    found = _every(noexcept_functions)
    unlisted = unlisted_noexcept(found)
    assert not unlisted, (
        "noexcept where a thread the finalising interpreter ends may be unwinding, which std::terminate then "
        "ends instead (file: function(parameter types): where):\n  " + "\n  ".join(unlisted) + "\ntake the "
        "noexcept off (or the macro that brings it), or list the function, by its signature, in NOEXCEPT with "
        "why no such thread runs it")
    stale = sorted(set(NOEXCEPT) - set(found))
    assert not stale, (f"listed in NOEXCEPT but no longer noexcept, or no longer of that signature: {stale}; "
                       f"take them off the list, or list the function as it is now")


def test_only_run_catches_everything():
    found = _every(catching_functions)
    unlisted = unlisted_catches(found)
    assert not unlisted, (
        "a catch that would stop the unwind of a thread the finalising interpreter ends (file: function: "
        "where: handlers):\n  " + "\n  ".join(unlisted) + "\nlet a failure travel as a Result to run, or catch "
        "the class meant")
    stale = sorted(set(CATCH_ALL) - set(found))
    assert not stale, (f"listed in CATCH_ALL but catching nothing now, or no longer of that signature: {stale}; "
                       f"take them off the list, or list the function as it is now")
    # The unwind's own class is caught in run alone, and thrown on.
    for key, handlers in found.items():
        for line, handler, body in handlers:
            if "__forced_unwind" in handler:
                assert key == "binding/src/frame.hpp: run(F&&)" and body.strip() == "throw;", (key, line, body)


def test_every_mark_is_read():
    # Each form that makes a function noexcept, read where it stands, under
    # the signature of the function it marks; the forms that do not
    # (noexcept(false), the noexcept operator, new's std::nothrow, a type
    # trait, comments and text) are not counted.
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
    found = noexcept_functions("x.hpp", cx.read(source))
    assert sorted(found) == sorted(f"x.hpp: {name}" for name in [
        "S::S()", "S::operator=(S&&)", "S::operator bool() const", "S::f() const&", "g()", "attributed(int)",
        "trailing(int)", "old()", "outer(T)::lambda(int)", "outer(T)::lambda()"])
    assert found["x.hpp: S::f() const&"] == [7, 11]
    assert found["x.hpp: outer(T)::lambda(int)"] == [16]


# Forms a maintainer may write that make a function noexcept, or let a catch
# (...) stand, where the text alone does not show it, each with what the
# reading must find: (source, what noexcept_functions finds, what
# catching_functions finds), each found as "function(parameter types)".
HIDDEN_FORMS = [
    # A macro that is the specifier, that holds it, that passes it on, or that pastes it together.
    ("#define QUELT_NOTHROW noexcept\nvoid f() QUELT_NOTHROW { }", ["f()"], []),
    ("#define OUTER INNER\n#define INNER throw()\nvoid f(int) OUTER;", ["f(int)"], []),
    ("#define SPEC(x) x\nvoid f(const char* s) SPEC(noexcept(true));", ["f(const char*)"], []),
    ("#define PASTE(a, b) a##b\nvoid f() PASTE(no, except);", ["f()"], []),
    ("#define DEFINE(name) inline void name(int) noexcept { }\nDEFINE(made)", ["made(int)"], []),
    ("#define ATTRIBUTE [[gnu::nothrow]]\nATTRIBUTE int f(int);", ["f(int)"], []),
    # The toolchain's: glibc's __THROW and libstdc++'s _GLIBCXX_NOEXCEPT and kin expand to the specifier.
    ("#include <sys/cdefs.h>\nextern \"C\" int f(int) __THROW;", ["f(int)"], []),
    ("#include <cstddef>\nvoid f() _GLIBCXX_NOEXCEPT; void g() _GLIBCXX_USE_NOEXCEPT; void h() _GLIBCXX_NOTHROW;",
     ["f()", "g()", "h()"], []),
    # A branch compiled is read, one left out is not.
    ("#if 1\nvoid f() noexcept;\n#else\nvoid g() noexcept;\n#endif", ["f()"], []),
    # Overloads are functions of their own, told by their parameter types (names and defaults left out) and
    # their qualifiers.
    ("void retire(const void* value) noexcept;\ninline void retire(PyObject* o, bool b = true) noexcept { }",
     ["retire(const void*)", "retire(PyObject*, bool)"], []),
    ("struct S { int get() const noexcept; int get() noexcept; int get() && noexcept; };",
     ["S::get() const", "S::get()", "S::get() &&"], []),
    ("void f(void (*fn)(int), int table[3], std::vector<Ref> const& v, std::map<int, Ref>& m = {}, unsigned n, "
     "int(int), ...) noexcept;",
     ["f(void(*)(int), int[3], std::vector<Ref> const&, std::map<int, Ref>&, unsigned, int(int), ...)"], []),
    # A catch-all through a macro, and one in an overload of a function that may hold one.
    ("#define CATCH_EVERYTHING catch (...)\nvoid f() { try { } CATCH_EVERYTHING { } }", [], ["f()"]),
    ("template <class F> void run(F&& f) { try { f(); } catch (...) { } }\n"
     "void run(int n) { try { } catch (...) { } }", [], ["run(F&&)", "run(int)"]),
]


@pytest.mark.parametrize("source, marked, catching", HIDDEN_FORMS)
def test_hidden_forms_are_read_as_the_compiler_sees_them(source, marked, catching):
    text = cx.read(source)
    assert sorted(noexcept_functions("x.hpp", text)) == sorted(f"x.hpp: {k}" for k in marked)
    assert sorted(catching_functions("x.hpp", text)) == sorted(f"x.hpp: {k}" for k in catching)


def test_a_failure_says_where_and_what():
    # A mark through a macro is said to be, and an overload of a listed function is said not to be covered.
    source = "#define QUELT_NOTHROW noexcept\nvoid retire(const void*) noexcept;\nvoid retire(PyObject*) QUELT_NOTHROW;"
    found = noexcept_functions("x.hpp", cx.read(source))
    assert unlisted_noexcept(found, {"x.hpp: retire(const void*)": "why"}, lambda path: cx.strip_noise(source)) == [
        "x.hpp: retire(PyObject*): line 3 (through a macro: its expansion there holds the mark); an overload of "
        "the listed retire(const void*), which is another function"]
    source = "void run(int) { try { } catch (...) { } }"
    found = catching_functions("x.hpp", cx.read(source))
    assert unlisted_catches(found, {"x.hpp: run(F&&)": "why"}, lambda path: cx.strip_noise(source)) == [
        "x.hpp: run(int): line 1; an overload of the listed run(F&&), which is another function: catch (...)"]

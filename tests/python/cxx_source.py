"""Reading the project's C++ sources as the tests that hold rules about them
need: the code without its comments, literals and preprocessor lines, its
scopes (namespaces, classes, function bodies), and the function a place in it
belongs to.  A reader, not a parser: it knows the forms this code base writes."""

import dataclasses
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]

_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*',
                    re.S | re.M)
# What a brace that opens a function (or lambda) body follows: a parameter list and its
# qualifiers, or a lambda's capture list.
BODY_HEAD = re.compile(r"(?:\)(?:\s*(?:const|noexcept|override|final|mutable|&&?|->[^;{}]*))*|\])\s*$")


def strip_noise(source):
    """The code alone: each string literal left as "", each comment, character
    literal and preprocessor line as blank space with its line breaks, so that
    a position still has its line."""
    return _NOISE.sub(lambda m: '""' if m[0].startswith('"') else " " + "\n" * m[0].count("\n"), source)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def matching_open(text, close):
    """The position of the bracket that text[close] (one of ")]}>") closes."""
    pair = {")": "(", "]": "[", "}": "{", ">": "<"}[text[close]]
    depth = 0
    for i in range(close, -1, -1):
        if text[i] == text[close]:
            depth += 1
        elif text[i] == pair:
            depth -= 1
            if depth == 0:
                return i
    raise ValueError(f"unbalanced {text[close]!r} at line {line_of(text, close)}")


_TEMPLATE_HEAD = re.compile(r"\btemplate\s*<")
_ATTRIBUTE = re.compile(r"\[\[.*?\]\]|\b__attribute__\s*\(\(.*?\)\)", re.S)
# A declared name followed by its parameter list: a plain or qualified name,
# a destructor, or an operator.
_DECLARED = re.compile(r"((?:\w+\s*::\s*)*(?:operator\s*(?:\(\s*\)|\[\s*\]|\w+|[^\w\s(]+)|~?\w+))\s*\(")
_NOT_A_NAME = {"alignas", "alignof", "decltype", "noexcept", "requires", "sizeof", "static_assert", "if", "for",
               "while", "switch", "return", "catch"}


def _without_template_heads(head):
    while m := _TEMPLATE_HEAD.search(head):
        depth, i = 0, m.end() - 1
        for i in range(m.end() - 1, len(head)):
            depth += {"<": 1, ">": -1}.get(head[i], 0) if head[i] in "<>" else 0
            if depth == 0:
                break
        head = head[:m.start()] + " " + head[i + 1:]
    return head


def declared_name(head):
    """The name a declaration declares, from its text up to its parameter
    list or beyond: the first name at the top level followed by "(", with
    template heads and attributes left out; None for a lambda, which has none."""
    head = _ATTRIBUTE.sub(" ", _without_template_heads(head))
    for m in _DECLARED.finditer(head):
        before = head[:m.start()]
        if before.count("(") == before.count(")") and m[1].split("::")[-1].strip() not in _NOT_A_NAME:
            return tidy_name(m[1])
    return None


def tidy_name(name):
    """A name as written once: "Ref :: operator =" is "Ref::operator="."""
    name = re.sub(r"\s*::\s*", "::", name.strip())
    return re.sub(r"\boperator\s*(?=\W)", "operator", re.sub(r"\s+", " ", name))


@dataclasses.dataclass
class Scope:
    kind: str   # "namespace", "class", "function" (a lambda inside one is part of it), or "block"
    name: str   # a class's or function's name; "" for the others
    open: int
    close: int


def scopes(text):
    """Every brace pair of noise-free text, outermost first, with what it opens."""
    found, stack, head_start = [], [], 0
    for i, ch in enumerate(text):
        if ch == "{":
            head = text[head_start:i]
            if any(s.kind == "function" for s in stack):
                scope = Scope("block", "", i, -1)
            elif BODY_HEAD.search(head):
                scope = Scope("function", declared_name(head) or "lambda", i, -1)
            elif re.search(r"\bnamespace\b", head):
                scope = Scope("namespace", "", i, -1)
            elif (m := re.search(r"(?<!enum )\b(?:class|struct|union)\s+(\w+)\s*(?:final\s*)?(?::[^;{}()]*)?$",
                                 _without_template_heads(head))):
                scope = Scope("class", m[1], i, -1)
            else:
                scope = Scope("block", "", i, -1)
            stack.append(scope)
            found.append(scope)
        elif ch == "}":
            stack.pop().close = i
        if ch in ";{}":
            head_start = i + 1
    return found


def enclosing(found, position):
    """The class and function names around a position, outermost first."""
    return [s.name for s in found if s.open < position < s.close and s.kind in ("class", "function")]


def function_bodies(text):
    """(start, end) of each function body in noise-free text, lambdas within one included in it."""
    return [(s.open, s.close) for s in scopes(text) if s.kind == "function"]


def sources(*directories):
    """(path relative to the repository, noise-free text) of every C++ file in the directories."""
    for d in directories:
        for path in sorted((ROOT / d).iterdir()):
            if path.suffix in (".cpp", ".hpp"):
                yield path.relative_to(ROOT).as_posix(), strip_noise(path.read_text())


@dataclasses.dataclass(frozen=True)
class Static:
    name: str
    type: str      # the declared type, storage words left out
    scope: str     # "namespace", "class" (a static member) or "function"
    line: int


_NOT_A_VARIABLE = re.compile(r"^\s*(?:using|typedef|template|friend|return|namespace|static_assert|enum|goto|case|"
                             r"default|public|private|protected)\b")
_STORAGE = {"static", "inline", "constinit", "thread_local", "extern", "mutable", "const", "volatile"}


def _variable(statement, scope):
    """(name, type) when the statement declares a variable, else None.  In a
    function, `static T x(args)` is one: no function is declared static there."""
    if _NOT_A_VARIABLE.match(statement) or "constexpr" in statement.split() or "operator" in statement:
        return None
    depth, cut = 0, len(statement)
    for i, ch in enumerate(statement):  # the declarator ends at its initializer, outside template arguments
        depth += {"<": 1, ">": -1}.get(ch, 0)
        if depth == 0 and ch in "={(":
            cut = i
            break
    if cut < len(statement) and statement[cut] == "(" and scope != "function":
        return None  # a function
    head = re.sub(r"\[[^\]]*\]\s*$", "", statement[:cut].strip())  # an array's bound
    m = re.search(r"(\w+)\s*$", head)
    if not m:
        return None
    kind = " ".join(w for w in head[:m.start()].split() if w not in _STORAGE)
    if not re.search(r"\w", kind) or kind in ("struct", "class", "union"):
        return None
    return m[1], kind


def statics(text):
    """The variables of static storage that noise-free text declares: at
    namespace scope, a class's static data members, a function's static and
    thread_local variables.  constexpr ones are left out (the compiler makes
    them), and so are parameters, members and locals."""
    found_scopes = scopes(text)
    opening = {s.open: s for s in found_scopes}

    def scope_at(position):
        inner = [s for s in found_scopes if s.open < position < s.close and s.kind != "block"]
        if not inner:
            return "namespace"
        return "function" if any(s.kind == "function" for s in inner) else inner[-1].kind

    found, start, i = [], 0, 0
    while i < len(text):
        ch = text[i]
        brace = opening.get(i) if ch == "{" else None
        if brace and brace.kind == "block" and scope_at(i) != "function":
            i = brace.close + 1  # an initializer (or an enumeration) belongs to its statement
            continue
        if ch in ";{}":
            # In a function an initializer's brace reads as a block: the statement ends there too.
            if ch == ";" or brace and brace.kind == "block":
                statement = " ".join(text[start:i].split())
                scope = scope_at(start)
                words = statement.split()
                wanted = (scope == "namespace" or scope == "class" and "static" in words or
                          scope == "function" and ("static" in words or "thread_local" in words))
                if wanted and (variable := _variable(statement, scope)):
                    first = start + len(text[start:i]) - len(text[start:i].lstrip())
                    found.append(Static(variable[0], variable[1], scope, line_of(text, first)))
            start = i + 1
        i += 1
    return found

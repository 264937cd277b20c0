"""A reading of C++ source good enough for checks on the project's own code: comments, strings and
preprocessor lines set aside, braces told apart by what they open, and the variables of static storage
(at namespace scope, a class's static members, a function's statics) found with their declared types."""

import re
from dataclasses import dataclass

# Comments, string and character literals, and preprocessor lines (with their continuations).
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*',
                   re.S | re.M)


def code_only(source):
    """The source with comments and preprocessor lines blanked and every literal emptied ("" or ' '),
    each the same length, so that offsets still point into the original."""
    def blank(m):
        text = m[0]
        if text[0] in "\"'":
            return text[0] + " " * (len(text) - 2) + text[0]
        return re.sub(r"[^\n]", " ", text)
    return NOISE.sub(blank, source)


# What a brace that opens a function (or lambda) body follows: a parameter list and its qualifiers
# (noexcept, a trailing return type, ...), or a lambda's capture list.
_BODY_HEAD = re.compile(r"(?:\)(?:\s*(?:const|noexcept(?:\([^()]*\))?|override|final|mutable|&&?|->[^;{}]*))*|\])\s*$")
_NAMESPACE_HEAD = re.compile(r"(?:\bnamespace\b[\w:\s]*|\bextern\s*\"\s*\")\s*$")
_CLASS_HEAD = re.compile(r"\b(?:struct|class|union)\b[^;{}()]*$")
_ENUM_HEAD = re.compile(r"\benum\b[^;{}()]*$")


def braces(code):
    """[(open, close, kind)] for every brace pair, kind one of namespace, class, enum, function (a
    function's or lambda's body), block (any brace inside one) or other (an initializer)."""
    pairs, stack, head_start = [], [], 0
    for i, ch in enumerate(code):
        if ch == "{":
            head = code[head_start:i]
            outer = stack[-1][1] if stack else "namespace"
            if outer in ("function", "block"):
                kind = "block"
            elif _NAMESPACE_HEAD.search(head):
                kind = "namespace"
            elif _ENUM_HEAD.search(head):
                kind = "enum"
            elif _CLASS_HEAD.search(head) and not re.search(r"[=(]", head):
                kind = "class"
            elif _BODY_HEAD.search(head):
                kind = "function"
            else:
                kind = "other"
            stack.append((i, kind))
        elif ch == "}":
            start, kind = stack.pop()
            pairs.append((start, i, kind))
        if ch in ";{}":
            head_start = i + 1
    return pairs


@dataclass(frozen=True)
class Static:
    name: str
    type: str      # the declared type, storage words left out
    scope: str     # namespace, class or function
    line: int


_SKIP = re.compile(r"^\s*(?:using|typedef|template|friend|return|namespace|static_assert|enum|goto|case|default|"
                   r"public|private|protected)\b")
_STORAGE = {"static", "inline", "constinit", "thread_local", "extern", "mutable", "const", "volatile"}


def _declaration(text, scope):
    """(name, type) when the statement `text` declares a variable, else None.  In a function,
    `static T x(args)` is a variable: no function is declared static there."""
    if _SKIP.match(text) or "constexpr" in text.split() or "operator" in text:
        return None
    depth, cut = 0, len(text)
    for i, ch in enumerate(text):  # the declarator ends at its initializer, at angle depth 0
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif depth == 0 and ch in "={(":
            cut = i
            break
    head = re.sub(r"\[[^\]]*\]\s*$", "", text[:cut].strip())  # an array's bound
    if cut < len(text) and text[cut] == "(" and scope != "function" or not head:
        return None  # a function (or a declaration too odd to read: none of the project's)
    m = re.search(r"(\w+)\s*$", head)
    if not m or not re.search(r"\w", head[:m.start()]):
        return None
    words = [w for w in re.split(r"\s+", head[:m.start()].strip()) if w not in _STORAGE]
    kind = " ".join(words)
    if not kind or kind in ("struct", "class", "union"):
        return None
    return m[1], kind


def statics(source):
    """The variables of static storage the source declares: at namespace scope; a class's static data
    members; a function's static and thread_local variables.  constexpr ones are left out (the compiler
    makes them), and so are parameters, members and locals."""
    code = code_only(source)
    pairs = braces(code)
    inner = {start: (end, kind) for start, end, kind in pairs}

    def scope_at(i):
        enclosing = [(start, kind) for start, end, kind in pairs if start < i < end and kind != "other"]
        if not enclosing:
            return "namespace"
        _, kind = max(enclosing)
        return "function" if kind == "block" else kind

    found = []
    start = 0
    i = 0
    while i < len(code):
        ch = code[i]
        if ch == "{" and inner[i][1] in ("other", "enum"):
            i = inner[i][0] + 1  # an initializer (or an enumeration) belongs to its statement
            continue
        if ch in ";{}":
            text = " ".join(code[start:i].split())
            # In a function an initializer's brace reads as a block: the statement ends there.
            ends = ch == ";" or ch == "{" and inner[i][1] == "block"
            scope = scope_at(start) if ends else None
            if scope and text:
                words = text.split()
                wanted = (scope == "namespace" or
                          scope == "class" and "static" in words or
                          scope == "function" and ("static" in words or "thread_local" in words))
                decl = _declaration(text, scope) if wanted else None
                if decl:
                    found.append(Static(decl[0], decl[1], scope, source.count("\n", 0, start) + 1))
            start = i + 1
        i += 1
    return found


def function_bodies(source):
    """[(open, close)] of every function and lambda body, outermost and nested."""
    return [(a, b) for a, b, kind in braces(code_only(source)) if kind == "function"]

"""Reading the project's C++ sources as the tests that hold rules about them
need: each file as the build's compiler sees it, the output of the build's own
preprocessor commands (macros expanded, only the branches compiled, no
comments), without its literals, each line at its place in the file; its
scopes (namespaces, classes, function bodies), the function a place in it
belongs to, and each function's signature; and the variables of static
storage it declares, told from function declarations as the language tells
them.  A reader, not a parser: past the preprocessor it knows the forms this
code base writes."""

import concurrent.futures
import dataclasses
import functools
import json
import os
import pathlib
import re
import shlex
import shutil
import subprocess

ROOT = pathlib.Path(__file__).resolve().parents[2]

_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|'
                    r'^[ \t]*#(?:[^\n]*\\\n)*[^\n]*', re.S | re.M)
# What a brace that opens a function (or lambda) body follows: a parameter list and its
# qualifiers, or a lambda's capture list.
BODY_HEAD = re.compile(r"(?:\)(?:\s*(?:const|noexcept|override|final|mutable|&&?|->[^;{}]*))*|\])\s*$")


def strip_noise(source):
    """The code alone: each string literal left as "", each character literal
    as '' (an expression still), each comment and preprocessor line as blank
    space with its line breaks, so that a position still has its line."""
    def blank(m):
        if m[0].startswith(('"', "'")):
            return m[0][0] * 2
        return " " + "\n" * m[0].count("\n")
    return _NOISE.sub(blank, source)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


_PAIRS = {")": "(", "]": "[", "}": "{", ">": "<"}


def _matching(text, at, pair, positions):
    depth = 0
    for i in positions:
        if text[i] == text[at]:
            depth += 1
        elif text[i] == pair:
            depth -= 1
            if depth == 0:
                return i
    raise ValueError(f"unbalanced {text[at]!r} at line {line_of(text, at)}")


def matching_open(text, close):
    """The position of the bracket that text[close] (one of ")]}>") closes."""
    return _matching(text, close, _PAIRS[text[close]], range(close, -1, -1))


def matching_close(text, open_):
    """The position of the bracket that closes text[open_] (one of "([{<")."""
    return _matching(text, open_, {v: k for k, v in _PAIRS.items()}[text[open_]], range(open_, len(text)))


# --- what the compiler sees: the build's preprocessor ------------------------------------------------------

# A linemarker, at the start of a line: the line the text after it comes from, and whether a file is
# entered (1) or returned to (2).
_LINEMARKER = re.compile(r'\n# (\d+) "((?:\\.|[^"\\])*)"((?: \d)*)(?=\n)')


@functools.cache
def _compile_commands():
    """The build's compile commands, from compile_commands.json beside the
    module the tests run against (CMakeLists.txt has CMake write it)."""
    from quelt import _quelt

    database = pathlib.Path(_quelt.__file__).resolve().parents[2] / "compile_commands.json"
    if not database.is_file():
        raise RuntimeError(f"no {database}: the sources are read as the build's commands preprocess them, so the "
                           f"module must be the one a CMake build of this tree made (./dev build)")
    return json.loads(database.read_text())


def _preprocessing(entry):
    """A compile command turned into one that writes the preprocessor's
    output to stdout (the object file, the dependency file and the compiling
    left out), and the directory it runs in."""
    argv = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    kept, skip = [], False
    for arg in argv:
        if skip:
            skip = False
        elif arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif arg not in ("-c", "-MD", "-MMD"):
            kept.append(arg)
    return kept[:1] + ["-E"] + kept[1:], entry["directory"]


def _run_preprocessor(argv, directory, source=None):
    # The preprocessor runs as a plain program: no sanitizer runtime preloaded into it (under --asan).
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    done = subprocess.run(argv, cwd=directory, input=source, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise RuntimeError(f"preprocessing failed ({shlex.join(argv)}):\n{done.stderr}")
    return done.stdout


class _Visit:
    def __init__(self, name, key):
        self.name, self.key, self.lines, self.line, self.chunks = name, key, {}, 1, []


def _visits(output, wanted, keep=lambda name: True):
    """Each visit of a file in the preprocessor's output, from its entry to
    its end (the files it includes are visits of their own): the lines the
    linemarkers attribute to it, as {line: text}, when wanted gives its name a
    key; else its text, as chunks, if keep asks for it."""
    visits, stack, current, first = [], [], None, 0
    output = "\n" + output + "\n"

    def take(end):
        if current is None or first > end:
            return
        if current.key is not None:
            lines, line = current.lines, current.line
            chunk = output[first:end]
            for n, text in enumerate(chunk.split("\n")):
                # A #pragma the output keeps (one a macro's _Pragma made stands on a line of its own) is no code.
                if text.strip() and not text.lstrip().startswith("#"):
                    lines[line + n] = lines[line + n] + " " + text if line + n in lines else text
            current.line += chunk.count("\n") + 1
        elif current.kept:
            current.chunks.append(output[first:end])

    for m in _LINEMARKER.finditer(output):
        take(m.start())
        name, flags = m[2], m[3].split()
        if "2" in flags:
            current = stack.pop()
        elif "1" in flags or current is None or current.name != name:
            if "1" in flags:
                stack.append(current)
            current = _Visit(name, wanted(name))
            current.kept = current.key is None and keep(name)
            visits.append(current)
        current.line = int(m[1])
        first = m.end() + 1
    take(len(output) - 1)
    return visits


@functools.cache
def _line_count(path):
    return (ROOT / path).read_text().count("\n") + 1


def _reading(path, lines):
    """A file's text as read: each line at its place, a line the compiler does not see left blank."""
    count = max([_line_count(path), *lines])
    return strip_noise("\n".join(lines.get(n, "") for n in range(1, count + 1)))


# The names the language declares types with: a class, struct, union or enum (declared or named), a
# template's type parameter, an alias, a typedef (its last name, or the one a function pointer's declares).
# Each pattern begins with its keyword, which the regular expression engine finds fast in a unit's text.
_SKIPPED = r"(?:(?:\[\[[^\]]*\]\]|__attribute__\s*\(\((?:[^()]|\([^()]*\))*\)\)|alignas\s*\([^()]*\)|class|struct)\s*)*"
_TYPE_NAMES = [re.compile(keyword + r"\s+" + _SKIPPED + r"(\w+)\b(?!\s*::)")
               for keyword in ("class", "struct", "union", "enum", "typename")] + [re.compile(r"using\s+(\w+)\s*=")]
_TYPEDEF = re.compile(r"typedef\b([^;{}]*)(;|\{)")


@functools.cache
def type_names(text):
    """The names text declares types with (scopes left aside: a name that is a type anywhere is one), as a
    frozenset."""
    def word_start(m):
        return m.start() == 0 or not (text[m.start() - 1].isalnum() or text[m.start() - 1] == "_")

    names = {m[1] for pattern in _TYPE_NAMES for m in pattern.finditer(text) if word_start(m)}
    for m in _TYPEDEF.finditer(text):
        if not word_start(m):
            continue
        if m[2] == ";":
            name = re.search(r"\(\s*\*\s*(\w+)\s*\)", m[1]) or re.search(r"(\w+)\s*(?:\[[^\]]*\]\s*)*$", m[1])
        else:  # typedef struct { ... } name;
            depth, end = 0, None
            for brace in re.compile(r"[{}]").finditer(text, m.end() - 1):
                depth += 1 if brace[0] == "{" else -1
                if depth == 0:
                    end = brace.end()
                    break
            name = end is not None and re.compile(r"\s*(?:\*\s*)?(\w+)").match(text, end)
        if name:
            names.add(name[1])
    return frozenset(names)


@dataclasses.dataclass(frozen=True)
class Unit:
    """What one translation unit shows: each project file's texts as read there."""
    readings: dict  # {path: [text]}


# The toolchain's headers' text, each as the first unit that includes it shows it: where their types are declared.
_HEADERS = {}


def _project_path(name):
    """A file's path relative to the repository, None for one outside it (or the preprocessor's own, as
    <built-in>)."""
    path = os.path.normpath(name)
    if os.path.basename(name).startswith("<") or not path.startswith(str(ROOT) + os.sep):
        return None
    return pathlib.Path(path).relative_to(ROOT).as_posix()


def _unit(output, directory):
    """The unit the preprocessor's output shows; the toolchain's headers it is the first to show kept."""
    readings, headers, keys = {}, {}, {}

    def wanted(name):
        if name not in keys:
            keys[name] = _project_path(os.path.join(directory, name))
        return keys[name]

    for visit in _visits(output, wanted, lambda name: name not in _HEADERS):
        if visit.key is not None:
            if visit.lines:
                readings.setdefault(visit.key, []).append(_reading(visit.key, visit.lines))
        elif visit.kept:
            headers.setdefault(visit.name, []).extend(visit.chunks)
    for name, chunks in headers.items():
        _HEADERS.setdefault(name, "\n".join(chunks))
    return Unit(readings)


# Each unit read, by its preprocessing command: once a process.
_UNITS = {}


def _read_units(commands):
    """The units of the (argv, directory) commands.  The preprocessors run
    side by side; their outputs are read here, one after another in the
    commands' order, as the others run on."""
    with concurrent.futures.ThreadPoolExecutor(os.process_cpu_count() or 1) as pool:
        running = {c: pool.submit(_run_preprocessor, list(c[0]), c[1]) for c in commands if c not in _UNITS}
        for command, output in running.items():
            _UNITS[command] = _unit(output.result(), command[1])
    return [_UNITS[c] for c in commands]


def _units(directories):
    """The translation units of the build whose main file lies in one of the
    directories, and, for each file there that none includes, one of its own
    made with the flags of a unit of its directory."""
    commands = {}
    for entry in _compile_commands():
        path = _project_path(os.path.join(entry["directory"], entry["file"]))
        if path and path.rsplit("/", 1)[0] in directories:
            argv, directory = _preprocessing(entry)
            commands[path] = (tuple(argv), directory, entry["file"])
    units = _read_units([c[:2] for c in commands.values()])
    read = {path for unit in units for path in unit.readings}
    alone = []
    for d in directories:
        for path in sorted((ROOT / d).iterdir()):
            if path.suffix in (".cpp", ".hpp") and path.relative_to(ROOT).as_posix() not in read:
                like = [c for p, c in commands.items() if p.rsplit("/", 1)[0] == d]
                if not like:
                    raise RuntimeError(f"the build compiles nothing in {d}, so {path} cannot be read as it would")
                argv, directory, file = like[0]
                alone.append((tuple(str(path) if a == file else a for a in argv), directory))
    return units + _read_units(alone)


def sources(*directories):
    """(path relative to the repository, text as read) of every C++ file in
    the directories, as each translation unit of the build that reads it
    shows it: a header read alike by many units is yielded once, one that
    units read differently once for each reading."""
    units = _units(directories)
    by_path = {}
    for unit in units:
        for path, texts in unit.readings.items():
            if path.rsplit("/", 1)[0] in directories:
                for text in texts:
                    by_path.setdefault(path, {}).setdefault(text)
    for path in sorted(by_path):
        for text in by_path[path]:
            yield path, text


def types_of(*directories):
    """Every type name the build's translation units in the directories
    declare, in the project's files and in the toolchain's headers."""
    units = _units(directories)
    return _type_names_of(tuple(sorted(_HEADERS))) | frozenset().union(
        *(type_names(text) for unit in units for texts in unit.readings.values() for text in texts))


@functools.cache
def _type_names_of(names):
    return type_names("\n".join(_HEADERS[name] for name in names))


def read(source):
    """A snippet (a test's) as the reader reads a file: preprocessed alone, then noise-free."""
    compiler = shutil.which("c++") or shutil.which("g++")
    assert compiler, "no C++ compiler to preprocess with"
    output = _run_preprocessor([compiler, "-std=c++23", "-E", "-x", "c++", "-"], ROOT, source)
    lines = {}
    for visit in _visits(output, lambda name: "" if name == "<stdin>" else None, lambda name: False):
        lines.update(visit.lines)
    return strip_noise("\n".join(lines.get(n, "") for n in range(1, max([source.count("\n") + 1, *lines]) + 1)))


def written(path):
    """A file's own text, noise-free, as it stands before the preprocessor."""
    return strip_noise((ROOT / path).read_text())


# --- declarations -----------------------------------------------------------------------------------------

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


def _declared(head):
    """(head, name, position of the name's parameter list's "(" in head):
    the head given back with its template heads and attributes left out, the
    name None for a lambda."""
    head = _ATTRIBUTE.sub(" ", _without_template_heads(head))
    for m in _DECLARED.finditer(head):
        before = head[:m.start()]
        if before.count("(") == before.count(")") and m[1].split("::")[-1].strip() not in _NOT_A_NAME:
            return head, m[1], m.end() - 1
    return head, None, None


def declared_name(head):
    """The name a declaration declares, from its text up to its parameter
    list or beyond: the first name at the top level followed by "(", with
    template heads and attributes left out; None for a lambda, which has none."""
    _, name, _ = _declared(head)
    return tidy_name(name) if name else None


def declared_signature(head):
    """The signature a declaration declares, "name(parameter types)" with its
    cv and ref qualifiers (see signature); None for a lambda."""
    head, name, params = _declared(head)
    if not name:
        return None
    try:
        close = matching_close(head, params)
    except ValueError:
        return tidy_name(name) + "(?)"
    return signature(tidy_name(name), head[params + 1:close], head[close + 1:])


def tidy_name(name):
    """A name as written once: "Ref :: operator =" is "Ref::operator="."""
    name = re.sub(r"\s*::\s*", "::", name.strip())
    return re.sub(r"\boperator\s*(?=\W)", "operator", re.sub(r"\s+", " ", name))


# --- parameter lists and declarators ----------------------------------------------------------------------

_TOKEN = re.compile(r'""|\'\'|\.?\d[\w.\']*|\w+|::|->\*?|&&|\.\.\.|<=>|[<>=!]=|<<|\|\||\S')
_BUILTIN_TYPES = {"void", "bool", "char", "wchar_t", "char8_t", "char16_t", "char32_t", "short", "int", "long",
                  "signed", "unsigned", "float", "double", "auto", "__int128", "_Float16", "__float128"}
_CV = {"const", "volatile", "__restrict", "__restrict__"}
_ELABORATED = {"struct", "class", "union", "enum", "typename"}
# Words that never name a type: what begins an expression.
_NOT_A_TYPE = {"nullptr", "true", "false", "this", "new", "delete", "sizeof", "alignof", "noexcept", "throw",
               "static_cast", "dynamic_cast", "const_cast", "reinterpret_cast", "typeid", "requires", "co_await",
               "operator", "and", "or", "not"}


def _skip_group(tokens, i):
    """The index after the bracket group that starts at tokens[i]."""
    pair = {"(": ")", "[": "]", "{": "}", "<": ">"}[tokens[i]]
    depth, opener = 0, tokens[i]
    for j in range(i, len(tokens)):
        if tokens[j] == opener:
            depth += 1
        elif tokens[j] == pair:
            depth -= 1
            if depth == 0:
                return j + 1
    return None


def _top_level(tokens, separator):
    """tokens split at each top-level separator (outside brackets and template arguments)."""
    parts, depth, start = [], 0, 0
    for i, t in enumerate(tokens):
        depth = max(0, depth + (t in ("(", "[", "{", "<")) - (t in (")", "]", "}", ">")))
        if t == separator and depth == 0:
            parts.append(tokens[start:i])
            start = i + 1
    return parts + [tokens[start:]]


def _name_end(tokens, i):
    """The index after a (qualified, templated) name that starts at tokens[i], or None."""
    if i < len(tokens) and tokens[i] == "::":
        i += 1
    while i < len(tokens) and re.fullmatch(r"[A-Za-z_]\w*", tokens[i]):
        i += 1
        if i < len(tokens) and tokens[i] == "<":
            i = _skip_group(tokens, i)
            if i is None:
                return None
        if i < len(tokens) and tokens[i] == "::":
            i += 1
            continue
        return i
    return None


def _parameter(tokens, types):
    """A parameter declaration's tokens without its name and default
    argument, or None when the tokens cannot be one (an expression).  With
    types None any name may name a type (a signature's reading); else only
    the builtin ones, those in types, and those after struct or typename."""
    if tokens == ["..."]:
        return tokens
    tokens = _top_level(tokens, "=")[0]
    out, i, saw_type = [], 0, False
    while i < len(tokens):  # the declaration's specifiers: its type and cv words
        t = tokens[i]
        if t in _CV:
            out.append(t)
            i += 1
        elif t in _BUILTIN_TYPES:
            out.append(t)
            saw_type, i = True, i + 1
        elif t == "decltype" and i + 1 < len(tokens) and tokens[i + 1] == "(":
            end = _skip_group(tokens, i + 1)
            if end is None:
                return None
            out += tokens[i:end]
            saw_type, i = True, end
        elif not saw_type and (t in _ELABORATED or t == "::" or re.fullmatch(r"[A-Za-z_]\w*", t)):
            start = i + (t in _ELABORATED)
            end = _name_end(tokens, start)
            if end is None:
                return None
            last = [w for w in tokens[start:end] if re.fullmatch(r"[A-Za-z_]\w*", w)]
            if (t not in _ELABORATED and types is not None and
                    (last[-1] not in types or last[-1] in _NOT_A_TYPE or last[0] in _NOT_A_TYPE)):
                return None
            out += tokens[i:end]
            saw_type, i = True, end
        else:
            break
    if not saw_type:
        return None
    declarator = _declarator(tokens[i:], types)
    return None if declarator is None else out + declarator


def _declarator(tokens, types):
    """A declarator's tokens without its name (an abstract declarator as
    given), or None when the tokens cannot be one."""
    out, i = [], 0
    while i < len(tokens) and tokens[i] in ("*", "&", "&&", "...", *_CV):
        out.append(tokens[i])
        i += 1
    if i < len(tokens) and tokens[i] == "(":
        end = _skip_group(tokens, i)
        if end is None:
            return None
        inner = tokens[i + 1:end - 1]
        # A declarator in parentheses, (*f) or (f), unless what they hold begins with a type: then they are
        # an abstract function declarator's parameter list.
        nested = _declarator(inner, types) if inner and (inner[0] in ("*", "&", "&&") or (
            re.fullmatch(r"[A-Za-z_]\w*", inner[0]) and inner[0] not in _BUILTIN_TYPES | _CV | _ELABORATED
            and (types is None or inner[0] not in types))) else None
        if nested is not None:
            out += ["("] + nested + [")"]
        elif _parameters(inner, types) is not None:
            out += tokens[i:end]  # an abstract function declarator's parameter list
        else:
            return None
        i = end
    elif i < len(tokens) and re.fullmatch(r"[A-Za-z_]\w*", tokens[i]) and tokens[i] not in _NOT_A_TYPE:
        i += 1  # the name
    while i < len(tokens):  # suffixes: array bounds, parameter lists and their qualifiers
        t = tokens[i]
        if t == "[":
            end = _skip_group(tokens, i)
        elif t == "(":
            end = _skip_group(tokens, i)
            if end is None or _parameters(tokens[i + 1:end - 1], types) is None:
                return None
        elif t in _CV or t in ("&", "&&", "noexcept", "override", "final"):
            end = i + 1
        else:
            return None
        if end is None:
            return None
        out += tokens[i:end]
        i = end
    return out


def _parameters(tokens, types):
    """The parameter types of a parameter list's tokens, or None when they are an expression list."""
    if not tokens or tokens == ["void"]:
        return []
    found = [_parameter(item, types) for item in _top_level(tokens, ",")]
    return None if any(p is None for p in found) else found


def _spelled(tokens):
    """Tokens as one spelling: a space between two words, before a word that follows a type's end (a
    template's arguments, a pointer or reference mark) and after a comma."""
    text, last = "", ""
    for t in tokens:
        if text and re.match(r"\w", t) and (re.search(r"\w$", last) or last in (">", "*", "&", "&&")) or last == ",":
            text += " "
        text += t
        last = t
    return text


def is_parameter_list(inner, types):
    """Whether the text inside a declarator's parentheses is a parameter list
    (so that it declares a function) rather than an initializer's expressions,
    told as the language tells it: what can be read as parameter declarations
    is, and a declaration begins with a type (one of types, or a builtin one)."""
    return _parameters(_TOKEN.findall(_ATTRIBUTE.sub(" ", inner)), types) is not None


def signature(name, inner, after=""):
    """ "name(types)": the parameter types of the list inside a function's
    parentheses, names and default arguments left out (spelled as the
    declaration spells them), and the cv and ref qualifiers that follow it:
    what tells an overload from another."""
    tokens = _TOKEN.findall(_ATTRIBUTE.sub(" ", inner))
    found = _parameters(tokens, None)
    params = ", ".join(_spelled(p) for p in found) if found is not None else _spelled(tokens)
    qualifiers = _TOKEN.findall(re.match(r"(?:\s*(?:\bconst\b|\bvolatile\b|&&?))*", after)[0])
    return f"{name}({params})" + (" " + _spelled(qualifiers) if qualifiers else "")


# --- scopes -----------------------------------------------------------------------------------------------

@dataclasses.dataclass
class Scope:
    kind: str   # "namespace", "class", "function" (a lambda inside one is part of it), or "block"
    name: str   # a class's or function's name; "" for the others
    open: int
    close: int
    head: str = ""  # a function's text up to its body

    @functools.cached_property
    def signature(self):
        """A function's name and parameter types (see signature)."""
        if self.kind != "function":
            return ""
        return declared_signature(self.head) if self.name != "lambda" else _lambda_signature(self.head)


def _lambda_signature(head):
    """A lambda's signature, "lambda(types)", from the text up to its body."""
    head = re.sub(r"(?:\s*(?:\bconst\b|\bnoexcept\b|\bmutable\b|\bconstexpr\b|\bstatic\b|->[^;{}]*))*\s*$", "", head)
    if head.endswith(")"):
        open_ = matching_open(head, len(head) - 1)
        return signature("lambda", head[open_ + 1:-1])
    return "lambda()"


@functools.cache
def scopes(text):
    """Every brace pair of noise-free text, outermost first, with what it opens (the same list for the same
    text: not to be changed)."""
    found, stack, head_start = [], [], 0
    for i, ch in enumerate(text):
        if ch == "{":
            head = text[head_start:i]
            if any(s.kind == "function" for s in stack):
                scope = Scope("block", "", i, -1)
            elif BODY_HEAD.search(head):
                scope = Scope("function", declared_name(head) or "lambda", i, -1, head)
            elif re.search(r"\bnamespace\b|\bextern\s*\"\"\s*$", head):
                scope = Scope("namespace", "", i, -1)  # a namespace, or a linkage block: extern "C" { ... }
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


def enclosing(found, position, signatures=False):
    """The class and function names around a position, outermost first (each
    function's signature, if asked)."""
    return [s.signature if signatures and s.kind == "function" else s.name
            for s in found if s.open < position < s.close and s.kind in ("class", "function")]


def function_bodies(text):
    """(start, end) of each function body in noise-free text, lambdas within one included in it."""
    return [(s.open, s.close) for s in scopes(text) if s.kind == "function"]


# --- variables of static storage --------------------------------------------------------------------------

@dataclasses.dataclass(frozen=True)
class Static:
    name: str
    type: str      # the declared type, storage words left out
    scope: str     # "namespace", "class" (a static member) or "function"
    line: int
    init: str = dataclasses.field(default="", compare=False)  # its initializer's expressions, where it has one


_NOT_A_VARIABLE = re.compile(r"^\s*(?:using|typedef|template|friend|return|namespace|static_assert|enum|goto|case|"
                             r"default|public|private|protected)\b")
_STORAGE = {"static", "inline", "constinit", "thread_local", "extern", "mutable", "const", "volatile"}


def _declarators(statement):
    """The statement cut at each top-level comma (outside brackets and template arguments)."""
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(statement):
        depth += (ch in "([{<") - (ch in ")]}>")
        if ch == "," and depth == 0:
            parts.append(statement[start:i])
            start = i + 1
    return parts + [statement[start:]]


def _variables(statement, scope, types):
    """[(name, type, initializer)] for each variable the statement declares.  A declarator
    with parentheses declares a function where what they hold reads as a
    parameter list (in a class, always: a member is never so initialised) and
    a variable where it holds an initializer's expressions: `static Ref
    x(PyTuple_New(0))` is a variable, as is every `static T x(args)` in a
    function, where no function is declared static."""
    if _NOT_A_VARIABLE.match(statement) or "constexpr" in statement.split() or "operator" in statement:
        return []
    found, kind = [], None
    for k, part in enumerate(_declarators(statement)):
        depth, cut = 0, len(part)
        for i, ch in enumerate(part):  # the declarator ends at its initializer, outside template arguments
            depth += {"<": 1, ">": -1}.get(ch, 0)
            if depth == 0 and ch in "={(":
                cut = i
                break
        head = re.sub(r"\[[^\]]*\]\s*$", "", part[:cut].strip())  # an array's bound
        m = re.search(r"(\w+)\s*$", head)
        if not m:
            return found
        if k == 0:
            kind = " ".join(w for w in head[:m.start()].split() if w not in _STORAGE)
            if not re.search(r"\w", kind) or kind in ("struct", "class", "union"):
                return found
        init = part[cut + 1:].strip()
        if cut < len(part) and part[cut] in "({":
            if part[cut] == "(" and scope == "class":
                return found  # a member function
            try:
                init = part[cut + 1:matching_close(part, cut)]
            except ValueError:
                return found
            if part[cut] == "(" and scope != "function" and is_parameter_list(init, types):
                continue  # a function
        if k == 0:
            found.append((m[1], kind, init))
        else:  # a later declarator: its own pointer and reference marks, on the first one's type
            found.append((m[1], re.sub(r"[*&\s]+$", "", kind) + head[:m.start()].replace(" ", ""), init))
    return found


def statics(text, types=frozenset()):
    """The variables of static storage that noise-free text declares: at
    namespace scope, a class's static data members, a function's static and
    thread_local variables.  constexpr ones are left out (the compiler makes
    them), and so are parameters, members and locals.  types: the type names
    the text's translation unit declares beyond its own (see types_of)."""
    types = frozenset(types) | type_names(text)
    found_scopes = scopes(text)
    opening = {s.open: s for s in found_scopes}

    def scope_at(position):
        inner = [s for s in found_scopes if s.open < position < s.close and s.kind != "block"]
        if not inner:
            return "namespace"
        return "function" if any(s.kind == "function" for s in inner) else inner[-1].kind

    found, start, i, resume = [], 0, 0, {}
    while i < len(text):
        ch = text[i]
        brace = opening.get(i) if ch == "{" else None
        if brace and brace.kind == "block" and scope_at(i) != "function":
            i = brace.close + 1  # an initializer (or an enumeration) belongs to its statement
            continue
        if brace and brace.kind == "function" and brace.name == "lambda" and scope_at(i) != "function":
            # A lambda's body belongs to the statement it initialises, which goes on after it; the
            # function's statics inside are read as it is.
            resume[brace.close], start, i = start, i + 1, i + 1
            continue
        if ch == "}" and i in resume:
            start, i = resume.pop(i), i + 1
            continue
        if ch in ";{}":
            # In a function an initializer's brace reads as a block: the statement ends there too.
            if ch == ";" or brace and brace.kind == "block":
                statement = " ".join(text[start:i].split())
                scope = scope_at(start)
                words = statement.split()
                wanted = (scope == "namespace" or scope == "class" and "static" in words or
                          scope == "function" and ("static" in words or "thread_local" in words))
                if wanted:
                    first = start + len(text[start:i]) - len(text[start:i].lstrip())
                    for name, kind, init in _variables(statement, scope, types):
                        found.append(Static(name, kind, scope, line_of(text, first), init))
            start = i + 1
        i += 1
    return found


# --- types that auto leaves to the initializer ------------------------------------------------------------

_SPECIFIERS = {"static", "inline", "constexpr", "consteval", "constinit", "extern", "virtual", "explicit", "friend",
               "thread_local"}
_NOT_A_HEAD = {"return", "co_return", "case", "else", "do", "throw", "new", "delete", "goto", "auto", "decltype"}


def _return_type(name, texts):
    """The return type the first function of that name the texts declare is
    declared with, as written; None for none, or one declared auto, or one
    that names a template's type parameter (which the call's arguments fill)."""
    for text in texts:
        for m in re.finditer(rf"\b{re.escape(name)}\s*\(", text):
            start = max(text.rfind(c, 0, m.start()) for c in ";{}") + 1
            written = text[start:m.start()]
            head = _ATTRIBUTE.sub(" ", _without_template_heads(written))
            head = re.sub(r"(?:\w+\s*(?:<[^;{}]*?>)?\s*::\s*)+$", "", head.strip())  # the name's qualifier
            tokens = [t for t in _TOKEN.findall(head) if t not in _SPECIFIERS]
            if not tokens or "=" in tokens or _NOT_A_HEAD & set(tokens):
                continue
            if _parameter(tokens, None) != tokens:
                continue  # no declaration: a call, say
            if set(re.findall(r"\b(?:class|typename)\s*(?:\.\.\.\s*)?(\w+)", written)) & set(tokens):
                return None
            return _spelled(tokens)
    return None


def _unqualified(tokens):
    """The last name of a qualified, templated name's tokens, its template arguments left out."""
    depth, last = 0, None
    for t in tokens:
        depth += (t == "<") - (t == ">")
        if depth == 0 and re.fullmatch(r"[A-Za-z_]\w*", t):
            last = t
    return last


def deduced_type(init, texts, types):
    """The type a variable declared auto takes from its initializer, where the
    reading can tell it: a type's construction (T(...), T{...}), new T, a call
    of a function the texts declare with a written return type, or a lambda
    that captures nothing ("(closure)"); None otherwise."""
    tokens = _TOKEN.findall(init)
    if tokens[:1] == ["["]:
        end = _skip_group(tokens, 0)
        return "(closure)" if end and tokens[1:end - 1] in ([], ["="], ["&"]) else None
    new = tokens[:1] == ["new"]
    end = _name_end(tokens, int(new))
    if end is None:
        return None
    last, name = _unqualified(tokens[int(new):end]), _spelled(tokens[int(new):end])
    if new:
        return name + "*"
    if end < len(tokens) and tokens[end] in "({" and _skip_group(tokens, end) == len(tokens):
        if last in types or last in _BUILTIN_TYPES:
            return name
        if tokens[end] == "(":
            return _return_type(last, texts)
    return None


def deduced(found, texts, types=frozenset()):
    """The (file, static) found, each declared auto given the type its
    initializer gives it (see deduced_type) where the reading can tell it;
    the others as they are.  texts: where the functions called are declared."""
    texts = list(texts)
    types = frozenset(types).union(*(type_names(text) for text in texts))
    out = []
    for file, s in found:
        if re.search(r"\bauto\b", s.type) and (real := deduced_type(s.init, texts, types)):
            marks = re.sub(r"^.*\bauto\b", "", s.type).replace(" ", "")  # auto* or auto&: the marks stay
            s = dataclasses.replace(s, type=real + ("" if real.endswith("*") and marks.startswith("*") else marks))
        out.append((file, s))
    return out

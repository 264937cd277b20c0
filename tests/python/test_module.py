import ctypes
import pathlib
import re
import sys
import tomllib

import pytest

import elf_symbols
import engine_messages
import quelt
from quelt import _quelt

EXPECTED_ALL = [
    "__doc__", "__version__", "QueltError",
    "Calendar", "DayCount", "Period", "Rule", "Generation", "Schedule",
    "BusinessDayConvention", "DateGenerationRule", "EasterMethod", "Frequency", "Weekday", "WeekendShift",
    "easter_monday", "easter_sunday", "_builtin", "_rebuild_calendar", "_rebuild_daycount",
    "_rebuild_period", "_rebuild_rule", "_rebuild_generation", "_rebuild_schedule",
]


def test_module_attributes():
    assert _quelt.__all__ == EXPECTED_ALL
    assert _quelt.__doc__ == "The compiled half of quelt; import `quelt` instead."


def test_version_has_one_source():
    # pyproject.toml holds it; the build passes it to the module, the package re-exports it.
    pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
    with pyproject.open("rb") as f:
        version = tomllib.load(f)["project"]["version"]
    assert _quelt.__version__ == version
    assert quelt.__version__ == version


def test_quelt_error_class():
    err = _quelt.QueltError
    assert err.__mro__ == (err, ValueError, Exception, BaseException, object)
    assert (err.__module__, err.__name__, err.__qualname__) == ("quelt", "QueltError", "QueltError")
    assert err.__doc__.split("\n\n") == [
        "Every refusal quelt's `TimeError` names, raised as a `ValueError`.",
        "Type mistakes raise `TypeError` instead.",
    ]


def test_reimport_shares_process_wide_objects():
    first = sys.modules.pop("quelt._quelt")
    try:
        import importlib

        again = importlib.import_module("quelt._quelt")
        assert again is not first
        assert again.QueltError is first.QueltError
        for name in EXPECTED_ALL[3:15]:
            assert getattr(again, name) is getattr(first, name)
    finally:
        # the import also rebound the package attribute, which pickling reads
        sys.modules["quelt._quelt"] = first
        quelt._quelt = first


def test_functions_belong_to_the_module():
    for name in EXPECTED_ALL[15:]:
        fn = getattr(_quelt, name)
        assert fn.__module__ == "quelt._quelt"
        assert fn.__self__ is _quelt


def test_gil_stays_disabled_on_free_threaded_builds():
    if not hasattr(sys, "_is_gil_enabled") or sysconfig_gil_enabled():
        pytest.skip("not a free-threaded interpreter")
    assert not sys._is_gil_enabled()


def sysconfig_gil_enabled():
    import sysconfig

    return not sysconfig.get_config_var("Py_GIL_DISABLED")


def test_subinterpreter_with_own_gil_is_refused():
    interpreters = pytest.importorskip("_interpreters")
    interp = interpreters.create()
    try:
        res = interpreters.run_string(interp, "import quelt._quelt")
        assert res is not None and "ImportError" in str(res)
    finally:
        interpreters.destroy(interp)


def test_engine_messages_are_the_engines_own():
    # The tests compare refusals against engine_messages; each must be the engine's text, and every one listed.
    header = (pathlib.Path(__file__).resolve().parents[2] / "src" / "time_error.hpp").read_text()
    engine = {re.sub(r"(?<!^)(?=[A-Z])", "_", kind).upper(): text
              for kind, text in re.findall(r'case TimeError::(\w+): return "([^"]*)";', header)}
    listed = {name: value for name, value in vars(engine_messages).items() if name.isupper()}
    assert engine and listed == engine


# Writable statics that are neither cells nor state the inventory lists, and why each is safe: a pattern on
# "section name", so that a table's name does not excuse a value that starts empty (.bss), as a cache does.
_NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*',
                    re.S | re.M)
# What a brace that opens a function (or lambda) body follows: a parameter list and its
# qualifiers, or a lambda's capture list.
_BODY_HEAD = re.compile(r"(?:\)(?:\s*(?:const|noexcept|override|final|mutable|&&?|->[^;{}]*))*|\])\s*$")
_STATIC = re.compile(r"[;{}]\s*((?:(?:const|constinit|thread_local)\s+)*static\b[^;={(\[]*)")


def function_local_statics(source):
    """The names of the non-constexpr `static` variables declared in function bodies: values
    made on first use that then live for the process (a constexpr one is made by the compiler)."""
    text = _NOISE.sub(lambda m: '""' if m[0].startswith('"') else " ", source)
    bodies, stack, head_start = [], [], 0  # stack: (position of "{", opens a function body)
    for i, ch in enumerate(text):
        if ch == "{":
            inside = any(body for _, body in stack)
            stack.append((i, inside or bool(_BODY_HEAD.search(text[head_start:i]))))
        elif ch == "}":
            start, body = stack.pop()
            if body:
                bodies.append((start, i))
        if ch in ";{}":
            head_start = i + 1
    names = []
    for m in _STATIC.finditer(text):
        if "constexpr" not in m[1].split() and any(a < m.start(1) < b for a, b in bodies):
            names.append(re.findall(r"\w+", m[1])[-1])
    return names


def test_function_local_statics_are_found():
    source = """
        namespace n { struct S { static int member; static void f(); };  // a class's statics: no state here
        int g(int x) { if (x) { static const int seen = x; return seen; } static constexpr int k = 1; return k; }
        template <class T> const T& h() { static const T made = [] { static int depth{0}; return T(); }(); return made; }
        constexpr auto lambda = [] { static std::atomic<int> calls(0); return 1; };
        #define M() { static int in_macro; }
        S::S(int a) : a_(a) { /* static int in_comment; */ const char* s = "{ static int in_text; }"; } }
    """
    assert function_local_statics(source) == ["seen", "made", "depth", "calls"]


NOT_PROCESS_STATE = [
    (r"^\S+ guard variable for ", "the flag C++ keeps beside a function's static, which is checked itself"),
    (r"^\.data DW\.ref\.", "the unwinder's own pointers, to the personality routine and to types it catches"),
    (r"^\.bss completed\.\d+$", "the C runtime's flag that it has run the library's destructors"),
    (r"^\.bss __odr_asan\.", "ASan's marker beside each global of external linkage, for its one-definition check"),
    (r"^\.bss .*::Cell::first_$", "the cell list's head, fixed once the library is loaded"),
    (r"^\.data .*::(\w+_)?(methods|slots|spec|getset|def)$",
     "a table the C API takes non-const (methods, type slots and specs, getters, the module's definition, where "
     "CPython keeps the module's index); none holds an interpreter's object"),
    (r"^\.(data|bss) .*::daycount_methods(_after_constructors)?$",
     "DayCount's method table, its constructors' entries made from the day-count kinds' table as the library "
     "loads, then fixed; like every method table, it holds no interpreter's object"),
    (r"^\.bss .*::kConstructorRoute$",
     "the route that calls the class: it has no class to judge, so its verdict, its one mutable member, stays 0"),
    (r"^\.tbss .*::~CalendarRecipe\(\)::draining$",
     "a thread's own, set only while its outermost recipe destructor runs; no Python object"),
]


def plain_path(name):
    """A demangled name as plain components: quelt::(anonymous namespace)::f<3ul>()::x is quelt::f::x."""
    name = name.replace("(anonymous namespace)::", "")
    while (shorter := re.sub(r"<[^<>]*>|\([^()]*\)", "", name)) != name:
        name = shorter
    return name


def inventory():
    """The names in once.hpp's inventory: the first column of each row, a name the file defining it follows."""
    header = pathlib.Path(__file__).resolve().parents[2] / "binding" / "src" / "once.hpp"
    return re.findall(r"^// {2,}((?:\w+::)*\w+) +\w+\.[ch]pp\b", header.read_text(), re.M)


def module_cells(symbols):
    """Where each cell of the running module lies, as an offset in the module's image: the list the library
    links as it loads, which the interpreter's end resets (a cell's next_ follows its vtable pointer)."""
    def word(address):
        return ctypes.c_void_p.from_address(address).value or 0

    def only(name):
        (one,) = (s for s in symbols if s.name == name or s.name.endswith("::" + name))
        return one.value

    base = ctypes.cast(ctypes.CDLL(_quelt.__file__).PyInit__quelt, ctypes.c_void_p).value - only("PyInit__quelt")
    cells = []
    cell = word(base + only("Cell::first_"))
    while cell:
        assert cell - base not in cells, "the cell list loops"
        cells.append(cell - base)
        cell = word(cell + ctypes.sizeof(ctypes.c_void_p))
    return cells


def test_every_writable_static_is_a_cell_or_listed():
    # What the built module holds, the engine's statics with the binding's: every variable it can write
    # (constants sit in read-only sections) is named in once.hpp's inventory (as is every cell that stands
    # alone), or holds cells, which the inventory lists by their type's members (each ClassDef, each
    # SpellingCache), or is in NOT_PROCESS_STATE.  Any other could keep a Python object past its interpreter.
    symbols = elf_symbols.symbols(_quelt.__file__)
    listed = inventory()
    cells = module_cells(symbols)
    writable = [s for s in symbols if s.writable and s.size]

    def names(path, name):
        return path == name or path.endswith("::" + name)

    def accounted(s):
        inside = [] if s.tls else [at for at in cells if s.value <= at < s.value + s.size]
        return (any(names(plain_path(s.name), name) for name in listed) or inside not in ([], [s.value])
                or any(re.search(pattern, f"{s.section} {s.name}") for pattern, _ in NOT_PROCESS_STATE))

    unaccounted = [f"{s.section} {s.name} ({s.size} bytes)" for s in writable if not accounted(s)]
    assert not unaccounted, "writable statics that are neither listed in once.hpp's inventory nor hold cells:\n  " + \
        "\n  ".join(unaccounted)
    # Every cell is a static (one elsewhere would be reset after it was freed), and every row names
    # something the module has: a static, or (Type::member) a type some symbol names.
    strays = [hex(at) for at in cells if not any(s.value <= at < s.value + s.size for s in writable if not s.tls)]
    assert cells and not strays, f"cells outside the module's statics: {strays}"
    paths = [plain_path(s.name) for s in writable]
    stale = [name for name in listed if not any(names(path, name) for path in paths)
             and not ("::" in name and any(re.search(rf"\b{name.split('::')[-2]}\b", s.name) for s in symbols))]
    assert listed and not stale, f"once.hpp's inventory lists what the module does not have: {stale}"


def test_each_cell_has_the_fate_its_kind_gives():
    # once.hpp lists every once-cell, atomic and constinit variable the binding defines and every
    # value a function keeps in a static (the engine's as well as the binding's), each under the
    # file that defines it, with its fate when the interpreter is finalised, which the
    # definition's kind decides: a flag is cleared; a once-made object, and a Published that
    # drops its reference, is released; a Published given another function to give its value up
    # is freed, and so is an atomic member of a value freed whole; any other Published is
    # forgotten; a constinit variable or a function's static (no cell) is kept.  (What the built
    # module holds is checked above; this holds each listed fate to the definition.)
    root = pathlib.Path(__file__).resolve().parents[2]
    header = root / "binding" / "src" / "once.hpp"
    cell = re.compile(r"^\s*((?:(?:static|inline|constinit|mutable)\s+)*)(OnceObject|OnceClass|OnceObjectOf<[^;]*>|Published<[^;]*>|std::atomic<[^;]*>)"
                      r"\s+(\w+)\s*(?:\{[^;]*\})?;", re.M)
    plain = re.compile(r"^\s*(?:(?:static|inline)\s+)*constinit\s+(?!OnceObject|OnceClass|Published<|std::atomic<)[^;=(]*?[\s*]"
                       r"(\w+)\s*(?:=[^;]*)?;", re.M)

    def fate(qualifiers, kind):
        if "mutable" in qualifiers.split():
            return "freed"
        if kind.startswith("std::atomic<"):
            return "cleared"
        if kind.startswith("Once") or kind.endswith(", drop_reference>"):
            return "released"
        return "freed" if kind.startswith("Published<") and "," in kind else "forgotten"

    sources = [*(root / "binding" / "src").iterdir(), *(root / "src").iterdir()]
    defined = {}
    for path in sources:
        if path != header and path.suffix in (".cpp", ".hpp"):
            text = path.read_text()
            defined |= {(name, path.name): fate(q, kind) for q, kind, name in cell.findall(text)}
            defined |= {(name, path.name): "kept" for name in plain.findall(text)}
            defined |= {(name, path.name): "kept" for name in function_local_statics(text)}
    assert defined[("calendar", "builtin_calendars.cpp")] == "kept"  # each built-in calendar, made on first use
    entry = re.compile(r"^//     (?:\w+::)?(\w+)\s+(\w+\.[ch]pp)\b.*?(?:\s(released|forgotten|freed|cleared|kept))?$", re.M)
    listed = {(name, file): end for name, file, end in entry.findall(header.read_text())}
    assert defined and defined == listed

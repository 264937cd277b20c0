import ctypes
import pathlib
import re
import sys
import tomllib

import pytest

import cxx_source as cx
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


# --- process-wide state (binding/src/once.hpp) ------------------------------------------------------------
#
# Every value the binding keeps for the process is a cell, whose type decides its fate when the interpreter
# ends.  What else the built module can write is listed below, with why it is safe; none of it may hold a
# Python object, whatever the list says (test_no_static_but_a_cell_holds_a_python_object).

# The project's own writable statics that are not cells: (name, why it is safe).
STATE = [
    ("Cell::first_", "the cell list's head, fixed once the library is loaded"),
    ("exit_registered", "a flag: whether this lifetime's import registered the exit function; cleared by it"),
    ("released", "a flag: whether this lifetime's cells are released, so that none is filled again; cleared "
                 "by the reset"),
    ("retired", "what the reset found in a cell, and the released classes' addresses: kept, never read"),
    ("entry_calendar::calendar", "each built-in calendar's engine Calendar and day table, built on first use "
                                 "(C++ guarded initialisation) and kept for the process: the engine holds no "
                                 "Python object"),
    ("daycount_methods", "DayCount's method table, its constructors' entries made from the day-count kinds' "
                         "table as the library loads, then fixed; like every method table, no Python object"),
    ("daycount_methods_after_constructors", "the rest of that table, copied into it as the library loads"),
    ("kConstructorRoute", "the route that calls the class: it has no class to judge, so its verdict, its one "
                          "mutable member, stays 0"),
    ("~CalendarRecipe::draining", "a thread's own, set only while its outermost recipe destructor runs; no "
                                  "Python object"),
]

# What the toolchain and the C API leave writable: a pattern on "section name", so that a table's name does
# not excuse a value that starts empty (.bss), as a cache does.
TOOLCHAIN = [
    (r"^\S+ guard variable for ", "the flag C++ keeps beside a function's static, which is listed itself"),
    (r"^\.data DW\.ref\.", "the unwinder's own pointers, to the personality routine and to types it catches"),
    (r"^\.bss completed\.\d+$", "the C runtime's flag that it has run the library's destructors"),
    (r"^\.bss __odr_asan\.", "ASan's marker beside each global of external linkage, for its one-definition check"),
    (r"^\.data .*::(\w+_)?(methods|slots|spec|getset|def)$",
     "a table the C API takes non-const (methods, type slots and specs, getters, the module's definition, where "
     "CPython keeps the module's index); none holds an interpreter's object"),
]

# Each kind of cell, read from its vtable's name, and its fate at the release (see once.hpp).  A cell of
# another kind fails until its fate is said here.
CELL_KINDS = [
    (r"^OnceObjectOf<", "released"),
    (r"^Published<.*, &\(?void quelt::py::drop_reference<", "released"),
    (r"^Published<.*, decltype\(nullptr\)>$", "forgotten"),
    (r"^Published<.*, &", "freed"),
    (r"^SpellingCache$", "released (its strs) and cleared (its claims), slot by slot"),
]


def plain_path(name):
    """A demangled name as plain components: quelt::(anonymous namespace)::f<3ul>()::x is quelt::f::x."""
    name = name.replace("(anonymous namespace)::", "")
    while (shorter := re.sub(r"<[^<>]*>|\([^()]*\)", "", name)) != name:
        name = shorter
    return name


def names(path, name):
    return path == name or path.endswith("::" + name)


class Module:
    """The running module's image: its symbols, and the words its statics hold."""

    def __init__(self):
        self.symbols = elf_symbols.symbols(_quelt.__file__)
        (init,) = (s.value for s in self.symbols if s.name == "PyInit__quelt")
        self.base = ctypes.cast(ctypes.CDLL(_quelt.__file__).PyInit__quelt, ctypes.c_void_p).value - init

    def word(self, offset):
        return (ctypes.c_void_p.from_address(self.base + offset).value or 0) - self.base

    def at(self, offset, test=lambda s: True):
        return [s for s in self.symbols if not s.tls and s.value <= offset < s.value + s.size and test(s)]

    def cells(self):
        """Where each cell lies, as an offset in the image: the list the library links as it loads (a cell's
        next_ follows its vtable pointer)."""
        (first,) = (s.value for s in self.symbols if names(s.name, "Cell::first_"))
        cells = []
        cell = self.word(first)
        while cell != -self.base:
            assert cell not in cells, "the cell list loops"
            cells.append(cell)
            cell = self.word(cell + ctypes.sizeof(ctypes.c_void_p))
        return cells

    def kind(self, cell):
        """The cell's class, from the vtable its first word points into."""
        (vtable,) = self.at(self.word(cell), lambda s: s.name.startswith("vtable for "))
        return re.sub(r"^quelt::py::(\(anonymous namespace\)::)?", "", vtable.name[len("vtable for "):])


@pytest.fixture(scope="module")
def module():
    return Module()


def test_every_writable_static_is_a_cell_or_listed(module):
    # What the built module holds, the engine's statics with the binding's: every variable it can write
    # (constants sit in read-only sections) is a cell, holds cells (a ClassDef, a SpellingCache), or is
    # listed in STATE or TOOLCHAIN.  Any other could keep a Python object past its interpreter.
    cells = module.cells()
    writable = [s for s in module.symbols if s.writable and s.size]

    def accounted(s):
        inside = [] if s.tls else [at for at in cells if s.value <= at < s.value + s.size]
        return (inside != [] or any(names(plain_path(s.name), name) for name, _ in STATE)
                or any(re.search(pattern, f"{s.section} {s.name}") for pattern, _ in TOOLCHAIN))

    unaccounted = [f"{s.section} {s.name} ({s.size} bytes)" for s in writable if not accounted(s)]
    assert not unaccounted, ("writable statics that are neither cells nor listed in STATE, with why each is "
                             "safe (a value that holds a Python object must be a cell):\n  " + "\n  ".join(unaccounted))
    # Every cell is a static (one elsewhere would be reset after it was freed), and every name STATE lists is
    # one the module has.
    strays = [hex(at) for at in cells if not module.at(at, lambda s: s.writable)]
    assert cells and not strays, f"cells outside the module's statics: {strays}"
    paths = [plain_path(s.name) for s in writable]
    stale = [name for name, _ in STATE if not any(names(path, name) for path in paths)]
    assert not stale, f"STATE lists what the module does not have: {stale}"


def test_every_cell_is_of_a_kind_whose_fate_is_known(module):
    # The inventory, read from the module: each cell, the static it lies in, its kind and so its fate.
    inventory = []
    for cell in module.cells():
        (owner,) = module.at(cell, lambda s: s.writable)
        kind = module.kind(cell)
        fates = [fate for pattern, fate in CELL_KINDS if re.search(pattern, kind)]
        inventory.append((plain_path(owner.name), cell - owner.value, kind, fates[0] if fates else None))
    unknown = sorted({kind for _, _, kind, fate in inventory if fate is None})
    assert not unknown, ("cells of a kind whose fate at the interpreter's end CELL_KINDS does not say:\n  "
                         + "\n  ".join(unknown))
    # A ClassDef's class, a Python object, is released (dropped), never forgotten.
    fates = {owner: fate for owner, offset, _, fate in inventory}
    assert fates["quelt::py::calendar_class"] == fates["quelt::py::quelt_error_cell"] == "released"
    assert fates["quelt::py::datetime_api_ptr"] == "forgotten"


def python_holders(sources):
    """The names of the types that hold a Python object: the C API's object types, Ref, and every class
    the (noise-free) sources define with a member of such a type (a cell holds one too, but gives it up at
    the interpreter's end: a member that is a cell does not count)."""
    base = r"PyObject\w*|Py\w+Object|Ref"
    bodies = []
    for code in sources:
        for scope in cx.scopes(code):
            if scope.kind == "class":
                # Its members' declarations: nested bodies and every parameter list (of a method, or of a
                # function pointer, which holds no object) set aside.
                members = code[scope.open + 1:scope.close]
                for group in (r"\{[^{}]*\}", r"\([^()]*\)"):
                    while (fewer := re.sub(group, " ", members)) != members:
                        members = fewer
                bodies.append((scope.name, members))
    holders = set()
    while True:
        pattern = re.compile(rf"\b(?:{'|'.join([base, *sorted(holders)])})\b")
        more = {name for name, body in bodies if name not in holders and any(
            pattern.search(member) and not re.match(r"\s*(?:static\s+)?(?:inline\s+)?(?:Published|OnceObject|OnceClass)\b", member)
            for member in body.split(";"))}
        if not more:
            return pattern
        holders |= more


CELL_TYPE = re.compile(r"^(?:Published<|OnceObjectOf<|OnceObject$|OnceClass$)")


def python_statics(found, texts, types=frozenset()):
    """Those of the found (file, static) whose type holds a Python object (as the texts define their
    classes) but is no cell, and those declared auto whose type the reading cannot tell from the initializer
    (see cx.deduced): the rule decides by the type, so it must be one the reading can read."""
    texts = list(texts)
    holds = python_holders(texts)
    return [(file, s) for file, s in cx.deduced(found, texts, types)
            if re.search(r"\bauto\b", s.type) or holds.search(s.type) and not CELL_TYPE.match(s.type)]


def test_no_static_but_a_cell_holds_a_python_object():
    # A static that holds a Python object (a pointer, a Ref, a container of either, a value with such a
    # member) outlives the interpreter that made the object; only a cell gives its value up when that
    # interpreter ends.  So whatever STATE lists, the type decides: a static of the binding whose declared
    # type holds a Python object must be a cell.  (The engine cannot: it builds without Python's headers.)
    # The binding is read as the build compiles it (see cxx_source.py).
    readings = list(cx.sources("binding/src"))
    types = cx.types_of("binding/src")
    found = list(dict.fromkeys((file, s) for file, text in readings for s in cx.statics(text, types)))
    assert any(s.name == "exact_date_type" for _, s in found)  # the reading finds the cells as statics
    offenders = [f"{file}:{s.line}: {s.name} ({s.scope} scope, {s.type})"
                 for file, s in python_statics(found, [text for _, text in readings], types)]
    assert not offenders, ("statics that hold a Python object but are no cell, which no entry in STATE excuses "
                           "(see once.hpp: make each a Published with a Release, or a OnceObject; where the type "
                           "is left auto, the reading cannot tell it from the initializer: write it):\n  "
                           + "\n  ".join(offenders))


def test_the_reading_finds_every_kind_of_static():
    source = """
        namespace n { struct S { static int member; static inline PyObject* cached = nullptr; int field;
                                 static void f(); };
        Ref held;  std::vector<Ref> many{};  extern Published<PyObject, drop_reference<PyObject>> cell;
        constexpr int k = 1;  PyMethodDef table[] = {{"a", nullptr, 0, nullptr}};
        int g(int x) { if (x) { static PyObject* last = nullptr; return 1; } static constexpr int k2 = 1;
                       int local = 2; return k2 + local; }
        template <class T> const T& h() { static const T made = [] { static int depth{0}; return T(); }();
                                          thread_local std::vector<Ref>* draining = nullptr; return made; }
        constexpr auto lambda = [] { static std::atomic<int> calls(0); return 1; };
        #define M() { static int in_macro; }
        S::S(int a) : a_(a) { /* static int in_comment; */ const char* s = "{ static int in_text; }"; } }
    """
    found = [(s.name, s.scope, s.type) for s in cx.statics(cx.read(source))]
    assert found == [
        ("member", "class", "int"), ("cached", "class", "PyObject*"), ("held", "namespace", "Ref"),
        ("many", "namespace", "std::vector<Ref>"),
        ("cell", "namespace", "Published<PyObject, drop_reference<PyObject>>"),
        ("table", "namespace", "PyMethodDef"), ("last", "function", "PyObject*"), ("made", "function", "T"),
        ("depth", "function", "int"), ("draining", "function", "std::vector<Ref>*"),
        ("calls", "function", "std::atomic<int>"),
    ]
    holds = python_holders([cx.strip_noise(text) for text in ["struct Route { PyObject* fn; int n; };  struct Outer { Route r; };"
                            "struct Def { const char* name; OnceClass cell{}; };  struct Plain { int x; };"]])
    assert [t for t in ("Route", "Outer", "Def", "Plain", "PyTypeObject", "Ref") if holds.search(t)] == [
        "Route", "Outer", "PyTypeObject", "Ref"]


# Declarations whose parentheses a reading could take for a parameter list, a type left to the initializer,
# and a macro or linkage block that could hide one, each with the statics the language reads there as (name,
# scope, type), and the names of those the rule must name.  A variable's parentheses hold expressions; a
# function's hold declarations, each beginning with a type the unit declares.
_DECLARED_TYPES = ("struct PyObject;  typedef long Py_ssize_t;  class Ref { PyObject* p_; };  Ref make_ref(int);  "
                   "template <class T> std::map<int, T> table_of(T t);  inline int count(int n) { return n; }\n")
_REF = [("x", "namespace", "Ref")]
DECLARATIONS = [
    ("static Ref x(PyTuple_New(0));", _REF, ["x"]),
    ("Ref x{PyTuple_New(0)};", _REF, ["x"]),
    ("static Ref x = Ref(PyTuple_New(0));", _REF, ["x"]),
    ("static Ref x(other);", _REF, ["x"]),
    ("static Ref x(' ');", _REF, ["x"]),
    ("static const Ref x(std::move(other)), y(nullptr), *z, &w = x;",
     [("x", "namespace", "Ref"), ("y", "namespace", "Ref"), ("z", "namespace", "Ref*"), ("w", "namespace", "Ref&")],
     ["x", "y", "z", "w"]),
    ("Ref f(int), x(PyTuple_New(0));", _REF, ["x"]),
    ("#define CACHED(name) static Ref name(PyTuple_New(0))\nCACHED(x);", _REF, ["x"]),
    ('extern "C" { static Ref x(PyTuple_New(0)); }', _REF, ["x"]),
    ("namespace { Ref x(PyTuple_New(0)); }", _REF, ["x"]),
    ("struct S { static inline Ref x{PyTuple_New(0)}; static Ref f(int); };", [("x", "class", "Ref")], ["x"]),
    # auto: the type the initializer gives, where the reading can tell it; where not, the rule names it.
    ("static auto x = Ref(PyTuple_New(0));", [("x", "namespace", "auto")], ["x"]),
    ("static auto* x = new Ref(PyTuple_New(0));", [("x", "namespace", "auto*")], ["x"]),
    ("static const auto& x = make_ref(1);", [("x", "namespace", "auto&")], ["x"]),
    ("auto x = table_of<Ref>(Ref());", [("x", "namespace", "auto")], ["x"]),  # its type is the call's
    ("auto x = unknown_maker();", [("x", "namespace", "auto")], ["x"]),
    ("auto n = count(1);  static auto less = [](int a, int b) { return a < b; };",
     [("n", "namespace", "auto"), ("less", "namespace", "auto")], []),
    # Functions, which hold nothing.
    ("Ref f(PyObject* o, Py_ssize_t n = 0);", [], []),
    ("static Ref f();", [], []),
    ("Ref f(Ref(g));", [], []),  # a function taking a function (g, returning Ref): the language's reading
    ("Ref f(Ref (*make)(int), const char*, struct Unknown*, std::map<int, Ref> const& m, ...);", [], []),
    ("template <class T> Ref f(T t);", [], []),
    ("#if 0\nstatic Ref x(PyTuple_New(0));\n#endif", [], []),
]


@pytest.mark.parametrize("source, statics, named", DECLARATIONS)
def test_the_reading_tells_a_variable_from_a_function(source, statics, named):
    text = cx.read(_DECLARED_TYPES + source)
    found = [("x.cpp", s) for s in cx.statics(text)]
    assert [(s.name, s.scope, s.type) for _, s in found] == statics
    # Whatever STATE lists, the rule names each that holds a Python object, at its line.
    assert [s.name for _, s in python_statics(found, [text])] == named
    assert all(s.line == text.count("\n") + 1 for _, s in found)

// Generation: the tenor and end-of-month flag a schedule was generated with,
// and _rebuild_generation, its pickle target.
#include "generation_class.hpp"

#include <string>

#include "class_frame.hpp"
#include "convert.hpp"
#include "frame.hpp"
#include "module_state.hpp"
#include "period_class.hpp"
#include "registry.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

// Parameter names for Generation's constructor; the signature below makes both positional and both
// required.
constexpr const char* new_params[] = {"tenor", "end_of_month"};
constexpr Signature new_sig{.name = "__new__", .cls = "Generation", .params = new_params, .npos = 2, .nreq = 2};

// Converts tenor through period_like and end_of_month through to_bool. On failure, the error is
// tagged with the argument's name. Building through `type` lets a subclass that reaches this slot
// get an instance of itself.
Result<PyObject*> generation_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    Args<new_sig> arg;
    QUELT_CHECK(extract_tuple<new_sig>(args, kwargs, arg));
    QUELT_TRY(tenor, noted(period_like(arg[0]), "tenor"));
    QUELT_TRY(eom, noted(to_bool(arg[1]), "end_of_month"));
    return new_object_of(type, Generation{*tenor, *eom});
}

Result<PyObject*> get_tenor(PyObject* self) {
    QUELT_TRY(g, self_value<Generation>(self));
    return period_object((*g)->tenor);
}

Result<PyObject*> get_end_of_month(PyObject* self) {
    QUELT_TRY(g, self_value<Generation>(self));
    return py_bool((*g)->end_of_month);
}

// Pickle calls the module's _rebuild_generation with (unit name, length, bool). The "N" code takes
// over fn's reference, hence release(), while "O" adds its own reference to the borrowed Py_True
// or Py_False.
Result<PyObject*> generation_reduce(PyObject* self) {
    QUELT_TRY(g, self_value<Generation>(self));
    // The callable comes from the quelt._quelt module that pickle will look up, not from this
    // type, so the pickled reference resolves to this very function object.
    QUELT_TRY(f, rebuild_callable(rebuild_generation_def));
    Ref fn(*f);
    return checked(Py_BuildValue("(N(siO))", fn.release(), unit_name((*g)->tenor.unit),
                                 static_cast<int>((*g)->tenor.length), (*g)->end_of_month ? Py_True : Py_False));
}

Result<PyObject*> generation_repr(PyObject* self) {
    QUELT_TRY(g, self_value<Generation>(self));
    return py_str(generation_repr_text(**g));
}

// The value's own hash, cast to Py_hash_t, so equal Generations hash alike in dicts and sets.
Result<Py_hash_t> generation_hash(PyObject* self) {
    QUELT_TRY(g, self_value<Generation>(self));
    return static_cast<Py_hash_t>((*g)->hash());
}

constexpr const char* rebuild_params[] = {"unit", "length", "end_of_month"};
constexpr Signature rebuild_sig{.name = "_rebuild_generation", .params = rebuild_params, .npos = 3, .nreq = 3};

// Unpickles a Generation from the triple that generation_reduce writes. Length must fit an int32,
// and a bad unit name is reported only after the other two arguments have converted.
Result<PyObject*> rebuild_generation(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<rebuild_sig> arg;
    QUELT_CHECK(extract<rebuild_sig>(args, nargs, kwnames, arg));
    QUELT_TRY(unit, noted(to_str(arg[0]), "unit"));
    QUELT_TRY(length, noted(to_int<std::int32_t>(arg[1]), "length"));
    QUELT_TRY(eom, noted(to_bool(arg[2]), "end_of_month"));
    // The unit name is judged last, after every argument converted.
    QUELT_TRY(u, parse_period_unit(*unit));
    // The result is always the base Generation class, even when a subclass instance was pickled.
    return generation_object(Generation{Period{*u, *length}, *eom});
}

// Both attributes are read-only: each has a getter and no setter.
PyGetSetDef generation_getset[] = {
    {"tenor", &getter<get_tenor>, nullptr, "The regular period between coupons.", nullptr},
    {"end_of_month", &getter<get_end_of_month>, nullptr, "Whether generation snapped dates to the end of their month.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef generation_methods[] = {
    {"__reduce__", as_cfunction(&noargs<"Generation", "__reduce__", generation_reduce>), kFast,
     checked_doc<no_parameters<"Generation", "__reduce__">, "__reduce__($self)\n--\n\n">},
    {nullptr, nullptr, 0, nullptr},
};

// The text before "--" serves Python as the constructor's signature.
constexpr const char* generation_doc = checked_doc<new_sig,
    "Generation(tenor, end_of_month)\n--\n\n"
    "The lattice a schedule was generated on: its tenor, exactly as given (twelve months and one\n"
    "year are different generations), and whether month ends snapped.\n\n"
    "Schedule-defined day counts (ACT/ACT ICMA bound to a schedule) extend the schedule's grid\n"
    "with it. `tenor` is a Period, a Frequency or a str naming a frequency; `end_of_month` a bool.">;

PyType_Slot generation_slots[] = {
    {Py_tp_doc, const_cast<char*>(generation_doc)},
    {Py_tp_new, reinterpret_cast<void*>(&constructor<generation_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc<Generation>)},
    {Py_tp_repr, reinterpret_cast<void*>(&unary<generation_repr>)},
    {Py_tp_hash, reinterpret_cast<void*>(&hash<generation_hash>)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&richcompare<eq_richcompare<Generation>>)},
    {Py_tp_methods, generation_methods},
    {Py_tp_getset, generation_getset},
    {0, nullptr},
};

// Each instance is an Instance<Generation>, whose Generation self_value reads and
// dealloc<Generation> destroys.
PyType_Spec generation_spec = {"quelt.Generation", sizeof(Instance<Generation>), 0, kClassFlags, generation_slots};

}  // namespace

// The registered class, under the name exec_module adds to the module and its __all__.
ClassDef generation_class{"Generation", &generation_spec};

// Its address is the key rebuild_callable matches against the functions a module's execution kept,
// so this definition must be the one the module registers.
PyMethodDef rebuild_generation_def = {
    "_rebuild_generation",
    as_cfunction(&fastcall<rebuild_generation>),
    kFast,
    checked_doc<rebuild_sig,
                "_rebuild_generation(unit, length, end_of_month)\n--\n\nReplay a pickled generation lattice.">,
};

// Builds, for example, a 6-month tenor without end-of-month snapping as the Period constructor for
// that unit with 6, then end_of_month=False.
std::string generation_repr_text(const Generation& g) {
    std::string s = "Generation(tenor=Period.";
    s += unit_name(g.tenor.unit);
    s += '(';
    s += std::to_string(g.tenor.length);
    s += "), end_of_month=";
    s += g.end_of_month ? "True" : "False";
    s += ')';
    return s;
}

// Copies g into a new object of the registered class.
Result<PyObject*> generation_object(const Generation& g) { return new_object(generation_class, Generation{g}); }

}  // namespace quelt::py

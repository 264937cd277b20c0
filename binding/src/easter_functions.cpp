// easter_sunday / easter_monday: table lookups of the 1-based day of the year.
#include "class_frame.hpp"
#include "convert.hpp"
#include "easter.hpp"
#include "enum_classes.hpp"
#include "frame.hpp"
#include "text_signature.hpp"

namespace quelt::py {

namespace {

constexpr const char* easter_params[] = {"year", "method"};
constexpr Signature easter_sunday_sig{.name = "easter_sunday", .params = easter_params, .npos = 2, .nreq = 1};
constexpr Signature easter_monday_sig{.name = "easter_monday", .params = easter_params, .npos = 2, .nreq = 1};

// The table entry (Easter Monday's day of the year).  The order of the checks
// is part of the contract: count and keyword errors, then the year's width,
// then the method, and only then the year's range.
template <const Signature& Sig>
Result<std::uint32_t> easter_monday_entry(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    Args<Sig> arg;
    QUELT_CHECK(extract<Sig>(args, nargs, kwnames, arg));
    QUELT_TRY(year, noted(to_int<std::uint16_t>(arg[0]), "year"));
    QUELT_TRY(method, optional_arg(arg[1], "method", parse_easter_method));
    QUELT_TRY(y, lift(Year::checked(*year)));
    return y->easter_monday(method->value_or(EasterMethod::Western));
}

Result<PyObject*> easter_sunday(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(e, easter_monday_entry<easter_sunday_sig>(args, nargs, kwnames));
    return py_int(*e - 1);
}

Result<PyObject*> easter_monday(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    QUELT_TRY(e, easter_monday_entry<easter_monday_sig>(args, nargs, kwnames));
    return py_int(*e);
}

}  // namespace

PyMethodDef easter_sunday_def = {
    "easter_sunday",
    as_cfunction(&fastcall<easter_sunday>),
    kFast,
    checked_doc<easter_sunday_sig,
                "easter_sunday(year, method=None)\n--\n\n"
                "The 1-based day of the year of Easter Sunday in `year` (1901..=2199).\n\n"
                "A day number rather than a date, because that is what the lookup tables hold. `method` is\n"
                "an EasterMethod or a str naming one; None means Western. For 2024 the result is 91:\n"
                "1 January 2024 plus 90 days is 31 March 2024.">,
};

PyMethodDef easter_monday_def = {
    "easter_monday",
    as_cfunction(&fastcall<easter_monday>),
    kFast,
    checked_doc<easter_monday_sig,
                "easter_monday(year, method=None)\n--\n\n"
                "The 1-based day of the year of Easter Monday in `year` (1901..=2199).\n\n"
                "Always one more than easter_sunday of the same year and method; for 2024 with the method\n"
                "'orthodox' it is 127.">,
};

}  // namespace quelt::py

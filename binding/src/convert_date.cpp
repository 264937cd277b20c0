// The only translation unit that loads the datetime C API (its capsule pointer
// is a per-unit static in the header); it publishes the API and the exact date
// class for the inline fast paths of convert_date.hpp.
#include "convert_date.hpp"

#include <datetime.h>

#include "convert.hpp"
#include "frame.hpp"
#include "once.hpp"
#include "ref.hpp"

namespace quelt::py {

// The capsule's pointer, published by the first lookup: every date in or out reads it.
Published<const PyDateTime_CAPI> datetime_api_ptr;

namespace {

OnceObject datetime_class_cell;
OnceObject date_class_cell;
OnceObject fraction_class_cell;
OnceObject toordinal_name_cell;

// import module; read attr; optionally require a class.  Empty with an exception set on failure.
Ref lookup(const char* module, const char* attr, bool must_be_class) {
    const Ref mod(PyImport_ImportModule(module));
    if (!mod.get()) return Ref();
    Ref v(PyObject_GetAttrString(mod.get(), attr));
    if (v.get() && must_be_class && !PyType_Check(v.get())) {
        not_instance(v.get(), "type").raise();
        return Ref();
    }
    return v;
}

// The datetime C API, for the exact-type fast paths.  The import runs with no
// lock held (an import lock held elsewhere must never wait on us); every
// thread finds the same pointer, and the API is published before its date class.
Result<const PyDateTime_CAPI*> datetime_api_general() {
    if (finalised()) return err(finalised_error());
    const auto* found = static_cast<const PyDateTime_CAPI*>(PyCapsule_Import(PyDateTime_CAPSULE_NAME, 0));
    if (!found) return fetched();
    const PyDateTime_CAPI* api = datetime_api_ptr.publish(found);
    // The class's cell owns a reference; a thread that loses drops its own.
    auto* mine = reinterpret_cast<PyTypeObject*>(Py_NewRef(reinterpret_cast<PyObject*>(api->DateType)));
    if (exact_date_type.publish(mine) != mine) drop_reference(mine);
    return api;
}

inline Result<const PyDateTime_CAPI*> datetime_api() {
    if (const auto* api = datetime_api_ptr.peek()) [[likely]] return api;
    return datetime_api_general();
}

Result<PyObject*> datetime_class() {
    return datetime_class_cell.get_unlocked([] { return lookup("datetime", "datetime", true); });
}
Result<PyObject*> date_class() {
    return date_class_cell.get_unlocked([] { return lookup("datetime", "date", true); });
}
Result<PyObject*> toordinal_name() {
    return toordinal_name_cell.get([] { return Ref(PyUnicode_InternFromString("toordinal")); });
}

Result<Date> from_ordinal(std::int64_t ordinal) {
    // Checked before any arithmetic: an ordinal near INT64_MIN must not wrap.
    if (ordinal < kOrdinalOffset || ordinal > kOrdinalOffset + kMaxDay) return err(out_of_range_error());
    return Date{static_cast<std::uint32_t>(ordinal - kOrdinalOffset)};
}

// The fields of an exact date, each checked: the interpreter's pickle
// constructor checks only the month, so datetime.date(b'\x07\x6d\x01\x00') is
// a date for 1901-01-00.  Impossible fields are refused like a date out of range.
Result<Date> date_from_fields(int y, int m, int d) {
    if (const JoinedDay joined = Date::from_fields(y, m, d)) return joined.day;
    return err(out_of_range_error());
}

Error datetime_refusal() {
    return Error::type(
        "quelt takes a datetime.date, not a datetime.datetime: call .date() on it. Which day a moment falls on "
        "is a time-zone decision, and quelt has no time zones.");
}

// Steps 3 and 4 of the conversion: the object's own toordinal().
Result<Date> via_toordinal(PyObject* obj) {
    QUELT_TRY(name, toordinal_name());
    Ref o(PyObject_CallMethodNoArgs(obj, *name));
    if (!o.get()) return fetched();
    const long long ord = PyLong_AsLongLong(o.get());
    if (ord == -1 && PyErr_Occurred()) return fetched();
    return from_ordinal(ord);
}

}  // namespace

Published<PyTypeObject, drop_reference<PyTypeObject>> exact_date_type;

Result<Date> to_day_number_general(PyObject* obj) {
    QUELT_TRY(api, datetime_api());
    // Exactly datetime.date: read the fields, no method call.
    if (Py_IS_TYPE(obj, (*api)->DateType)) {
        return date_from_fields(PyDateTime_GET_YEAR(obj), PyDateTime_GET_MONTH(obj), PyDateTime_GET_DAY(obj));
    }
    QUELT_TRY(dt, datetime_class());
    int is_dt = PyObject_IsInstance(obj, *dt);
    if (is_dt < 0) return fetched();
    if (is_dt) return err(datetime_refusal());
    QUELT_TRY(dc, date_class());
    int is_date = PyObject_IsInstance(obj, *dc);
    if (is_date < 0) return fetched();
    if (!is_date) {
        if (PyUnicode_Check(obj)) {
            return err(Error::type(
                "quelt takes a datetime.date, not a str: parse it first with datetime.date.fromisoformat(...)."));
        }
        QUELT_TRY(name, type_name_of(obj));
        return err(Error::type("quelt takes a datetime.date, got " + *name + "."));
    }
    return via_toordinal(obj);
}

Result<std::optional<Date>> optional_date(PyObject* obj) {
    QUELT_TRY(api, datetime_api());
    if (!Py_IS_TYPE(obj, (*api)->DateType)) {
        QUELT_TRY(dc, date_class());
        int is_date = PyObject_IsInstance(obj, *dc);
        if (is_date < 0) return fetched();
        if (!is_date) return std::optional<Date>{};
    }
    QUELT_TRY(d, to_day_number(obj));
    return std::optional<Date>{*d};
}

Result<PyObject*> to_py_date(Date d) {
    QUELT_TRY(api, datetime_api());
    const auto ymd = d.to_ymd();
    return checked((*api)->Date_FromDate(ymd.year, ymd.month, ymd.day, (*api)->DateType));
}

Result<PyObject*> py_date_list(std::span<const Date> days) {
    QUELT_TRY(api, datetime_api());
    Ref list(PyList_New(static_cast<Py_ssize_t>(days.size())));
    if (!list.get()) return fetched();
    // Split a day into its fields only when it leaves the month of the one
    // before (consecutive days mostly share one); within it the day of the
    // month is the distance from its first.
    DaySpan month{1, 0};  // empty
    YearMonthDay ymd{};
    for (std::size_t i = 0; i < days.size(); ++i) {
        const std::uint32_t v = days[i].value;
        if (v < month.first || v >= month.end) {
            ymd = days[i].to_ymd();
            month = days[i].month_span();
        }
        PyObject* o = (*api)->Date_FromDate(ymd.year, ymd.month, static_cast<int>(v - month.first + 1),
                                            (*api)->DateType);
        if (!o) return fetched();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), o);
    }
    return list.release();
}

Result<PyObject*> py_date_list(std::span<const HolidayEntry> days) {
    QUELT_TRY(api, datetime_api());
    Ref list(PyList_New(static_cast<Py_ssize_t>(days.size())));
    if (!list.get()) return fetched();
    for (std::size_t i = 0; i < days.size(); ++i) {
        const YearMonthDay& ymd = days[i].ymd;
        PyObject* o = (*api)->Date_FromDate(ymd.year, ymd.month, ymd.day, (*api)->DateType);
        if (!o) return fetched();
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), o);
    }
    return list.release();
}

Result<std::pair<PyObject*, PyObject*>> py_date_pair(Date a, Date b) {
    QUELT_TRY(x, to_py_date(a));
    Ref first(*x);
    QUELT_TRY(y, to_py_date(b));
    return std::pair{first.release(), *y};
}

Result<PyObject*> fraction_class() {
    return fraction_class_cell.get_unlocked([] { return lookup("fractions", "Fraction", true); });
}

Result<PyObject*> make_fraction(std::int64_t numerator, std::uint64_t denominator, PyObject* fraction_cls) {
    Ref n(PyLong_FromLongLong(numerator));
    if (!n.get()) return fetched();
    Ref d(PyLong_FromUnsignedLongLong(denominator));
    if (!d.get()) return fetched();
    PyObject* args[] = {n.get(), d.get()};
    return checked(PyObject_Vectorcall(fraction_cls, args, 2, nullptr));
}

}  // namespace quelt::py

// A once-made object's maker that hands back a bare pointer: whatever it does
// after taking the reference (a std::string built for a message, say) may
// throw std::bad_alloc, and then nothing owns the reference to drop it.  Only
// a maker that returns a Ref, the reference owned from the start, is one.
// expect: a once-made object's maker returns a Ref, not a bare PyObject
#include "once.hpp"

namespace quelt::py {

OnceObject name_cell;

#ifndef QUELT_COMPILE_FAIL
Result<PyObject*> name() {
    return name_cell.get([] { return Ref(PyUnicode_InternFromString("name")); });
}
Result<PyObject*> name_unlocked() {
    return name_cell.get_unlocked([] { return Ref(PyUnicode_InternFromString("name")); });
}
#else
Result<PyObject*> name() {
    return name_cell.get([] { return PyUnicode_InternFromString("name"); });
}
#endif

}  // namespace quelt::py

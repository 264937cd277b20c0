// A cell that would only forget a Python object at the interpreter's end:
// one that owns a reference would leak it every lifetime, one that borrows
// would dangle, and its type cannot tell which.  Only an owning cell, which
// gives the reference up, is one of a Python object.
// expect: a cell that holds a Python object owns a reference to it and gives it up at the release
#include "once.hpp"

namespace quelt::py {

#ifndef QUELT_COMPILE_FAIL
Published<PyObject, drop_reference<PyObject>> cache;
Published<PyTypeObject, drop_reference<PyTypeObject>> type_cache;
Published<const int> not_an_object;  // borrowed, and no Python object: only forgotten
#else
Published<PyTypeObject> type_cache;
#endif

}  // namespace quelt::py

// An owned reference, released on every exit unless handed on: a failure or an
// exception between taking a reference and giving it away leaks nothing.
#pragma once

#include <Python.h>

#include <utility>

namespace quelt::py {

// Whether this thread has a thread state.  In a call it always has, except
// while the thread unwinds because the finalising interpreter ended it (see
// run in frame.hpp): cleanups then leave the interpreter alone, its objects
// unreleased, as the process is ending with it.
inline bool attached() { return PyThreadState_GetUnchecked() != nullptr; }

class Ref {
public:
    explicit Ref(PyObject* o = nullptr) : o_(o) {}
    ~Ref() {
        if (o_ && attached()) Py_DECREF(o_);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) : o_(o.release()) {}
    // The old reference is released after the new one is in place (safe on
    // self-move), as the destructor releases it.  Not noexcept: the release
    // may run a finaliser, which is interpreter code.
    Ref& operator=(Ref&& o) {
        const Ref old(std::exchange(o_, o.release()));
        return *this;
    }

    PyObject* get() const { return o_; }
    // Hands the reference on; nothing is released.
    PyObject* release() { return std::exchange(o_, nullptr); }

private:
    PyObject* o_;
};

}  // namespace quelt::py

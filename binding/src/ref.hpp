// An owned reference, released on every exit unless handed on: a failure or an
// exception between taking a reference and giving it away leaks nothing.
#pragma once

#include <Python.h>

#include <utility>

namespace quelt::py {

class Ref {
public:
    explicit Ref(PyObject* o = nullptr) noexcept : o_(o) {}
    ~Ref() { Py_XDECREF(o_); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : o_(o.release()) {}
    // The old reference is released after the new one is in place (safe on self-move).
    Ref& operator=(Ref&& o) noexcept {
        Py_XDECREF(std::exchange(o_, o.release()));
        return *this;
    }

    PyObject* get() const noexcept { return o_; }
    // Hands the reference on; nothing is released.
    PyObject* release() noexcept { return std::exchange(o_, nullptr); }

private:
    PyObject* o_;
};

}  // namespace quelt::py

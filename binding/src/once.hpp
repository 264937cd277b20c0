// Process-wide values created on first use.  A cell is filled at most once;
// a thread that finds another one filling it waits detached from the
// interpreter (PyMutex parks detached), and a failed fill leaves the cell
// empty so the next use tries again.
#pragma once

#include <Python.h>

#include <atomic>

#include "error.hpp"
#include "ref.hpp"

namespace quelt::py {

class OnceObject {
public:
    // Fast path: one acquire load.
    PyObject* peek() const { return value_.load(std::memory_order_acquire); }

    // `init` runs attached, at most once successfully, and returns a new
    // reference or nullptr with an exception set.  It must never ask for this
    // same cell (the mutex is not re-entrant).
    template <class F>
    Result<PyObject*> get(F&& init) {
        if (PyObject* v = peek()) return v;
        PyMutex_Lock(&mutex_);
        PyObject* v = value_.load(std::memory_order_acquire);
        if (!v) {
            v = init();
            if (v) value_.store(v, std::memory_order_release);
        }
        PyMutex_Unlock(&mutex_);
        if (!v) return fetched();
        return v;
    }

    // For lookups that import a package: the import runs with no lock held (an
    // import lock held elsewhere must never wait on us); the first value
    // published wins and a losing thread drops its own.
    template <class F>
    Result<PyObject*> get_unlocked(F&& init) {
        if (PyObject* v = peek()) return v;
        Ref mine(init());
        if (!mine.get()) return fetched();
        PyObject* expected = nullptr;
        if (!value_.compare_exchange_strong(expected, mine.get(), std::memory_order_acq_rel)) return expected;
        return mine.release();
    }

private:
    std::atomic<PyObject*> value_{nullptr};
    PyMutex mutex_{};
};

}  // namespace quelt::py

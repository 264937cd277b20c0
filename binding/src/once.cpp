// The interpreter's end: every process-wide cell released while the
// interpreter can still free its values, then back to empty (see once.hpp).
#include "once.hpp"

#include <atomic>
#include <new>

namespace quelt::py {

namespace {

// Set by the first import of an interpreter lifetime, cleared by the exit
// function it registers: the interpreter drops its exit functions once it has
// called them, so each lifetime registers again, and only once.
std::atomic<bool> exit_registered{false};

// The values cells could not give up, never read again: those made after the
// release, by a finaliser that ran later in the interpreter's end (or every
// value, should the release not have run).  A finished interpreter's objects
// can be neither used nor released (that would run their deallocators), so
// they stay held here: a leak checker sees them kept, not lost.  Written
// only by the exit function, when no other thread runs.
struct Retired {
    const void* value;
    const Retired* next;
};
constinit const Retired* retired = nullptr;

// The key of the interpreter's dict entry whose destruction releases the cells.
constexpr const char kReleaseKey[] = "quelt._quelt.release";

void release_at_teardown(PyObject*) { release_every_cell(); }

// The interpreter clears its dict as it clears its own state, late in
// Py_FinalizeEx but before its last garbage collection: the entry held there
// releases every cell then, on the finalising thread, when no other thread
// runs Python.  Once per lifetime: a module imported again finds it there.
int release_at_finalisation() {
    PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!dict) {
        PyErr_SetString(PyExc_ImportError, "quelt could not reach its interpreter's state dict");
        return -1;
    }
    const int present = PyDict_ContainsString(dict, kReleaseKey);
    if (present != 0) return present < 0 ? -1 : 0;
    const Ref entry(PyCapsule_New(const_cast<char*>(kReleaseKey), kReleaseKey, &release_at_teardown));
    if (!entry.get()) return -1;
    return PyDict_SetItemString(dict, kReleaseKey, entry.get());
}

}  // namespace

void retire(const void* value) noexcept {
    // Without memory for the note the value is only forgotten, which is as safe.
    if (const auto* r = new (std::nothrow) Retired{value, retired}) retired = r;
}

void release_every_cell() noexcept {
    for (Cell* c = Cell::first_; c; c = c->next_) c->release();
}

void reset_every_cell() noexcept {
    for (Cell* c = Cell::first_; c; c = c->next_) c->reset();
    exit_registered.store(false, std::memory_order_release);
}

int reset_at_finalisation() {
    if (!exit_registered.exchange(true, std::memory_order_acq_rel)) {
        if (Py_AtExit(&reset_every_cell) != 0) {
            exit_registered.store(false, std::memory_order_release);
            PyErr_SetString(PyExc_ImportError,
                            "quelt could not register the exit function that resets its process-wide state when "
                            "the interpreter is finalised (Py_AtExit has no room left)");
            return -1;
        }
    }
    return release_at_finalisation();
}

}  // namespace quelt::py

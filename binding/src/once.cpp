// The interpreter's end: every process-wide cell back to empty (see once.hpp).
#include "once.hpp"

#include <atomic>
#include <new>

namespace quelt::py {

namespace {

// Set by the first import of an interpreter lifetime, cleared by the exit
// function it registers: the interpreter drops its exit functions once it has
// called them, so each lifetime registers again, and only once.
std::atomic<bool> exit_registered{false};

// The values cells forgot, never read again.  A finished interpreter's objects
// can be neither used nor released (that would run its deallocators), so they
// stay held here, as every value was held until the process ended before an
// interpreter could follow another: a leak checker sees them kept, not lost.
// Written only by the exit function, when no other thread runs.
struct Retired {
    const void* value;
    const Retired* next;
};
constinit const Retired* retired = nullptr;

}  // namespace

void retire(const void* value) noexcept {
    // Without memory for the note the value is only forgotten, which is as safe.
    if (const auto* r = new (std::nothrow) Retired{value, retired}) retired = r;
}

void reset_every_cell() noexcept {
    for (Cell* c = Cell::first_; c; c = c->next_) c->reset();
    exit_registered.store(false, std::memory_order_release);
}

int reset_at_finalisation() {
    if (exit_registered.exchange(true, std::memory_order_acq_rel)) return 0;
    if (Py_AtExit(&reset_every_cell) == 0) return 0;
    exit_registered.store(false, std::memory_order_release);
    PyErr_SetString(PyExc_ImportError,
                    "quelt could not register the exit function that resets its process-wide state when the "
                    "interpreter is finalised (Py_AtExit has no room left)");
    return -1;
}

}  // namespace quelt::py

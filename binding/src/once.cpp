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

// What the reset found still in a cell (every value, should the release not
// have run) and the released classes' addresses (see OnceClass), never read
// again.  A finished interpreter's objects can be neither used nor released
// (that would run their deallocators), so they stay held here: a leak checker
// sees them kept, not lost.  Written only on the finalising thread.
struct Retired {
    const void* value;
    const Retired* next;
};
constinit const Retired* retired = nullptr;

// The name of the entry whose destruction releases the cells: in the
// interpreter's dict, and in each quelt module's.
constexpr const char kReleaseKey[] = "_quelt_release_at_finalisation";

// A module's entry goes as the interpreter tears its modules down: a module
// freed as it leaves sys.modules, or one still held when its dict is cleared.
// Within a lifetime a module may be dropped and imported again, and its
// values must stay: only an entry that goes while the interpreter finalises
// releases.
void release_with_module(PyObject*) {
    if (Py_IsFinalizing()) release_every_cell();
}
// The interpreter's entry goes as it clears its own state, later: it releases
// the cells should no module's entry have gone (a module kept out of
// sys.modules), and is harmless after.
void release_with_interpreter(PyObject*) { release_every_cell(); }

// Sets dict[kReleaseKey] to a fresh entry calling `on_release` when it goes,
// unless one is there already.
int add_release_entry(PyObject* dict, PyCapsule_Destructor on_release) {
    const int present = PyDict_ContainsString(dict, kReleaseKey);
    if (present != 0) return present < 0 ? -1 : 0;
    const Ref entry(PyCapsule_New(const_cast<char*>(kReleaseKey), kReleaseKey, on_release));
    if (!entry.get()) return -1;
    return PyDict_SetItemString(dict, kReleaseKey, entry.get());
}

// Both entries, while no other thread runs Python (the interpreter's end
// stops them first); once per module and per lifetime.
int release_at_finalisation(PyObject* module) {
    PyObject* interp_dict = PyInterpreterState_GetDict(PyInterpreterState_Get());  // borrowed
    if (!interp_dict) {
        PyErr_SetString(PyExc_ImportError, "quelt could not reach its interpreter's state dict");
        return -1;
    }
    PyObject* module_dict = PyModule_GetDict(module);  // borrowed
    if (!module_dict) return -1;
    if (add_release_entry(interp_dict, &release_with_interpreter) < 0) return -1;
    return add_release_entry(module_dict, &release_with_module);
}

}  // namespace

void retire(const void* value) noexcept {
    // Without memory for the note the value is only forgotten, which is as safe.
    if (const auto* r = new (std::nothrow) Retired{value, retired}) retired = r;
}

void release_every_cell() noexcept {
    released.store(true, std::memory_order_release);
    for (Cell* c = Cell::first_; c; c = c->next_) c->release();
}

void reset_every_cell() noexcept {
    for (Cell* c = Cell::first_; c; c = c->next_) c->reset();
    released.store(false, std::memory_order_release);
    exit_registered.store(false, std::memory_order_release);
}

Error finalised_error() {
    return Error::runtime(
        "quelt has been finalised: the interpreter is ending and has torn quelt's module down, so a finaliser "
        "that runs after that cannot use it");
}

int reset_at_finalisation(PyObject* module) {
    if (!exit_registered.exchange(true, std::memory_order_acq_rel)) {
        if (Py_AtExit(&reset_every_cell) != 0) {
            exit_registered.store(false, std::memory_order_release);
            PyErr_SetString(PyExc_ImportError,
                            "quelt could not register the exit function that resets its process-wide state when "
                            "the interpreter is finalised (Py_AtExit has no room left)");
            return -1;
        }
    }
    return release_at_finalisation(module);
}

}  // namespace quelt::py

// Process-wide state: the one way the binding publishes a value every thread
// shares, the list of every such value, and what becomes of each when the
// interpreter is finalised.  The values belong to the main interpreter: the
// module refuses every subinterpreter that checks its extensions (module.cpp).
//
// The idiom: a `Published<T>` pointer is set at most once per interpreter
// lifetime, from null to its value, by a compare-and-swap; the first value
// published wins, a thread that loses drops its own copy and uses the winner's.
// Readers take one acquire load, so whatever was written before publication is
// visible with the pointer.  `OnceObject` is a Published PyObject made on first
// use: `get` runs its maker under the cell's lock (at most one maker runs),
// `get_unlocked` lets racing threads each make one (for makers that import: an
// import lock held elsewhere must never wait on ours).  A failed maker
// publishes nothing, so the next use tries again.
//
// An application may finalise the interpreter and start another in the same
// process, the extension staying loaded.  Every Published, OnceObject and
// spelling cache is a `Cell`: each links itself into one list as the library
// loads, and each lifetime's first import arranges two passes over it
// (once.cpp).  The release runs as the interpreter tears its modules down
// (an entry in the module's dict goes then, before the last garbage
// collection), and again as it clears its own state (an entry in the
// interpreter's dict): on the finalising thread, attached, when no other
// thread runs Python (each has finished, or is stopped for good when it next
// tries to attach).  Each cell gives its value up there, so the interpreter
// frees it and all it holds (the Fraction class holds the fractions module
// and all it imported), and is empty for the next lifetime.  The reset runs at the very
// end of Py_FinalizeEx (an exit function), when no Python API may be called:
// every cell is emptied again, and a value still there (made after the
// release by a finaliser that ran later, or every value should the release
// not have run) is retired, never read nor released.  At finalisation a value is
//   released   a reference the cell owns, dropped at the release;
//   freed      the process's own memory, freed at the release (with any
//              reference it holds);
//   forgotten  a pointer borrowed from an object its interpreter keeps alive:
//              the pointer returns to null, nothing to give up;
//   cleared    a flag, back to its initial value;
//   kept       not reset: it spans the lifetimes.
// What cannot be given up is only what is made after the release: the reset
// retires it (`retired`), as every value was held until the process ended
// before an interpreter could follow another.  A module deleted from
// sys.modules and imported again within one lifetime keeps every value: only
// the interpreter's end empties the cells.
//
// Every piece of process-wide state, where it lives, how it is published, and
// its fate at finalisation:
//
//   OnceObject cells (get: maker under the lock; get_unlocked: racing makers; at finalisation the lock is freed too;
//   the first three hold quelt's own classes: released, their addresses noted as retired; a ClassDef's class
//   gives up the instances its dict holds first, see class_frame.hpp)
//     ClassDef::cell         class_frame.hpp  each class's type object          get           released
//     quelt_error_cell       error.cpp        quelt.QueltError                  get           released
//     internal_failure_cell  error.cpp        quelt.InternalFailure             get           released
//     pickling_module        class_frame.cpp  quelt._quelt, for __reduce__      get_unlocked  released
//     datetime_class_cell    convert_date.cpp datetime.datetime                 get_unlocked  released
//     date_class_cell        convert_date.cpp datetime.date                     get_unlocked  released
//     fraction_class_cell    convert_date.cpp fractions.Fraction                get_unlocked  released
//     toordinal_name_cell    convert_date.cpp the interned str "toordinal"      get           released
//     shared_ints_cell       fraction_out.cpp the ints 0..1023, a tuple         get           released
//
//   Published pointers (racing makers, read by the fast paths)
//     datetime_api_ptr       convert_date.cpp the datetime C API; every thread finds the same one  forgotten
//     exact_date_type        convert_date.cpp the API's date class, published after the API, so    forgotten
//                                             non-null means datetime_api_ptr is set too
//     slot_route             fraction_out.cpp how a Fraction is made (slots, or the constructor);  freed
//                                             holds Fraction.__new__'s function and code, which
//                                             the release drops; a losing thread frees its own route
//     SlotRoute::verdict     fraction_out.cpp an atomic in that route, freed with it: the class's   freed
//                                             version tag when last judged; any thread judging again
//                                             stores one
//
//   Spelling caches (spelling_parsers.cpp, four slots for each enumeration's table; each cache a cell)
//     SpellingCache::claimed spelling_parsers.cpp an atomic flag: the one thread that sets it      cleared
//                                             fills the slot
//     SpellingCache::str     spelling_parsers.cpp Published by that thread after the slot's       released
//                                             value, so a reader that finds its str reads the
//                                             value.  Strs are compared by address: a stale one
//                                             could match a new str at a reused address
//
//   The passes' own state (and Cell's list, fixed once the library is loaded)
//     exit_registered        once.cpp         whether this lifetime's import registered the    cleared
//                                             exit function (the release's entry is found in the
//                                             interpreter's dict, which ends with it)
//     retired                once.cpp         what the reset found still in a cell, and the    kept
//                                             released classes' addresses; never read
//
//   Function-local statics (C++ guarded initialisation: the first caller builds, the others wait)
//     entry_calendar::calendar builtin_calendars.cpp each built-in calendar's engine Calendar kept
//                                             and day table, built on first use; plain engine values
//                                             that hold no Python object
//
// Everything else the binding and the engine keep for the process is
// immutable from the start (method tables, type specs, the engine's constexpr
// tables).
#pragma once

#include <Python.h>

#include <atomic>
#include <type_traits>

#include "error.hpp"
#include "ref.hpp"

namespace quelt::py {

// A piece of process-wide state, defined at namespace scope (or inside such a
// definition).  Every one links itself into the list as the library loads
// (before the module can be imported), so the two passes at finalisation
// reach each; a cell is never copied and never destroyed before the process
// ends (its destructor is trivial).
class Cell {
public:
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    // Back to empty, its value given up while the interpreter can still free
    // it.  Runs as the interpreter's own state is cleared at its end: on the
    // finalising thread, attached, no other thread running Python.
    virtual void release() noexcept = 0;
    // Back to empty, for the next interpreter lifetime.  Runs only at the end
    // of Py_FinalizeEx, when no thread runs Python: no Python API, no decref.
    // A value made after the release (by a finaliser that ran later) is retired.
    virtual void reset() noexcept = 0;

protected:
    Cell() noexcept : next_(first_) { first_ = this; }
    ~Cell() = default;

private:
    friend void release_every_cell() noexcept;
    friend void reset_every_cell() noexcept;

    Cell* next_;
    // Linked to by the constructors, which run one after another as the library loads.
    static inline constinit Cell* first_ = nullptr;
};

// Releases every cell (once.cpp).
void release_every_cell() noexcept;
// Resets every cell (once.cpp).
void reset_every_cell() noexcept;

// Keeps a forgotten value, unread, until the process ends (once.cpp).
void retire(const void* value) noexcept;

// Arranges, once per interpreter lifetime, for every cell to be released
// as the interpreter tears `module` and its other modules down (and again as
// it clears its own state), and reset when Py_FinalizeEx is done: 0, or -1
// with an exception set (ImportError when the reset cannot be registered:
// the module refuses to load rather than keep values past the interpreter's
// end).  The module's execution step calls it first.
int reset_at_finalisation(PyObject* module);

// Releases a strong reference: the Release of a Published that owns its object.
inline void drop_reference(PyObject* o) noexcept { Py_DECREF(o); }
// The same for a class, its address noted among the retired (never read):
// see OnceClass.
inline void drop_class_reference(PyObject* o) noexcept {
    retire(o);
    Py_DECREF(o);
}

// A published pointer.  `Release`, when given, is a `void(T*) noexcept`
// function that gives the value up at the release, the interpreter alive and
// attached: for a value the cell owns (a reference, or the process's own
// memory; one a losing thread made is that thread's to give up the same way).
// Without it the value is borrowed, kept alive by its interpreter, and only
// forgotten.
template <class T, auto Release = nullptr>
class Published : public Cell {
public:
    Published() noexcept = default;

    // The value, or nullptr before one is published: one acquire load.
    T* peek() const noexcept { return p_.load(std::memory_order_acquire); }

    // Publishes `mine` (never nullptr) unless a value already is; returns the
    // published value.  When that is not `mine`, mine is the caller's to drop.
    T* publish(T* mine) noexcept {
        T* earlier = nullptr;
        if (p_.compare_exchange_strong(earlier, mine, std::memory_order_acq_rel, std::memory_order_acquire))
            return mine;
        return earlier;
    }

    void release() noexcept override {
        T* v = p_.exchange(nullptr, std::memory_order_acq_rel);
        if constexpr (!std::is_null_pointer_v<decltype(Release)>) {
            static_assert(std::is_nothrow_invocable_v<decltype(Release), T*>);
            if (v) Release(v);
        }
    }

    // Past the interpreter nothing can be given up: a value still here is retired.
    void reset() noexcept override {
        if (T* v = p_.exchange(nullptr, std::memory_order_acq_rel)) retire(v);
    }

private:
    std::atomic<T*> p_{nullptr};
};

// A Published PyObject made on first use, holding its reference, which
// `Release` gives up (drop_reference, or drop_class_reference).
template <auto Release>
class OnceObjectOf : Published<PyObject, Release> {
    using Base = Published<PyObject, Release>;

public:
    OnceObjectOf() noexcept = default;

    using Base::peek;

    // `init` runs attached, at most once successfully, and returns a new
    // reference or nullptr with an exception set.  It must never ask for this
    // same cell (the mutex is not re-entrant).  A thread that finds another
    // one making the value waits detached from the interpreter (PyMutex parks
    // detached).
    template <class F>
    Result<PyObject*> get(F&& init) {
        if (PyObject* v = peek()) return v;
        PyObject* v = nullptr;
        {
            const Held held(mutex_);
            v = peek();
            if (!v) {
                Ref mine(init());
                if (mine.get()) v = publish(mine);
            }
        }
        if (!v) return fetched();
        return v;
    }

    // The maker runs with no lock held; the first value published wins and a
    // losing thread drops its own.
    template <class F>
    Result<PyObject*> get_unlocked(F&& init) {
        if (PyObject* v = peek()) return v;
        Ref mine(init());
        if (!mine.get()) return fetched();
        return publish(mine);
    }

    // The object is released or retired, and the lock is free again: a thread
    // that the interpreter's end stopped for ever may have been holding it.
    void release() noexcept override {
        Base::release();
        mutex_ = PyMutex{};
    }
    void reset() noexcept override {
        Base::reset();
        mutex_ = PyMutex{};
    }

private:
    // The published value: `mine`, handed to the cell, or an earlier one (mine is then dropped).
    PyObject* publish(Ref& mine) {
        PyObject* v = Base::publish(mine.get());
        if (v == mine.get()) mine.release();
        return v;
    }

    // The cell's lock for a scope, let go on every exit, a throw from the
    // maker included (the cell is then still empty).  A thread that the
    // finalising interpreter ends inside the maker has no thread state and
    // leaves it held: the release frees it, and unlocking it after that would
    // be a fatal error.
    class Held {
    public:
        explicit Held(PyMutex& m) : m_(m) { PyMutex_Lock(&m_); }
        ~Held() {
            if (attached()) PyMutex_Unlock(&m_);
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        PyMutex& m_;
    };

    PyMutex mutex_{};
};

using OnceObject = OnceObjectOf<drop_reference>;
// A class made once.  Every class is a cycle (its mro holds it, and each
// method's descriptor), freed only by a collection after its last holder
// lets go; a module torn down after the interpreter's last collection (a
// user's) may hold it until then, and the interpreter leaves it unfreed.
// Its address is noted among the retired, so that such a class is memory
// kept, not lost, as every class was before lifetimes could follow one
// another; one freed leaves only the note, never read.
using OnceClass = OnceObjectOf<drop_class_reference>;

}  // namespace quelt::py

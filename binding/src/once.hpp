// Process-wide state: the one way the binding publishes a value every thread
// shares, and the list of every such value.  Nothing is ever unpublished or
// freed before the process ends.  The values belong to the main interpreter:
// the module refuses every subinterpreter that checks its extensions
// (module.cpp).
//
// The idiom: a `Published<T>` pointer is set at most once, from null to its
// value, by a compare-and-swap; the first value published wins, a thread that
// loses drops its own copy and uses the winner's.  Readers take one acquire
// load, so whatever was written before publication is visible with the
// pointer.  `OnceObject` is a Published PyObject made on first use: `get` runs
// its maker under the cell's lock (at most one maker runs), `get_unlocked`
// lets racing threads each make one (for makers that import: an import lock
// held elsewhere must never wait on ours).  A failed maker publishes nothing,
// so the next use tries again.
//
// Every piece of process-wide state, where it lives and how it is published:
//
//   OnceObject cells (get: maker under the lock; get_unlocked: racing makers)
//     ClassDef::cell         class_frame.hpp  each class's type object        get
//     pickling_module        class_frame.cpp  quelt._quelt, for __reduce__    get_unlocked
//     quelt_error_cell       error.cpp        quelt.QueltError                get
//     internal_failure_cell  error.cpp        quelt.InternalFailure           get
//     datetime_class_cell    convert_date.cpp datetime.datetime               get_unlocked
//     date_class_cell        convert_date.cpp datetime.date                   get_unlocked
//     fraction_class_cell    convert_date.cpp fractions.Fraction              get_unlocked
//     toordinal_name_cell    convert_date.cpp the interned str "toordinal"    get
//     shared_ints_cell       fraction_out.cpp the ints 0..1023, a tuple       get
//
//   Published pointers (racing makers, read by the fast paths)
//     datetime_api_ptr       convert_date.cpp the datetime C API; every thread finds the same one
//     exact_date_type        convert_date.cpp the API's date class, published after the API, so
//                                             non-null means datetime_api_ptr is set too
//     slot_route             fraction_out.cpp how a Fraction is made (slots, or the constructor);
//                                             a losing thread frees its own route
//     SlotRoute::verdict     fraction_out.cpp an atomic in that route: the class's version tag
//                                             when last judged; any thread judging again stores one
//
//   Spelling caches (spelling_parsers.cpp, four slots for each enumeration's table)
//     SpellingCache::claimed spelling_parsers.cpp an atomic flag: the one thread that sets it fills the slot
//     SpellingCache::str     spelling_parsers.cpp Published by that thread after the slot's value, so a
//                                             reader that finds its str reads the value
//
//   Function-local statics (C++ guarded initialisation: the first caller builds, the others wait)
//     entry_calendar::calendar builtin_calendars.cpp each built-in calendar's engine Calendar and
//                                             day table, built on first use; plain engine values
//                                             that hold no Python object
//
// Everything else the binding and the engine keep for the process is
// immutable from the start (method tables, type specs, the engine's constexpr
// tables).
#pragma once

#include <Python.h>

#include <atomic>

#include "error.hpp"
#include "ref.hpp"

namespace quelt::py {

template <class T>
class Published {
public:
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

private:
    std::atomic<T*> p_{nullptr};
};

class OnceObject {
public:
    PyObject* peek() const { return value_.peek(); }

    // `init` runs attached, at most once successfully, and returns a new
    // reference or nullptr with an exception set.  It must never ask for this
    // same cell (the mutex is not re-entrant).  A thread that finds another
    // one making the value waits detached from the interpreter (PyMutex parks
    // detached).
    template <class F>
    Result<PyObject*> get(F&& init) {
        if (PyObject* v = peek()) return v;
        PyMutex_Lock(&mutex_);
        PyObject* v = peek();
        if (!v) {
            Ref mine(init());
            if (mine.get()) v = publish(mine);
        }
        PyMutex_Unlock(&mutex_);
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

private:
    // The published value: `mine`, handed to the cell, or an earlier one (mine is then dropped).
    PyObject* publish(Ref& mine) {
        PyObject* v = value_.publish(mine.get());
        if (v == mine.get()) mine.release();
        return v;
    }

    Published<PyObject> value_;
    PyMutex mutex_{};
};

}  // namespace quelt::py

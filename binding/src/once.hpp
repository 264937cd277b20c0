// Process-wide state: the one way the binding keeps a value that every thread
// shares, and what becomes of it when the interpreter ends.
//
// The idiom: such a value lives in a cell, defined at namespace scope (or in
// a definition there, as a ClassDef holds its class's).  A `Published<T>` is
// set at most once per interpreter lifetime, from null, by a compare-and-swap:
// the first value wins, a thread that loses gives its own copy up, and
// readers take one acquire load.  A `OnceObject` is a Published PyObject made
// on first use: `get` runs its maker under the cell's lock, `get_unlocked`
// lets racing threads each make one (for makers that import: an import lock
// held elsewhere must never wait on ours).  A maker returns what it made as
// a Ref (a bare pointer does not compile); one that fails, or throws,
// publishes nothing, keeps no reference and leaves the cell unlocked: the next
// use tries again.
//
// The promise: an application may finalise the interpreter and start another
// in the same process (quelt loads in the main interpreter only).  As the
// interpreter tears quelt's module down, every cell gives its value up while
// the interpreter can still free it (the release, once.cpp); from then on no
// cell is filled again in that lifetime, and every call into quelt (from a
// finaliser that runs later) is refused by the calling frame with a
// RuntimeError saying that quelt has been finalised, before it reads any
// cell.  At the very end of Py_FinalizeEx every cell is emptied again for the
// next lifetime (the reset); a value still there then, should the release not
// have run, is retired: kept unread until the process ends, as the
// interpreter that made it is gone.
//
// A cell's type decides its fate at the release:
//   OnceObject, OnceClass, Published<Python object, Release>  released: its reference dropped
//   Published<T, Release>                                     freed: the process's own memory
//   Published<T>, T no Python object                          forgotten: a borrowed pointer
// A cell of a Python object with no Release does not compile.  A writable
// static that is not a cell may never hold a Python object: each is listed,
// with why it is safe, in tests/python/test_module.py, which holds the built
// module to this.
#pragma once

#include <Python.h>

#include <atomic>
#include <type_traits>

#include "error.hpp"
#include "ref.hpp"

namespace quelt::py {

// A piece of process-wide state.  Every one links itself into the list as the
// library loads (before the module can be imported), so the passes at
// finalisation reach each; a cell is never copied and never destroyed before
// the process ends (its destructor is trivial).
class Cell {
public:
    Cell(const Cell&) = delete;
    Cell& operator=(const Cell&) = delete;

    // Back to empty, its value given up while the interpreter can still free
    // it: on the finalising thread, attached, no other thread running Python.
    virtual void release() noexcept = 0;
    // Back to empty, for the next interpreter lifetime.  Runs only at the end
    // of Py_FinalizeEx, when no thread runs Python: no Python API, no decref.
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

// Releases every cell, and refuses to fill any until the reset (once.cpp).
void release_every_cell() noexcept;
// Resets every cell (once.cpp).
void reset_every_cell() noexcept;

// Set as the release begins (a value it drops may run a finaliser that calls
// quelt), cleared by the reset: no cell is filled in between, and the frame
// refuses every call (frame.hpp).  Inline, as every call reads it.
inline constinit std::atomic<bool> released{false};

// Whether this lifetime's cells have been released: nothing may fill one then.
inline bool finalised() noexcept { return released.load(std::memory_order_acquire); }
// The refusal of a call that would fill a cell after the release.
Error finalised_error();

// Keeps a value the reset found, unread, until the process ends (once.cpp).
void retire(const void* value) noexcept;

// Arranges, once per interpreter lifetime, for every cell to be released
// as the interpreter tears `module` down (and again as it clears its own
// state), and reset when Py_FinalizeEx is done: 0, or -1 with an exception
// set (ImportError when the reset cannot be registered: the module refuses to
// load rather than keep values past the interpreter's end).  The module's
// execution step calls it first.
int reset_at_finalisation(PyObject* module);

// A Python object: PyObject itself, or a struct that begins with one.
template <class T>
concept PythonObject = std::is_same_v<std::remove_cv_t<T>, PyObject> || requires(T& t) { t.ob_base; };

// Releases a strong reference: the Release of a Published that owns its object.
template <PythonObject T>
void drop_reference(T* o) noexcept {
    Py_DECREF(reinterpret_cast<PyObject*>(const_cast<std::remove_cv_t<T>*>(o)));
}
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
// Without it the value is borrowed and only forgotten, which a Python object
// never is: its cell owns a reference, so that the interpreter frees it.
template <class T, auto Release = nullptr>
class Published : public Cell {
    static_assert(!PythonObject<T> || !std::is_null_pointer_v<decltype(Release)>,
                  "a cell that holds a Python object owns a reference to it and gives it up at the release: "
                  "give it a Release (drop_reference), or make it a OnceObject");

public:
    Published() noexcept = default;

    // The value, or nullptr before one is published: one acquire load.
    T* peek() const noexcept { return p_.load(std::memory_order_acquire); }

    // Publishes `mine` (never nullptr) unless a value already is; returns the
    // published value.  When that is not `mine`, mine is the caller's to drop.
    // Never called once the cells are released (see finalised).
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

    // `init` runs attached, at most once successfully, and returns the new
    // reference as a Ref, empty with an exception set on failure (see made).
    // It must never ask for this same cell (the mutex is not re-entrant).  A
    // thread that finds another one making the value waits detached from the
    // interpreter (PyMutex parks detached).
    template <class F>
    Result<PyObject*> get(F&& init) {
        if (PyObject* v = peek()) return v;
        if (finalised()) return err(finalised_error());
        PyObject* v = nullptr;
        {
            const Held held(mutex_);
            v = peek();
            if (!v) {
                Ref mine = made(init);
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
        if (finalised()) return err(finalised_error());
        Ref mine = made(init);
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
    // The maker's result.  A maker hands back what it made as a Ref, never as
    // a bare pointer, so that what it takes is owned from the start: one that
    // builds a std::string, say, after taking a reference drops it when the
    // allocation throws.
    template <class F>
    static Ref made(F& init) {
        static_assert(std::is_same_v<std::invoke_result_t<F&>, Ref>,
                      "a once-made object's maker returns a Ref, not a bare PyObject*: hold each reference it "
                      "takes in a Ref from the start, so that a throw after it (a failed allocation) leaks nothing");
        return init();
    }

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

using OnceObject = OnceObjectOf<drop_reference<PyObject>>;
// A class made once.  Every class is a cycle (its mro holds it, and each
// method's descriptor), freed only by a collection after its last holder
// lets go; a module torn down after the interpreter's last collection (a
// user's) may hold it until then, and the interpreter leaves it unfreed.
// Its address is noted among the retired, so that such a class is memory
// kept, not lost; one freed leaves only the note, never read.  A class whose
// dict holds its own instances (an enumeration's members, Period.ZERO) has
// them tracked by the collector, or that cycle would keep it for good.
using OnceClass = OnceObjectOf<drop_class_reference>;

}  // namespace quelt::py

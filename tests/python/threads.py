"""The one way tests run code in threads.

A worker's exception fails the test in the main thread, and so does a worker
that never finishes: a thread test can then only pass when every worker ran to
the end.  `run_threads` starts workers together at a barrier and returns their
results; `background` keeps one callable running in a thread (a mutator) for
as long as a ``with`` block lasts.
"""

import contextlib
import threading

# Generous: a hang is a deadlock, not a slow machine.
JOIN_TIMEOUT = 300.0


class WorkerHung(AssertionError):
    pass


def _join(threads, timeout):
    for t in threads:
        t.join(timeout)
    hung = [t.name for t in threads if t.is_alive()]
    if hung:
        raise WorkerHung(f"worker threads still running after {timeout:.0f} s: {', '.join(hung)}")


def _reraise_first(errors):
    if errors:
        first = errors[0][1]
        if len(errors) > 1:
            first.add_note(f"{len(errors) - 1} more worker(s) failed: "
                           + "; ".join(f"{name}: {e!r}" for name, e in errors[1:4]))
        raise first


def run_threads(*targets, repeat=1, stack_size=None, timeout=JOIN_TIMEOUT):
    """Runs each target in a thread of its own (the targets ``repeat`` times over),
    releases them together from a barrier and joins them.  Returns the targets'
    results in order; re-raises the first worker exception; fails when a worker
    does not finish within ``timeout``.  ``stack_size`` (bytes) sets the stack of
    these threads only."""
    targets = list(targets) * repeat
    barrier = threading.Barrier(len(targets))
    results = [None] * len(targets)
    errors = []
    lock = threading.Lock()

    def work(i, fn):
        try:
            barrier.wait()
            results[i] = fn()
        except threading.BrokenBarrierError:
            pass  # another worker failed before the start; its error is reported
        except BaseException as e:
            with lock:
                errors.append((threading.current_thread().name, e))
            barrier.abort()

    threads = [threading.Thread(target=work, args=(i, fn), name=f"worker-{i}", daemon=True)
               for i, fn in enumerate(targets)]
    started = []
    old = threading.stack_size(stack_size) if stack_size else None  # taken when a thread starts
    try:
        for t in threads:
            t.start()
            started.append(t)
    finally:
        if stack_size:
            threading.stack_size(old)
        if len(started) < len(threads):
            barrier.abort()
        _join(started, timeout)
    _reraise_first(errors)
    return results


@contextlib.contextmanager
def background(step, *, timeout=JOIN_TIMEOUT):
    """Calls ``step()`` over and over in a thread while the block runs (at least
    once), then stops and joins it.  An exception of ``step`` fails the block;
    an exception of the block wins over it and carries it as a note."""
    stop = threading.Event()
    started = threading.Event()
    errors = []

    def loop():
        try:
            while True:
                step()
                started.set()
                if stop.is_set():
                    break
        except BaseException as e:
            errors.append((threading.current_thread().name, e))
        finally:
            started.set()

    t = threading.Thread(target=loop, name="background", daemon=True)
    t.start()
    started.wait(timeout)
    try:
        yield
    except BaseException as e:
        stop.set()
        _join([t], timeout)
        if errors:
            e.add_note(f"the background thread failed too: {errors[0][1]!r}")
        raise
    stop.set()
    _join([t], timeout)
    _reraise_first(errors)

"""What a path leaves behind: interpreter references, pymalloc blocks and the
bytes malloc has handed out (the engine's vectors and strings live there, where
the interpreter's own counters never look).

A path is run until it is warm (caches filled, code specialised), then for a
few rounds of the same number of calls; references and blocks must come back
to exactly the same value after every round (see leaked() for malloc's)."""

import array
import ctypes
import gc
import sys

COUNTERS = ("references", "pymalloc blocks", "malloc bytes")


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd",
        "usmblks", "fsmblks", "uordblks", "fordblks", "keepcost")]


_mallinfo2 = ctypes.CDLL(None).mallinfo2
_mallinfo2.argtypes = []
_mallinfo2.restype = _MallInfo2


def _sample(out, at):
    # The interpreter's type attribute cache holds a reference to each name it
    # was asked for, so a name made afresh for every lookup (as
    # PyObject_CallMethod does with its C string) stays alive until its cache
    # slot is reused: thousands of objects, unevenly, long after any warm-up.
    # Emptying the cache before each sample makes every count exact.
    sys._clear_internal_caches()
    # Values go into a C array, so taking a sample keeps no object alive.
    gc.collect()
    info = _mallinfo2()
    in_use = info.uordblks + info.hblkhd
    del info
    out[at] = in_use
    out[at + 1] = sys.getallocatedblocks()
    out[at + 2] = sys.gettotalrefcount()


def growth(body, *, warmup=12, rounds=3, calls=4):
    """Runs body() warmup times, then `rounds` rounds of `calls` calls; returns
    each round's growth as a tuple in the order of COUNTERS."""
    for _ in range(warmup):
        body()
    samples = array.array("q", bytes(8 * 3 * (rounds + 1)))
    for r in range(rounds + 1):  # the loop's own iterator exists at every sample
        if r:
            for _ in range(calls):
                body()
        _sample(samples, 3 * r)
    deltas = []
    for r in range(rounds):
        a, b = 3 * r, 3 * (r + 1)
        # samples hold (malloc, blocks, refs); report in COUNTERS order
        deltas.append((samples[b + 2] - samples[a + 2], samples[b + 1] - samples[a + 1], samples[b] - samples[a]))
    return deltas


def leaked(deltas):
    """Any change in references or blocks is a leak.  Malloc's count is in
    bytes of chunks, and glibc hands out a whole free chunk when the rest would
    be too small to keep, so the same work can occupy a few bytes more or
    less; there a leak is growth in every round, as a lost allocation per call
    always shows."""
    return any(d[0] or d[1] for d in deltas) or all(d[2] > 0 for d in deltas)


def describe(deltas):
    return "; ".join(
        f"{name} {'/'.join(f'{d[i]:+d}' for d in deltas)}" for i, name in enumerate(COUNTERS)
        if any(d[i] for d in deltas))

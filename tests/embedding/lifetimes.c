/* An application that embeds Python and restarts it: LIFETIMES times, start
 * the interpreter, run SCRIPT, finalise.  The extension stays loaded between
 * lifetimes, as it does in any such host.
 *
 *   lifetimes LIFETIMES SCRIPT [FULL]
 *
 * FULL names the lifetime (1, 2, ...) that runs its script with the
 * interpreter's table of exit functions full, as a host that registered many
 * would leave it.  Exits 1 as soon as a lifetime's script raises or its
 * finalisation fails. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio.h>
#include <stdlib.h>

static void nothing(void) {}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s LIFETIMES SCRIPT [FULL]\n", argv[0]);
        return 2;
    }
    const int lifetimes = atoi(argv[1]);
    const int full = argc == 4 ? atoi(argv[3]) : 0;
    for (int i = 1; i <= lifetimes; ++i) {
        Py_Initialize();
        if (i == full) {
            while (Py_AtExit(nothing) == 0) {
            }
        }
        const int failed = PyRun_SimpleString(argv[2]);
        if (Py_FinalizeEx() < 0 || failed) {
            fprintf(stderr, "lifetime %d failed\n", i);
            return 1;
        }
    }
    return 0;
}

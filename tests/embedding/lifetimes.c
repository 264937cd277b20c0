/* An application that embeds Python and restarts it: LIFETIMES times, start
 * the interpreter, run SCRIPT, finalise.  The extension stays loaded between
 * lifetimes, as it does in any such host.
 *
 *   lifetimes [--rss] LIFETIMES SCRIPT [FULL]
 *
 * FULL names the lifetime (1, 2, ...) that runs its script with the
 * interpreter's table of exit functions full, as a host that registered many
 * would leave it.  With --rss, the process's resident size in kB is written
 * to standard error after each finalisation, a line each.  Exits 1 as soon as
 * a lifetime's script raises or its finalisation fails. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void nothing(void) {}

/* Resident pages, from the second field of /proc/self/statm, in kB. */
static long resident_kb(void) {
    long size = 0, resident = 0;
    FILE* f = fopen("/proc/self/statm", "r");
    if (!f) return -1;
    if (fscanf(f, "%ld %ld", &size, &resident) != 2) resident = -1;
    fclose(f);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int main(int argc, char** argv) {
    const int rss = argc > 1 && strcmp(argv[1], "--rss") == 0;
    argc -= rss;
    argv += rss;
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s [--rss] LIFETIMES SCRIPT [FULL]\n", argv[0]);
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
        if (rss) fprintf(stderr, "%ld\n", resident_kb());
    }
    return 0;
}

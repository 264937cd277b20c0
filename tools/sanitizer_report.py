"""Reads the sanitizer logs of a run and decides whether quelt is at fault.

    python3 tools/sanitizer_report.py LOGDIR            exit 1 if any report counts
    python3 tools/sanitizer_report.py --expect KIND LOGDIR
                                                        exit 0 only if a counted report of KIND is there

A memory error (AddressSanitizer) or undefined behaviour (UBSan) counts
wherever it is.  A leak (LeakSanitizer) or a data race (ThreadSanitizer) counts
only when a frame of its stacks is quelt's own code: the interpreter and the
libraries it loads are not built with the sanitizer and report things that are
theirs alone (memory kept until exit, races inside the runtime).
"""

import pathlib
import re
import sys

# A quelt frame: code under the repo (mounted at /work: src/, binding/src/, the
# build trees and the planted-fault module) or the extension module by name.
QUELT_FRAME = re.compile(r"/work/|_quelt")
FRAME = re.compile(r"^\s*#\d+ ")


def reports(text):
    """Yields (kind, text, counts) for every report in one log file."""
    lines = text.splitlines()
    i = 0
    while i < len(lines):
        line = lines[i]
        if "ERROR: LeakSanitizer:" in line:
            # One block per leak: "Direct leak of ..." up to the next blank line.
            i += 1
            while i < len(lines) and not lines[i].startswith("SUMMARY:"):
                if re.match(r"(Direct|Indirect) leak of", lines[i]):
                    start = i
                    i += 1
                    while i < len(lines) and lines[i].strip():
                        i += 1
                    block = "\n".join(lines[start:i])
                    frames = [l for l in block.splitlines() if FRAME.match(l)]
                    yield "leak", block, any(QUELT_FRAME.search(f) for f in frames)
                else:
                    i += 1
            continue
        if "ERROR: AddressSanitizer:" in line or "runtime error:" in line:
            start = i
            i += 1
            while i < len(lines) and not lines[i].startswith("SUMMARY:"):
                i += 1
            yield line.split("Sanitizer:")[-1].strip(), "\n".join(lines[start:i + 1]), True
            continue
        if "WARNING: ThreadSanitizer:" in line:
            start = i
            i += 1
            while i < len(lines) and not lines[i].startswith("=================="):
                i += 1
            block = "\n".join(lines[start:i])
            frames = [l for l in block.splitlines() if FRAME.match(l)]
            yield line.split("ThreadSanitizer:")[-1].strip(), block, any(QUELT_FRAME.search(f) for f in frames)
            continue
        i += 1


def main(argv):
    expect = None
    if argv[:1] == ["--expect"]:
        expect, argv = argv[1], argv[2:]
    if len(argv) != 1:
        sys.exit(__doc__)
    counted, ignored = [], 0
    for path in sorted(pathlib.Path(argv[0]).glob("*")):
        for kind, text, counts in reports(path.read_text(errors="replace")):
            if counts:
                counted.append((path.name, kind, text))
            else:
                ignored += 1
    if expect is not None:
        found = any(expect in kind or expect in text for _, kind, text in counted)
        print(f"sanitizer self-test: planted {expect!r} {'reported' if found else 'NOT reported'}")
        return 0 if found else 1
    for name, kind, text in counted:
        print(f"---- {name}: {kind}\n{text}\n")
    print(f"sanitizer: {len(counted)} report(s) through quelt, {ignored} of the interpreter's own ignored")
    return 1 if counted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

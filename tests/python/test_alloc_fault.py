"""A failed C++ allocation anywhere in quelt's first import, or in the first
use of a once-made object (binding/src/once.hpp lists them), raises
MemoryError and leaves nothing locked, half-made or poisoned: the same call
made again is right.

Every allocation of each step is made to fail in turn, in a process of its
own (forked by alloc_fault_worker.py, several workers at a time) with
tests/alloc_fault/failing_new.cpp, built here, preloaded: the step's first
run must give the answer of a run with no fault, or MemoryError, and the two
runs after it the answer.  Nor may the failure leak: the three runs together
must leave the interpreter holding exactly what the three of the run with no
fault leave, in allocated blocks and, on a debug build, in references (an
object a failed maker kept is blocks held; a reference it kept to an object
that lives on anyway shows only in the debug build's total).  The run with
no fault counts the step's allocations; the sweep goes one past them, where
the fault must never fire.  A run that waits on a lock left held is reported
by the worker's watchdog, with its traceback, within seconds.  Under
./dev test --asan the sanitizer's runtime serves operator new, and the test
is skipped."""

import concurrent.futures
import json
import os
import pathlib
import shutil
import subprocess
import sys
import sysconfig

import pytest

from alloc_fault_worker import PLANTED, STEPS, WATCHDOG

HERE = pathlib.Path(__file__).resolve().parent
SHIM = HERE.parents[0] / "alloc_fault" / "failing_new.cpp"
LEAKING_MAKER = HERE.parents[0] / "alloc_fault" / "leaking_maker.cpp"
WORKER = HERE / "alloc_fault_worker.py"


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    if os.environ.get("LD_PRELOAD"):
        pytest.skip("a library preloaded already (the sanitizer's runtime under --asan) serves operator new before "
                    "the shim could")
    cxx = shutil.which("c++")
    if not cxx:
        pytest.skip("no C++ compiler to build the failing operator new with")
    lib = tmp_path_factory.mktemp("alloc_fault") / "failing_new.so"
    # Warnings are errors here as in every build of the project's own.
    built = subprocess.run([cxx, "-std=c++17", "-O2", "-fPIC", "-shared", "-Wall", "-Wextra", "-Werror", str(SHIM),
                            "-o", str(lib)], capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return lib


@pytest.fixture(scope="module")
def leaking_maker(shim, tmp_path_factory):
    """The folder of a module built from tests/alloc_fault/leaking_maker.cpp
    with the binding's own cell code (a few seconds)."""
    out = tmp_path_factory.mktemp("leaking_maker")
    binding, engine = HERE.parents[1] / "binding" / "src", HERE.parents[1] / "src"
    built = subprocess.run([shutil.which("c++"), "-std=c++23", "-O1", "-fPIC", "-shared",
                            f"-I{sysconfig.get_paths()['include']}", f"-I{binding}", f"-I{engine}", str(LEAKING_MAKER),
                            str(binding / "once.cpp"), str(binding / "error.cpp"),
                            "-o", str(out / f"leaking_maker{sysconfig.get_config_var('EXT_SUFFIX')}")],
                           capture_output=True, text=True)
    assert built.returncode == 0, built.stderr
    return out


def run_points(lib, step, points, path=None):
    """The worker's report on each fault point of step, as alloc_fault_worker.py gives it."""
    # One hash seed for every worker, so that a step makes the same allocations in each.
    env = dict(os.environ, LD_PRELOAD=str(lib), PYTHONHASHSEED="0")
    if path:
        env["PYTHONPATH"] = os.pathsep.join([str(path), env.get("PYTHONPATH", "")])
    # Past the watchdog of every point, the worker itself has stopped.
    limit = 60 + WATCHDOG * len(points)
    try:
        done = subprocess.run([sys.executable, str(WORKER), str(lib), step, *map(str, points)], env=env,
                              capture_output=True, text=True, timeout=limit)
    except subprocess.TimeoutExpired:
        return [f"the worker ran past {limit} s"] * len(points)
    if done.returncode != 0:
        return [f"the worker exits with {done.returncode}:\n{done.stderr[-3000:]}"] * len(points)
    return json.loads(done.stdout)


# Fault points a worker takes in turn, each in a process it forks.  Forking
# is most of the cost, and it gains little past a few workers at a time: the
# sweep takes about 10 s on two cores, 18 s on one, and no less on eight.
CHUNK = 20
WORKERS = min(4, os.process_cpu_count() or 1)


@pytest.fixture(scope="module")
def sweeps(shim):
    """For each step: its run with no fault, then each fault point's report,
    from 1 to one past the allocations that run made."""
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        plain = dict(zip(STEPS, pool.map(lambda step: run_points(shim, step, [0])[0], STEPS)))
        chunks = {step: [range(n, min(n + CHUNK, plain[step]["seen"] + 2)) for n in
                         range(1, plain[step]["seen"] + 2, CHUNK)] for step in STEPS if isinstance(plain[step], dict)}
        futures = {step: [pool.submit(run_points, shim, step, list(c)) for c in cs] for step, cs in chunks.items()}
        return {step: (plain[step], [r for f in futures.get(step, []) for r in f.result()]) for step in STEPS}


def memory_error(first, step):
    if (first["raised"], first["cause"]) == ("MemoryError", None):
        return True
    # A class's maker reports a failure to make the class or fill its dict as
    # RuntimeError, the failure its cause (class_frame.cpp).
    return (step == "import" and (first["raised"], first["cause"]) == ("RuntimeError", "MemoryError")
            and first["message"].startswith("An error occurred while initializing"))


def judge(step, plain, n, report):
    """What is wrong with fault point n's report, or None.  The failing run
    may also give the answer itself, where the code falls back on a failed
    allocation (a calendar recipe's destructor, whose list of nested recipes
    cannot grow, releases them as it goes)."""
    if not isinstance(report, dict):
        return report
    last = n == plain["seen"] + 1
    if (report["seen"] >= n) == last:
        return (f"the step made {report['seen']} allocations this time, more than the run without a fault" if last
                else f"the fault was never reached: the step made {report['seen']} allocations this time")
    first = report["first"]
    if first != plain["first"] and not ("raised" in first and memory_error(first, step)):
        return f"the failing run gave {first}"
    for i, again in enumerate(report["again"], 1):
        if again != plain["first"]:
            return f"run {i} after the failing one gave {again}"
    # Every run after the failing one fills what it left empty: the three
    # runs then hold what the three of the run with no fault hold.
    kept = {k: report["grew"][k] - plain["grew"][k] for k in plain["grew"]}
    if any(kept.values()):
        return ("a leak: the three runs leave " + ", ".join(f"{d:+d} {k}" for k, d in kept.items())
                + " against the run without a fault")
    return None


@pytest.mark.parametrize("step", STEPS)
def test_a_failed_allocation_leaves_the_next_call_right(sweeps, step):
    plain, reports = sweeps[step]
    assert isinstance(plain, dict) and "answer" in plain["first"], plain
    assert plain["again"] == [plain["first"]] * 2, plain
    if step == "import":
        assert plain["seen"] > 0, "the shim counted no allocation: its operator new is not the one quelt calls"
    faults = {n: why for n, report in enumerate(reports, 1) if (why := judge(step, plain, n, report))}
    print(f"{step}: {plain['seen']} fault points swept")
    assert not faults, (f"{step}: {len(faults)} of its {plain['seen']} fault points are wrong: "
                        + "; ".join(f"{n} {why.partition(':')[0]}" for n, why in faults.items())
                        + f"\nthe first, {min(faults)}: {faults[min(faults)]}")


def test_the_sweep_sees_a_maker_that_leaks(shim, leaking_maker):
    # Every answer is right, so only the figures can tell: the points that fail
    # the allocation after the maker's bare reference leave it held.
    (step,) = PLANTED
    plain = run_points(shim, step, [0], leaking_maker)[0]
    assert isinstance(plain, dict) and "answer" in plain["first"], plain
    reports = run_points(shim, step, list(range(1, plain["seen"] + 2)), leaking_maker)
    faults = {n: why for n, report in enumerate(reports, 1) if (why := judge(step, plain, n, report))}
    print(f"{step}: {len(faults)} of {plain['seen']} fault points leak: {faults}")
    assert faults and all(why.startswith("a leak: ") for why in faults.values()), faults

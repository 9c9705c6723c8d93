"""Time per evaluation spent outside the objective: libpyqarno.minimize
against scipy's Nelder-Mead, with a cache file full of points that are no
candidates, and along long runs; and the cost of a few evaluations at very
large n.

Run with the module importable, installed (pip install .) or from a build:
    PYTHONPATH=build/release/src/Python python3 bench/python/minimize_overhead.py
or compare builds (each run of the module in a child process with that
folder first on its path, the builds taking turns):
    python3 bench/python/minimize_overhead.py --module-dir before=OLD/build/release/src/Python \\
        --module-dir after=build/release/src/Python

Every timed run is a child process of its own. The methods (scipy's
Nelder-Mead, libpyqarno with its default options and with NM_SEARCH no, for
each module folder) and the cases of every part take turns in one rotated
loop: repetition r runs each case with each method before repetition r + 1
starts, so that a change of the machine's load falls on all of them alike.
A figure is the median over the repetitions. Parts (--parts):
- table: a shifted sphere (x - c).(x - c) in [-5, 5]^n, n = 2, 10, 100,
  1000 (--sizes), 2000 evaluations; scipy with the same bounds, maxfev 2000
  and both tolerances 0. The overhead is the wall time of the whole call
  less the time spent inside the objective, divided by the number of calls.
- prefilled: the same sphere at n = 10 and 100 with a CACHE_FILE that holds
  M points outside the bounds (M = 3x10^5 and 5x10^4), against an empty
  cache file. Its figure is the overhead between calls (from the return of
  one call to the entry of the next, averaged): reading the file before the
  first call is shown apart ("read"), so that the figure is that of the run
  itself. Goal: within 1.3x of the empty cache.
- long: the sphere at n = 100 over 20,000 evaluations and at n = 1000 over
  12,000 (--long-repeats repetitions, 1 by default), and Rosenbrock at n =
  10 over 10^5: the overhead between calls averaged over the second 2000
  evaluations and over the last 2000. Goal: the last within 1.5x of the
  second.
For runs of libpyqarno with the same options, "same" says whether every
module folder and repetition passed the objective the same sequence of
points (a hash of every point).

With --large (or --large-only), the sphere at n = 4000 and 10000
(--large-sizes) with MAX_BB_EVAL 5, each in a child process with a time
limit (--timeout) and a capped address space (--memory-limit): the wall
time, the peak resident memory of the child, and the memory it held before
the call.

--quick: sizes 2 10 100, M divided by 10, long runs of the sphere at n = 100
over 6000 evaluations only, one repetition: a check that everything runs.
"""
import argparse
import hashlib
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

EVALUATIONS = 2000
BOUND = 5.0
WINDOW = 2000
LARGE_EVALUATIONS = 5


# ---------------------------------------------------------------------------
# In the child: one timed run
# ---------------------------------------------------------------------------

class StampedObjective:
    """Notes when each call starts and returns, and hashes every point."""

    def __init__(self, function, n, capacity):
        self.function = function
        self.centre = np.linspace(-1.0, 1.0, n)
        self.entries = np.zeros(capacity)
        self.exits = np.zeros(capacity)
        self.calls = 0
        self.inside = 0.0
        self.hash = hashlib.sha256()

    def __call__(self, x):
        entry = time.perf_counter()
        x = np.ascontiguousarray(x, dtype=float)
        self.hash.update(x.tobytes())
        if self.function == "rosenbrock":
            value = float(np.sum(100.0 * (x[1:] - x[:-1] ** 2) ** 2 + (1.0 - x[:-1]) ** 2))
        else:
            d = x - self.centre
            value = float(d @ d)
        i = self.calls
        self.calls += 1
        exit_ = time.perf_counter()
        if i < len(self.entries):
            self.entries[i] = entry
            self.exits[i] = exit_
        self.inside += exit_ - entry
        return value


def start_point(function, n):
    if function == "rosenbrock":
        return np.array([-1.2 if i % 2 == 0 else 1.0 for i in range(n)])
    # Inside the bounds but far from the centre (in [-1, 1]), so that neither
    # method converges before the budget.
    return np.full(n, 4.0)


def child_run(job):
    n = job["n"]
    evaluations = job["evaluations"]
    function = job.get("function", "sphere")
    objective = StampedObjective(function, n, evaluations + 8)
    x0 = start_point(function, n)
    lb, ub = np.full(n, -BOUND), np.full(n, BOUND)
    if job["method"] == "scipy":
        import scipy.optimize

        start = time.perf_counter()
        scipy.optimize.minimize(objective, x0, method="Nelder-Mead",
                                bounds=[(-BOUND, BOUND)] * n,
                                options={"maxfev": evaluations, "maxiter": 10 * evaluations,
                                         "xatol": 0.0, "fatol": 0.0})
        end = time.perf_counter()
    else:
        import libpyqarno

        options = {} if job["nm_search"] else {"NM_SEARCH": "no"}
        folder = None
        if job.get("cache") is not None:
            # A copy: the run writes its points back into its cache file.
            folder = tempfile.mkdtemp()
            options["CACHE_FILE"] = os.path.join(folder, "cache.txt")
            if job["cache"]:
                shutil.copyfile(job["cache"], options["CACHE_FILE"])
        try:
            start = time.perf_counter()
            libpyqarno.minimize(objective, x0, lb, ub, MAX_BB_EVAL=evaluations, **options)
            end = time.perf_counter()
        finally:
            if folder is not None:
                shutil.rmtree(folder, ignore_errors=True)
    calls = min(objective.calls, len(objective.entries))
    gaps = objective.entries[1:calls] - objective.exits[:calls - 1]
    windows = []
    for first, last in job.get("windows", []):
        # Evaluation i's overhead is gaps[i]; the last call has none.
        window = gaps[first:min(last, calls - 1)]
        windows.append(float(np.mean(window)) if len(window) > 0 else None)
    print(json.dumps({
        "calls": objective.calls,
        "overhead": (end - start - objective.inside) / max(objective.calls, 1),
        "between": float(np.mean(gaps)) if len(gaps) > 0 else None,
        "before": (objective.entries[0] if calls > 0 else end) - start,
        "windows": windows,
        "hash": objective.hash.hexdigest(),
    }))


# ---------------------------------------------------------------------------
# In the parent: the rotated loop
# ---------------------------------------------------------------------------

def run_child(job, module_dir, timeout):
    env = dict(os.environ)
    if module_dir:
        env["PYTHONPATH"] = os.pathsep.join(
            [os.path.abspath(module_dir)] + ([env["PYTHONPATH"]] if env.get("PYTHONPATH") else []))
    try:
        done = subprocess.run([sys.executable, os.path.abspath(__file__), "--child",
                               json.dumps(job)], env=env, capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": "did not finish"}
    lines = done.stdout.strip().splitlines()
    if done.returncode != 0 or not lines:
        last = done.stderr.strip().splitlines()
        return {"error": last[-1] if last else f"exit status {done.returncode}"}
    return json.loads(lines[-1])


def write_prefilled_cache(path, n, m):
    """A cache file of m evaluated points, each coordinate in [6, 10]:
    outside the bounds, so that none is a candidate of the run."""
    rng = np.random.default_rng(n * 1000003 + m)
    centre = np.linspace(-1.0, 1.0, n)
    with open(path, "w") as out:
        out.write("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n")
        for start in range(0, m, 10000):
            block = rng.uniform(6.0, 10.0, size=(min(10000, m - start), n))
            values = ((block - centre) ** 2).sum(axis=1)
            out.write("".join("( " + " ".join(repr(float(v)) for v in row) + " ) EVAL_OK ( "
                              + repr(float(f)) + " )\n" for row, f in zip(block, values)))


class Case:
    def __init__(self, part, label, job, scipy=True, repeats=None):
        self.part = part
        self.label = label
        self.job = job
        self.scipy = scipy
        self.repeats = repeats
        # (method label) -> list of results
        self.results = {}


def methods(case, module_dirs):
    """(label, module folder, job) of every method of a case."""
    out = []
    if case.scipy:
        out.append(("scipy NM", None, dict(case.job, method="scipy")))
    for name, folder in module_dirs:
        for nm_search in (True, False):
            label = f"{name + ' ' if name else ''}{'default' if nm_search else 'NM_SEARCH no'}"
            out.append((label, folder, dict(case.job, method="qarno", nm_search=nm_search)))
    return out


def us(value):
    return "-" if value is None else f"{value * 1e6:.1f}"


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def first_error(results):
    for r in results:
        if "error" in r:
            return r["error"]
    return None


def same_points(results_by_label, module_dirs):
    """Per option: whether every folder and repetition hashed alike."""
    verdicts = {}
    for option in ("default", "NM_SEARCH no"):
        hashes = set()
        for name, _ in module_dirs:
            label = f"{name + ' ' if name else ''}{option}"
            hashes.update(r.get("hash") for r in results_by_label.get(label, []))
        verdicts[option] = "-" if not hashes else ("yes" if len(hashes) == 1 else "NO")
    return verdicts


def print_same_points(case, module_dirs, indent):
    verdicts = same_points(case.results, module_dirs)
    print(f"{'':>{indent}} same points: default {verdicts['default']}, "
          f"NM_SEARCH no {verdicts['NM_SEARCH no']}", flush=True)


def print_table(cases, module_dirs, repeats):
    print(f"table: time per evaluation outside the objective (us), sphere in "
          f"[-{BOUND:g}, {BOUND:g}]^n, {EVALUATIONS} evaluations, median of {repeats}")
    print(f"{'n':>5} {'method':<24} {'overhead':>9} {'calls':>6} {'/ scipy':>8}")
    for case in cases:
        scipy = median(r.get("overhead") for r in case.results.get("scipy NM", []))
        for label, _, _ in methods(case, module_dirs):
            results = case.results.get(label, [])
            error = first_error(results)
            q = median(r.get("overhead") for r in results)
            calls = min((r["calls"] for r in results if "calls" in r), default=0)
            ratio = "-" if q is None or scipy is None or label == "scipy NM" else f"{q / scipy:.2f}"
            print(f"{case.job['n']:>5} {label:<24} {us(q):>9} {calls:>6} {ratio:>8}"
                  + (f"  {error}" if error else ""))
        print_same_points(case, module_dirs, 5)


def print_prefilled(cases, module_dirs, repeats):
    print(f"prefilled: overhead between calls (us), sphere in [-{BOUND:g}, {BOUND:g}]^n, "
          f"{EVALUATIONS} evaluations, CACHE_FILE with M points outside the bounds, "
          f"median of {repeats}; read: time before the first call (ms)")
    print(f"{'n':>5} {'M':>7} {'method':<24} {'overhead':>9} {'read':>8} {'/ empty':>8}")
    by_n = {}
    for case in cases:
        by_n.setdefault(case.job["n"], []).append(case)
    for n, group in by_n.items():
        empty = next((c for c in group if c.job["m"] == 0), None)
        for case in group:
            for label, _, _ in methods(case, module_dirs):
                results = case.results.get(label, [])
                error = first_error(results)
                q = median(r.get("between") for r in results)
                read = median(r.get("before") for r in results)
                base = None
                if empty is not None:
                    base = median(r.get("between") for r in empty.results.get(label, []))
                ratio = "-" if q is None or not base else f"{q / base:.2f}"
                read_text = "-" if read is None else f"{read * 1e3:.0f}"
                print(f"{n:>5} {case.job['m']:>7} {label:<24} {us(q):>9} {read_text:>8} "
                      f"{ratio:>8}" + (f"  {error}" if error else ""))
            print_same_points(case, module_dirs, 13)


def print_long(cases, module_dirs):
    print("long: overhead between calls (us) over the second 2000 evaluations and the last "
          "2000, median of the repetitions")
    print(f"{'run':<30} {'method':<24} {'second':>9} {'last':>9} {'ratio':>6} {'calls':>7}")
    for case in cases:
        for label, _, _ in methods(case, module_dirs):
            results = case.results.get(label, [])
            error = first_error(results)
            second = median(r["windows"][0] for r in results if "windows" in r)
            last = median(r["windows"][1] for r in results if "windows" in r)
            calls = min((r["calls"] for r in results if "calls" in r), default=0)
            ratio = "-" if second is None or last is None else f"{last / second:.2f}"
            print(f"{case.label:<30} {label:<24} {us(second):>9} {us(last):>9} {ratio:>6} "
                  f"{calls:>7}" + (f"  {error}" if error else ""))
        print_same_points(case, module_dirs, 30)


def rotated(args, module_dirs):
    folder = tempfile.mkdtemp()
    try:
        cases = []
        if "table" in args.parts:
            for n in args.sizes:
                cases.append(Case("table", f"n = {n}",
                                  {"n": n, "evaluations": EVALUATIONS},
                                  scipy=n <= args.scipy_max_n))
        if "prefilled" in args.parts:
            divisor = 10 if args.quick else 1
            for n, m in ((10, 300000 // divisor), (100, 50000 // divisor)):
                path = os.path.join(folder, f"prefilled_{n}_{m}.txt")
                write_prefilled_cache(path, n, m)
                for size, cache in ((0, ""), (m, path)):
                    cases.append(Case("prefilled", f"n = {n}, M = {size}",
                                      {"n": n, "m": size, "evaluations": EVALUATIONS,
                                       "cache": cache}, scipy=False))
        if "long" in args.parts:
            runs = [("sphere", 100, 6000 if args.quick else 20000)]
            if not args.quick:
                runs += [("sphere", 1000, 12000), ("rosenbrock", 10, 100000)]
            for function, n, evaluations in runs:
                windows = [(WINDOW, 2 * WINDOW), (evaluations - WINDOW, evaluations)]
                cases.append(Case("long", f"{function} n = {n}, {evaluations}",
                                  {"n": n, "evaluations": evaluations, "function": function,
                                   "windows": windows},
                                  scipy=n <= args.scipy_max_n, repeats=args.long_repeats))
        repeats = max([args.repeats] + [c.repeats or 0 for c in cases])
        for r in range(repeats):
            for case in cases:
                wanted = case.repeats if case.repeats is not None else args.repeats
                if r >= wanted:
                    continue
                for label, module_dir, job in methods(case, module_dirs):
                    case.results.setdefault(label, []).append(
                        run_child(job, module_dir, args.timeout))
        parts = {"table": lambda: print_table([c for c in cases if c.part == "table"],
                                              module_dirs, args.repeats),
                 "prefilled": lambda: print_prefilled([c for c in cases if c.part == "prefilled"],
                                                      module_dirs, args.repeats),
                 "long": lambda: print_long([c for c in cases if c.part == "long"], module_dirs)}
        shown = 0
        for part in ("table", "prefilled", "long"):
            if part in args.parts:
                if shown:
                    print()
                parts[part]()
                shown += 1
        return shown
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---------------------------------------------------------------------------
# Large n: time and memory of a few evaluations
# ---------------------------------------------------------------------------

def large_child(n, memory_limit_mib):
    """In the child: one short run; prints its figures as JSON."""
    if memory_limit_mib > 0:
        limit = memory_limit_mib * 1024 * 1024
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    import libpyqarno

    objective = StampedObjective("sphere", n, LARGE_EVALUATIONS + 8)
    lb, ub = np.full(n, -BOUND), np.full(n, BOUND)
    x0 = start_point("sphere", n)
    before_kib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.perf_counter()
    libpyqarno.minimize(objective, x0, lb, ub, MAX_BB_EVAL=LARGE_EVALUATIONS)
    wall = time.perf_counter() - start
    print(json.dumps({"wall": wall, "calls": objective.calls, "before_kib": before_kib}))


def run_large(n, timeout, memory_limit_mib):
    """(figures, or the reason the child gave none; its peak RSS in KiB, or
    None when it was stopped at the time limit) of a child running size n."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        # Files, not pipes: the child never blocks on a full pipe while the
        # parent polls for its end.
        child = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--large-child",
                                  str(n), "--memory-limit", str(memory_limit_mib)],
                                 stdout=out, stderr=err)
        deadline = time.monotonic() + timeout
        while True:
            # wait4 rather than Popen.wait: it gives the child's own rusage.
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid == child.pid:
                break
            if time.monotonic() > deadline:
                child.kill()
                os.wait4(child.pid, 0)
                child.returncode = -9
                return "did not finish", None
            time.sleep(0.05)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        output = out.read().decode("ascii", errors="replace").strip()
        errors = err.read().decode("ascii", errors="replace").strip()
    if child.returncode != 0 or not output:
        last = errors.splitlines()[-1] if errors else f"exit status {child.returncode}"
        return f"failed: {last}", usage.ru_maxrss
    return json.loads(output.splitlines()[-1]), usage.ru_maxrss


def print_large(sizes, timeout, memory_limit_mib):
    limit = f", memory limit {memory_limit_mib} MiB" if memory_limit_mib > 0 else ""
    print(f"large n: sphere in [-{BOUND:g}, {BOUND:g}]^n, MAX_BB_EVAL {LARGE_EVALUATIONS}, "
          f"one child process each, time limit {timeout:g} s{limit}")
    print(f"{'n':>6} {'wall (s)':>10} {'calls':>6} {'peak RSS (MiB)':>15} "
          f"{'RSS before call (MiB)':>22}")
    for n in sizes:
        figures, peak_kib = run_large(n, timeout, memory_limit_mib)
        if isinstance(figures, str):
            peak = "-" if peak_kib is None else f"{peak_kib / 1024:.1f}"
            print(f"{n:>6} {'-':>10} {'-':>6} {peak:>15} {'-':>22}  {figures}", flush=True)
            continue
        print(f"{n:>6} {figures['wall']:>10.3f} {figures['calls']:>6} {peak_kib / 1024:>15.1f} "
              f"{figures['before_kib'] / 1024:>22.1f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--module-dir", action="append", default=[], metavar="[NAME=]DIR",
                        help="a folder holding libpyqarno, first on the children's path; "
                             "repeat to compare builds (default: the module as imported)")
    parser.add_argument("--parts", nargs="+", choices=["table", "prefilled", "long"],
                        default=["table", "prefilled", "long"],
                        help="parts of the rotated loop (default: all three)")
    parser.add_argument("--repeats", type=int, default=3,
                        help="repetitions of the table and the prefilled caches (default 3)")
    parser.add_argument("--long-repeats", type=int, default=1,
                        help="repetitions of the long runs (default 1)")
    parser.add_argument("--sizes", type=int, nargs="+", default=None,
                        help="dimensions of the table (default 2 10 100 1000)")
    parser.add_argument("--scipy-max-n", type=int, default=None,
                        help="leave scipy out above this dimension (default: never)")
    parser.add_argument("--quick", action="store_true",
                        help="smaller caches and runs, one repetition")
    parser.add_argument("--large", action="store_true", help="also run the large-n part")
    parser.add_argument("--large-only", action="store_true",
                        help="run the large-n part alone")
    parser.add_argument("--large-sizes", type=int, nargs="+", default=[4000, 10000],
                        help="dimensions of the large-n part (default 4000 10000)")
    parser.add_argument("--timeout", type=float, default=180.0,
                        help="time limit of each child, in seconds (default 180)")
    parser.add_argument("--memory-limit", type=int, default=8192,
                        help="address-space limit of each large-n child, in MiB; 0: none "
                             "(default 8192)")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    parser.add_argument("--large-child", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.child is not None:
        child_run(json.loads(args.child))
        return
    if args.large_child is not None:
        large_child(args.large_child, args.memory_limit)
        return
    if args.sizes is None:
        args.sizes = [2, 10, 100] if args.quick else [2, 10, 100, 1000]
    if args.quick:
        args.repeats = 1
        args.long_repeats = 1
    if args.scipy_max_n is None:
        args.scipy_max_n = sys.maxsize
    module_dirs = []
    for item in args.module_dir:
        name, _, folder = item.rpartition("=")
        module_dirs.append((name or os.path.basename(os.path.normpath(folder)), folder))
    if not module_dirs:
        module_dirs = [("", None)]
    shown = 0
    if not args.large_only:
        shown = rotated(args, module_dirs)
    if args.large or args.large_only:
        if shown:
            print()
        print_large(args.large_sizes, args.timeout, args.memory_limit)


if __name__ == "__main__":
    main()

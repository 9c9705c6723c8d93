"""Runs that cannot fit in memory: refused before the memory is taken, with a
MemoryError that names the size, and a MemoryError with a message when the
memory runs out during a run, whose history and statistics files keep every
evaluation completed.

Each case runs in a child process under an address-space limit a little
above what the process holds already, or under the `ulimit -v` of the shell
that starts it: a build that tried the run anyway fails there at once
instead of taking the machine's memory."""

import math
import os
import re
import resource
import subprocess
import sys
import textwrap
import time

import pytest

from qarno_support import qarno_program

# The child: a limit of HEADROOM bytes above what it holds, then the call.
CHILD = textwrap.dedent("""\
    import resource, sys
    import numpy as np
    from libpyqarno import minimize

    def held():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[0]) * resource.getpagesize()

    limit = held() + {headroom}
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    calls = []
    def objective(x):
        calls.append(1)
        return float(x @ x)
    n = {n}
    try:
        minimize(objective, np.ones(n), None, None, MAX_BB_EVAL=5, **{options})
        print("no error")
    except MemoryError as error:
        print(type(error).__name__, "|", str(error), "|", len(calls))
    """)

MIB = 1024 * 1024


def _run_child(tmp_path, n, headroom, options):
    script = tmp_path / "child.py"
    script.write_text(CHILD.format(n=n, headroom=headroom, options=options))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip()


FIRST_POLLS = [
    # (case, n, options, the message after "QARNO::Exception thrown (file, line) ")
    ("ORTHO 2N in 100000 variables", 100000, {},
     "DIMENSION 100000 is too large: the first poll (ORTHO 2N, 200000 points of 100000 "
     "coordinates) needs 298.8 GiB of memory, more than the "),
    ("N+1 UNI in 100000 variables", 100000, {"DIRECTION_TYPE": "N+1 UNI"},
     "DIMENSION 100000 is too large: the first poll (N+1 UNI, 100001 points of 100000 "
     "coordinates) needs 149.5 GiB of memory, more than the "),
]


@pytest.mark.parametrize("case, n, options, message", FIRST_POLLS,
                         ids=[c[0] for c in FIRST_POLLS])
def test_a_first_poll_that_cannot_fit_is_refused_before_any_evaluation(tmp_path, case, n,
                                                                       options, message):
    output = _run_child(tmp_path, n, 1024 * MIB, options)
    kind, text, calls = output.split(" | ")
    assert kind == "MemoryError"
    assert text.startswith("QARNO::Exception thrown (")
    assert text.split(") ", 1)[1].startswith(message), text
    assert calls == "0"


def test_memory_running_out_during_a_run_is_a_memory_error_with_a_message(tmp_path):
    # Nelder-Mead alone has no first poll to refuse: its simplex in 30000
    # variables (7 GB) runs out of what is left during the run.
    output = _run_child(tmp_path, 30000, 256 * MIB, {"NM_OPTIMIZATION": "yes"})
    kind, text, _ = output.split(" | ")
    assert (kind, text) == ("MemoryError",
                            "QARNO ran out of memory during the run (std::bad_alloc)")


# A child whose run in 1000 variables uses up what is left under its limit
# (the cache and the polls grow), writing every file a run can write; it
# prints what it was raised, its text and the number of calls of the
# objective, then a line for each warning of the call.
FILES_CHILD = textwrap.dedent("""\
    import resource, sys, warnings
    import numpy as np
    from libpyqarno import minimize

    with open("/proc/self/statm") as statm:
        held = int(statm.read().split()[0]) * resource.getpagesize()
    limit = held + {headroom}
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    folder = sys.argv[1]
    calls = []
    def objective(x):
        calls.append(1)
        return float(x @ x)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            minimize(objective, np.ones(1000), None, None, MAX_BB_EVAL=1000000,
                     HISTORY_FILE=folder + "/h.txt", STATS_FILE=folder + "/s.txt BBE OBJ",
                     CACHE_FILE=folder + "/c.txt", HOT_RESTART_FILE=folder + "/hot.txt",
                     HOT_RESTART_WRITE_FILES="yes", ADD_SEED_TO_FILE_NAMES="no", **{options})
            print("no error | |", len(calls))
        except MemoryError as error:
            print(type(error).__name__, "|", error, "|", len(calls))
    for warning in caught:
        print("warning |", warning.message)
    """)


def _run_out_of_memory(tmp_path, headroom_mib, options=None):
    """What the run of FILES_CHILD raised, its text, the calls of the
    objective, the warnings of the call, and its standard error."""
    script = tmp_path / "child.py"
    script.write_text(FILES_CHILD.format(headroom=headroom_mib * MIB, options=options or {}))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script), str(tmp_path)], capture_output=True,
                            text=True, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    lines = [line.split(" | ") for line in result.stdout.splitlines() if " | " in line]
    kind, text, calls = next(line for line in lines if line[0] != "warning")
    warned = [line[1] for line in lines if line[0] == "warning"]
    return kind, text, int(calls), warned, result.stderr


def _lost(stderr, what, name):
    """The blackbox evaluations that a warning says the file misses."""
    lost = set()
    for line in stderr.splitlines():
        prefix = "Warning: the " + what + " " + name + " has no line for the blackbox evaluation"
        if line.startswith(prefix):
            numbers = line[len(prefix):].lstrip("s ").split(" of the run")[0].split(" to ")
            lost.update(range(int(numbers[0]), int(numbers[-1]) + 1))
    return lost


@pytest.mark.parametrize("headroom_mib", [50, 70])
def test_memory_running_out_leaves_every_evaluation_in_the_history_and_statistics(
        tmp_path, headroom_mib):
    # However the memory runs out, during a call or between the end of an
    # evaluation and its records, the history and statistics files hold a
    # line for each call completed, or a warning names those they miss.
    kind, _, calls, _, stderr = _run_out_of_memory(tmp_path, headroom_mib)
    assert kind == "MemoryError", stderr
    assert calls > 1
    for what, name in [("history file", "h.txt"), ("statistics file", "s.txt")]:
        path = tmp_path / name
        kept = len(path.read_text().splitlines())
        lost = _lost(stderr, what, str(path))
        assert kept + len(lost) == calls, (what, stderr)
        assert all(kept < number <= calls for number in lost), (what, stderr)
    hot = tmp_path / "hot.txt"
    if hot.exists():
        assert "NB_BB_EVAL " + str(calls) + "\n" in hot.read_text()


RAN_OUT = "QARNO ran out of memory during the run (std::bad_alloc)"


@pytest.mark.parametrize("headroom_mib", [50, 56, 70])
def test_memory_running_out_leaves_the_cache_and_hot_restart_files_or_says_it(tmp_path,
                                                                             headroom_mib):
    # On the way out the run gives back the points it will never evaluate
    # before it writes its files. The cache file holds every evaluation of
    # the history, and the hot-restart file counts them; a file that still
    # cannot be written is named on standard error and by a RuntimeWarning
    # of the call.
    kind, text, calls, warned, stderr = _run_out_of_memory(tmp_path, headroom_mib)
    assert (kind, text) == ("MemoryError", RAN_OUT), stderr
    history = (tmp_path / "h.txt").read_text().splitlines()
    assert len(history) > 1
    for name, whole in [("c.txt", lambda text: text.count(" EVAL_OK ") == len(history)),
                        ("hot.txt", lambda text: "NB_BB_EVAL " + str(calls) + "\n" in text)]:
        path = tmp_path / name
        if not path.exists() or not whole(path.read_text()):
            assert ": Cannot write to file " + str(path) in stderr, (name, stderr)
            assert "QARNO could not write the file " + str(path) in warned, (name, warned)


SETTINGS_DURING_A_RUN = [
    # (case, options): sizes checked, and fitting, before the first call,
    # which the memory that the run takes leaves no room for later.
    ("speculative search", {"SPECULATIVE_SEARCH_MAX": "1000"}),
    ("Latin-hypercube search", {"LH_SEARCH": "500 500"}),
    ("SSD-MADS sub-problems", {"SSD_MADS_OPTIMIZATION": "yes", "SSD_MADS_NB_SUBPROBLEM": "30"}),
]


@pytest.mark.parametrize("case, options", SETTINGS_DURING_A_RUN,
                         ids=[c[0] for c in SETTINGS_DURING_A_RUN])
def test_memory_the_run_filled_is_no_setting_too_large(tmp_path, case, options):
    # The memory a setting needs is refused before any evaluation only:
    # once the run holds what is left, memory that runs out is memory that
    # ran out, whatever step asked for it, and the files are written.
    kind, text, calls, _, stderr = _run_out_of_memory(tmp_path, 60, options)
    assert kind == "MemoryError", stderr
    assert "is too large" not in text, text
    # The library's allocation, or NumPy's for the argument of a call.
    assert text == RAN_OUT or text.startswith("Unable to allocate "), text
    assert calls > 2
    assert len((tmp_path / "h.txt").read_text().splitlines()) + len(
        _lost(stderr, "history file", str(tmp_path / "h.txt"))) == calls, stderr


# A child started under a limit of its whole address space, as a shell's
# `ulimit -v` would start it: the interpreter, NumPy and the module count.
LIMITED_CHILD = textwrap.dedent("""\
    import numpy as np
    from libpyqarno import minimize

    calls = []
    def objective(x):
        calls.append(1)
        return float(x @ x)
    try:
        minimize(objective, np.ones({n}), None, None, MAX_BB_EVAL=5)
        print("no error")
    except MemoryError as error:
        print(type(error).__name__, "|", str(error), "|", len(calls))
    """)


def test_what_the_process_holds_counts_against_its_limit(tmp_path):
    # The first poll in 10000 variables (3.0 GiB) is below the 3.1 GiB limit
    # but not below what the interpreter and NumPy leave of it: refused
    # before the first evaluation, not out of memory after a few.
    if _cgroup_room() < 4 * 1024 ** 3:
        pytest.skip("the memory cgroup of this process would be named before its ulimit")
    script = tmp_path / "child.py"
    script.write_text(LIMITED_CHILD.format(n=10000))
    limit = 3250585 * 1024

    def limit_memory():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300, preexec_fn=limit_memory)
    assert result.returncode == 0, result.stderr
    kind, text, calls = result.stdout.strip().split(" | ")
    assert kind == "MemoryError"
    assert ("DIMENSION 10000 is too large: the first poll (ORTHO 2N, 20000 points of 10000 "
            "coordinates) needs 3.0 GiB of memory, more than the ") in text, text
    assert text.endswith(" left of the 3.1 GiB that this process may use (ulimit)"), text
    assert calls == "0"


# A fresh interpreter whose heap is used up to the last bytes before its
# first call: the call's first allocation fails.
EXHAUSTED_CHILD = textwrap.dedent("""\
    import ctypes, os, resource
    import numpy as np
    from libpyqarno import minimize

    x0 = np.ones(2)
    def objective(x):
        return 0.0
    options = {"MAX_BB_EVAL": 5}
    with open("/proc/self/statm") as statm:
        held = int(statm.read().split()[0]) * resource.getpagesize()
    limit = held + 64 * 1024 * 1024
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    libc = ctypes.CDLL(None)
    libc.malloc.restype = ctypes.c_void_p
    libc.malloc.argtypes = [ctypes.c_size_t]
    for size in (1 << 20, 1 << 12, 1 << 6, 16):
        while libc.malloc(size):
            pass
    try:
        minimize(objective, x0, None, None, **options)
        os.write(1, b"no error\\n")
    except MemoryError:
        os.write(1, b"MemoryError\\n")
    os._exit(0)
    """)


def test_memory_used_up_in_a_fresh_process_is_a_memory_error(tmp_path):
    # Nothing was thrown in this process before the call's std::bad_alloc;
    # the process goes on with a MemoryError, without an abort.
    script = tmp_path / "child.py"
    script.write_text(EXHAUSTED_CHILD)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300)
    assert (result.returncode, result.stdout) == (0, "MemoryError\n"), result.stderr



def refusal_in_limited_child(tmp_path, limit_option, child_text):
    """Runs child_text in a fresh interpreter under `ulimit limit_option` (that child only);
    the message of the MemoryError that refused its run before any call of the objective."""
    script = tmp_path / "child.py"
    script.write_text(child_text)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run(["/bin/sh", "-c", f'ulimit {limit_option} && exec "$0" "$1"',
                             sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    kind, text, calls = result.stdout.strip().split(" | ")
    assert kind == "MemoryError"
    assert text.startswith("QARNO::Exception thrown ("), text
    assert calls == "0"
    return text.split(") ", 1)[1]


def test_a_first_poll_beyond_the_process_limit_is_refused_naming_that_limit(tmp_path):
    # 2,929.7 MiB of address space (`ulimit -v 3000000`): a first poll of
    # 12.0 GiB fits in the machine, not in the process.
    limit = 3000000 * 1024
    if os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") <= limit:
        pytest.skip("the machine holds less than the limit of the process")
    if _cgroup_room() < 4 * 1024 ** 3:
        pytest.skip("the memory cgroup of this process would be named before its ulimit")
    message = refusal_in_limited_child(tmp_path, "-v 3000000", LIMITED_CHILD.format(n=20000))
    assert message.startswith(
        "DIMENSION 20000 is too large: the first poll (ORTHO 2N, 40000 points of 20000 "
        "coordinates) needs 12.0 GiB of memory, more than the "), message
    assert message.endswith(" left of the 2.9 GiB that this process may use (ulimit)"), message


# A child that holds a block of 1 GiB that it never writes: no resident
# memory, but data.
HOLDING_CHILD = LIMITED_CHILD.replace(
    "from libpyqarno import minimize\n",
    "from libpyqarno import minimize\n\nheld = np.empty(1024 ** 3 // 8)\n")


def test_under_a_data_limit_the_data_the_process_holds_counts(tmp_path):
    # `ulimit -d 3000000` (2.9 GiB of data): the first poll in 8192
    # variables (2.0 GiB) fits in it beside the interpreter and NumPy, not
    # beside the block of 1 GiB that the process holds without using it.
    limit = 3000000 * 1024
    if os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") <= limit:
        pytest.skip("the machine holds less than the limit of the process")
    if _cgroup_room() < 4 * 1024 ** 3:
        pytest.skip("the memory cgroup of this process would be named before its ulimit")
    message = refusal_in_limited_child(tmp_path, "-d 3000000", HOLDING_CHILD.format(n=8192))
    assert message.startswith(
        "DIMENSION 8192 is too large: the first poll (ORTHO 2N, 16384 points of 8192 "
        "coordinates) needs 2.0 GiB of memory, more than the "), message
    assert message.endswith(" left of the 2.9 GiB that this process may use (ulimit)"), message


def _memory_cgroup():
    """The memory cgroup of this process: (its path as /proc/self/cgroup
    names it, its folder, the file of its limit), or None where no memory
    controller is mounted: version 1 when a hierarchy holds the memory
    controller, else version 2."""
    try:
        with open("/proc/self/cgroup") as lines:
            entries = [line.rstrip("\n").split(":", 2) for line in lines]
        with open("/proc/self/mountinfo") as lines:
            mounts = [line.split() for line in lines]
    except OSError:
        return None
    version1 = [path for _, controllers, path in entries if "memory" in controllers.split(",")]
    version2 = [path for id_, controllers, path in entries if id_ == "0" and not controllers]
    if version1:
        path, wanted, limit_file = version1[0], "cgroup", "memory.limit_in_bytes"
    elif version2:
        path, wanted, limit_file = version2[0], "cgroup2", "memory.max"
    else:
        return None
    for fields in mounts:
        dash = fields.index("-")
        top, folder, kind, options = fields[3], fields[4], fields[dash + 1], fields[dash + 3]
        if kind != wanted or (wanted == "cgroup" and "memory" not in options.split(",")):
            continue
        if top == "/" or path == top or path.startswith(top + "/"):
            return path, folder + (path[len(top):] if top != "/" else path), limit_file
    return None


def _cgroup_room():
    """The least room, in bytes, that the memory cgroup of this process or
    one above it leaves beyond what it holds (its file cache counted as
    held); infinity when none sets a limit."""
    found = _memory_cgroup()
    room = math.inf
    if found is None:
        return room
    _, top, limit_file = found
    usage_file = "memory.current" if limit_file == "memory.max" else "memory.usage_in_bytes"
    while top != os.path.dirname(top) and os.path.exists(os.path.join(top, limit_file)):
        with open(os.path.join(top, limit_file)) as text:
            limit = text.read().strip()
        if limit.isdigit():
            with open(os.path.join(top, usage_file)) as text:
                room = min(room, int(limit) - int(text.read()))
        top = os.path.dirname(top)
    return room


class MemoryCgroup:
    """A memory cgroup of its own, for a child process: its path as
    /proc/self/cgroup names it, its folder and the file of its limit."""

    def __init__(self, path, folder, limit_file):
        self.path, self.folder, self.limit_file = path, folder, limit_file

    def set_limit(self, limit):
        with open(os.path.join(self.folder, self.limit_file), "w") as text:
            text.write(str(int(limit)))

    def run(self, args, **options):
        """Runs `args` in a child process moved into the cgroup before it
        starts (the test process stays where it is)."""
        def join_cgroup():
            with open(os.path.join(self.folder, "cgroup.procs"), "w") as procs:
                procs.write(str(os.getpid()))

        return subprocess.run(args, capture_output=True, text=True, timeout=300,
                              preexec_fn=join_cgroup, **options)


@pytest.fixture
def memory_cgroup():
    """A MemoryCgroup with a limit of 1 GiB; removed afterwards. Skipped
    where the machine has no memory controller, or this process may not
    make a cgroup."""
    found = _memory_cgroup()
    if found is None:
        pytest.skip("no memory controller is mounted")
    path, folder, limit_file = found
    if limit_file == "memory.max" and path != "/":
        # Version 2 puts processes in the leaves only (and the top): beside
        # this process's cgroup, in one that hands the memory controller down.
        path, folder = os.path.dirname(path), os.path.dirname(folder)
    # A limit above this cgroup tighter than 1 GiB would be named instead.
    if _cgroup_room() < 2 * 1024 ** 3:
        pytest.skip("a cgroup above this process leaves it less than 2 GiB")
    name = "qarno-test-%d" % os.getpid()
    made = os.path.join(folder, name)
    try:
        os.mkdir(made)
    except OSError as error:
        pytest.skip("no cgroup can be made here: %s" % error)
    try:
        if not os.path.exists(os.path.join(made, limit_file)):
            pytest.skip("the cgroups made here have no memory controller")
        cgroup = MemoryCgroup(path.rstrip("/") + "/" + name, made, limit_file)
        cgroup.set_limit(1024 ** 3)
        yield cgroup
    finally:
        # Empty once its child has been waited for; a moment may pass
        # before the kernel lets it go.
        deadline = time.monotonic() + 60
        while True:
            try:
                os.rmdir(made)
                break
            except FileNotFoundError:
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)


@pytest.fixture
def memory_cgroup_of_1_gib(memory_cgroup):
    """(its path as /proc/self/cgroup names it, its folder, the file of its
    limit) of a memory cgroup of 1 GiB."""
    return memory_cgroup.path, memory_cgroup.folder, memory_cgroup.limit_file


def test_a_first_poll_beyond_the_limit_of_the_memory_cgroup_is_refused(tmp_path,
                                                                       memory_cgroup_of_1_gib):
    # In a cgroup limited to 1 GiB (a container, a batch job, a systemd
    # unit with MemoryMax), the first poll in 10000 variables (3.0 GiB) is
    # refused as under `ulimit -v`, naming the limit, not killed by the
    # kernel. Only the child is moved into the cgroup, before it starts.
    path, folder, limit_file = memory_cgroup_of_1_gib
    script = tmp_path / "child.py"
    script.write_text(LIMITED_CHILD.format(n=10000))

    def join_cgroup():
        with open(os.path.join(folder, "cgroup.procs"), "w") as procs:
            procs.write(str(os.getpid()))

    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300, preexec_fn=join_cgroup)
    assert result.returncode == 0, (result.returncode, result.stderr)
    kind, text, calls = result.stdout.strip().split(" | ")
    assert kind == "MemoryError"
    assert ("DIMENSION 10000 is too large: the first poll (ORTHO 2N, 20000 points of 10000 "
            "coordinates) needs 3.0 GiB of memory, more than the ") in text, text
    assert text.endswith(" left of the 1.0 GiB that this process may use (%s of the cgroup %s)"
                         % (limit_file, path)), text
    assert calls == "0"


# A child that runs minimize on n variables from 0, for 3 evaluations.
EDGE_CHILD = textwrap.dedent("""\
    import sys
    import numpy as np
    from libpyqarno import minimize

    calls = []
    def objective(x):
        calls.append(1)
        return float(x.sum())
    try:
        minimize(objective, np.zeros(int(sys.argv[1])), None, None, MAX_BB_EVAL=3)
        print("no error |  |", len(calls))
    except MemoryError as error:
        print(type(error).__name__, "|", str(error), "|", len(calls))
    """)


def _edge_runner(front_end, tmp_path, cgroup):
    """A function of n that runs the front end in the cgroup on n variables
    from 0, for 3 evaluations: (how the child ended, the message of a
    refusal, the cache file or "" when none is asked for)."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    if front_end == "minimize":
        script = tmp_path / "child.py"
        script.write_text(EDGE_CHILD)

        def run(n):
            result = cgroup.run([sys.executable, str(script), str(n)], env=env)
            kind, text, _ = (result.stdout.strip().split(" | ") + ["", "", ""])[:3]
            ended = result.returncode if result.returncode else kind
            return ended, text, ""
        return run

    program = qarno_program()
    if program is None:
        pytest.skip("no qarno program")
    # A blackbox of a few lines of the shell: its own memory is no concern.
    blackbox = tmp_path / "bb.sh"
    blackbox.write_text("#!/bin/sh\necho 1\n")
    blackbox.chmod(0o755)

    def run(n):
        cache = tmp_path / ("cache%d.txt" % n)
        parameters = tmp_path / ("param%d.txt" % n)
        parameters.write_text(
            "DIMENSION %d\nBB_EXE \"%s\"\nBB_OUTPUT_TYPE OBJ\nX0 ( %s )\nMAX_BB_EVAL 3\n"
            "CACHE_FILE %s\n" % (n, blackbox, " ".join(["0"] * n), cache))
        result = cgroup.run([program, str(parameters)], cwd=str(tmp_path), env=env)
        refused = result.stderr.split("Error: ", 1)[1].strip() if "Error: " in result.stderr \
            else ""
        return result.returncode, refused, cache
    return run


def _bytes_in(text):
    """The bytes of a size of a message: "297.6 MiB", "1.0 GiB"."""
    number, unit = text.split()
    return float(number) * 1024 ** ["bytes", "KiB", "MiB", "GiB"].index(unit)


@pytest.mark.parametrize("front_end", ["minimize", "qarno"])
def test_a_first_poll_at_the_edge_of_the_memory_cgroup_is_refused_not_killed(
        tmp_path, memory_cgroup, front_end):
    # A memory cgroup that leaves the child 1 MiB more than the 293.3 MiB of
    # the points of the first poll in 3100 variables: the poll, the run's
    # own vectors and the records of its first evaluation go beyond it, and
    # the kernel would kill the child without a word. The run is refused
    # with the message; a run that fits there (2900 variables) still runs.
    run = _edge_runner(front_end, tmp_path, memory_cgroup)
    # What the child holds at its check (the interpreter and NumPy, or the
    # program): the room left by the limit of 128 MiB that refuses the run.
    memory_cgroup.set_limit(128 * MIB)
    ended, text, _ = run(3100)
    room = re.search(r"more than the (\S+ \S+) left of the (\S+ \S+) that this process may use",
                     text)
    assert room is not None, (ended, text)
    held = _bytes_in(room.group(2)) - _bytes_in(room.group(1))
    points = 2 * 3100 * 3100 * 16
    memory_cgroup.set_limit(held + points + 1 * MIB)

    ended, text, cache = run(3100)
    assert ended == ("MemoryError" if front_end == "minimize" else 1), (ended, text)
    assert text.startswith(
        "QARNO::Exception thrown ("), text
    assert ("DIMENSION 3100 is too large: the first poll (ORTHO 2N, 6200 points of 3100 "
            "coordinates) needs ") in text, text
    assert text.endswith(" that this process may use (%s of the cgroup %s)"
                         % (memory_cgroup.limit_file, memory_cgroup.path)), text

    ended, text, cache = run(2900)
    assert ended == ("no error" if front_end == "minimize" else 0), (ended, text)
    assert cache == "" or cache.is_file()

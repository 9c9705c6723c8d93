"""Runs that cannot fit in memory: refused before the memory is taken, with a
MemoryError that names the size, and a MemoryError with a message when the
memory runs out during a run.

Each case runs in a child process under an address-space limit a little
above what the process holds already, or under the `ulimit -v` of the shell
that starts it: a build that tried the run anyway fails there at once
instead of taking the machine's memory."""

import os
import subprocess
import sys
import textwrap

import pytest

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
    if n < 0:
        # A first poll (2n points of n coordinates, 16 bytes each) that
        # seems to fit in the limit, but not in what is left of it.
        n = int((0.9 * limit / 32) ** 0.5)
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
     "coordinates) needs 298.0 GiB of memory, more than the "),
    ("N+1 UNI in 100000 variables", 100000, {"DIRECTION_TYPE": "N+1 UNI"},
     "DIMENSION 100000 is too large: the first poll (N+1 UNI, 100001 points of 100000 "
     "coordinates) needs 149.0 GiB of memory, more than the "),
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
    output = _run_child(tmp_path, -1, 256 * MIB, {})
    assert output == "MemoryError | QARNO ran out of memory during the run (std::bad_alloc) | 1"


# The child under `ulimit -v`, set by the shell that starts it.
ULIMIT_CHILD = textwrap.dedent("""\
    import numpy as np
    from libpyqarno import minimize

    calls = []
    def objective(x):
        calls.append(1)
        return float(x @ x)
    try:
        minimize(objective, np.ones(20000), None, None, MAX_BB_EVAL=5)
        print("no error")
    except MemoryError as error:
        print(type(error).__name__, "|", str(error), "|", len(calls))
    """)


def test_a_first_poll_beyond_the_process_limit_is_refused_naming_that_limit(tmp_path):
    # 2,929.7 MiB of address space (`ulimit -v 3000000`): a first poll of
    # 11.9 GiB fits in the machine, not in the process.
    limit = 3000000 * 1024
    if os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") <= limit:
        pytest.skip("the machine holds less than the limit of the process")
    script = tmp_path / "child.py"
    script.write_text(ULIMIT_CHILD)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    result = subprocess.run(["/bin/sh", "-c", 'ulimit -v 3000000 && exec "$0" "$1"',
                             sys.executable, str(script)], capture_output=True, text=True,
                            env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    kind, text, calls = result.stdout.strip().split(" | ")
    assert kind == "MemoryError"
    assert text.startswith("QARNO::Exception thrown ("), text
    assert text.split(") ", 1)[1] == (
        "DIMENSION 20000 is too large: the first poll (ORTHO 2N, 40000 points of 20000 "
        "coordinates) needs 11.9 GiB of memory, more than the 2.9 GiB that this process may "
        "use (ulimit)"), text
    assert calls == "0"

"""qarno as daemons, scripts and terminals start it: with SIGCHLD ignored, with
its stop signals blocked, on a terminal whose input its blackbox reads. What
qarno inherits must not reach its blackbox's evaluations, nor keep qarno from
ending as asked."""

import fcntl
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

import pytest

from qarno_support import qarno_program
from test_process import HANG, _end_group, _fill, _group_left
from test_program_signals import _pending

# f = (x - 1)^2 + (y - 1)^2 per point of the input file.
OBJECTIVE = "awk '{ print ($1 - 1) ^ 2 + ($2 - 1) ^ 2 }' \"$1\"\n"


@pytest.fixture
def qarno():
    program = qarno_program()
    if program is None:
        pytest.skip("no qarno program")
    return program


def _problem(folder, blackbox_lines, more="", max_bb_eval=8):
    """A blackbox script of `blackbox_lines` ending with OBJECTIVE, and the
    parameter file of a run of it from ( 0 0 )."""
    blackbox = folder / "bb.sh"
    blackbox.write_text("#!/bin/sh\n" + blackbox_lines + OBJECTIVE)
    blackbox.chmod(0o755)
    parameters = folder / "param.txt"
    parameters.write_text(
        "DIMENSION 2\nBB_EXE \"%s\"\nBB_OUTPUT_TYPE OBJ\nX0 ( 0 0 )\n"
        "LOWER_BOUND * -2\nUPPER_BOUND * 2\nMAX_BB_EVAL %d\nCACHE_FILE cache.txt\n%s"
        % (blackbox, max_bb_eval, more))
    return parameters


def _cache_records(folder):
    """The lines of the cache file that record a point."""
    return [line for line in (folder / "cache.txt").read_text().splitlines()
            if line.startswith("(")]


# A parent that ignores SIGCHLD passes that on across exec.
IGNORING_LAUNCHERS = {
    "env --ignore-signal": ["env", "--ignore-signal=CHLD"],
    "python SIG_IGN then exec": [
        sys.executable, "-c",
        "import os, signal, sys\n"
        "signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
        "os.execv(sys.argv[1], sys.argv[1:])\n"],
}


@pytest.mark.parametrize("launcher", sorted(IGNORING_LAUNCHERS))
def test_a_run_started_with_sigchld_ignored_learns_every_status(tmp_path, qarno, launcher):
    if launcher.startswith("env") and subprocess.run(
            ["env", "--ignore-signal=CHLD", "true"], capture_output=True).returncode != 0:
        pytest.skip("env has no --ignore-signal")
    parameters = _problem(tmp_path, "")
    result = subprocess.run(IGNORING_LAUNCHERS[launcher] + [qarno, str(parameters)],
                            cwd=str(tmp_path), capture_output=True, text=True, timeout=120)
    assert "unknown status" not in result.stderr
    assert result.returncode == 0, result.stderr
    records = _cache_records(tmp_path)
    assert "( 0 0 ) EVAL_OK ( 2 )" in records
    assert not [line for line in records if "EVAL_ERROR" in line]
    # A next run, from an ordinary shell, finds every point evaluated.
    again = subprocess.run([qarno, str(parameters)], cwd=str(tmp_path), capture_output=True,
                           text=True, timeout=120)
    assert again.returncode == 0, again.stderr


def test_a_run_started_with_sigchld_ignored_keeps_no_descriptor_of_a_call_that_ended(tmp_path,
                                                                                   qarno):
    # Each call goes through a helper and a pipe of its own: a run of more
    # calls than the limit on descriptors allows completes.
    limit = 16
    parameters = _problem(tmp_path, "", max_bb_eval=3 * limit)
    result = subprocess.run(
        IGNORING_LAUNCHERS["python SIG_IGN then exec"] + [qarno, str(parameters)],
        cwd=str(tmp_path), capture_output=True, text=True, timeout=120,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
    assert result.returncode == 0, result.stderr
    assert "Too many open files" not in result.stderr
    assert re.search(r"Blackbox evaluations: +%d\n" % (3 * limit), result.stdout), result.stdout


@pytest.mark.parametrize("sigchld", ["default", "ignore"])
def test_the_blackbox_inherits_the_same_descriptors_whatever_sigchld(tmp_path, qarno, sigchld):
    # A descriptor that the process starting qarno leaves inheritable reaches
    # the blackbox either way; where SIGCHLD is ignored, the helper that
    # starts the blackbox lets go of every descriptor but the pipe of its
    # reports once the blackbox started (the blackbox looks for 10 s at most).
    inherited = os.open(str(tmp_path / "kept.txt"), os.O_WRONLY | os.O_CREAT, 0o600)
    lines = "readlink /proc/$$/fd/%d >> inherited.log\n" % inherited
    launcher = []
    if sigchld == "ignore":
        launcher = IGNORING_LAUNCHERS["python SIG_IGN then exec"]
        lines += ("n=0\n"
                  "while [ $(ls /proc/$PPID/fd | wc -l) -gt 1 ] && [ $n -lt 100 ]; do\n"
                  "  sleep 0.1; n=$((n+1))\n"
                  "done\n"
                  "ls /proc/$PPID/fd | wc -l >> helper.log\n")
    try:
        parameters = _problem(tmp_path, lines)
        result = subprocess.run(launcher + [qarno, str(parameters)], cwd=str(tmp_path),
                                capture_output=True, text=True, timeout=120,
                                pass_fds=(inherited,))
    finally:
        os.close(inherited)
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "inherited.log").read_text().split() == [str(tmp_path / "kept.txt")] * 8
    if sigchld == "ignore":
        assert (tmp_path / "helper.log").read_text().split() == ["1"] * 8


def _taken(pid, sig):
    """Whether the process `pid` has taken the signal `sig` (no longer
    pending for it or its threads); True once it is gone."""
    bit = 1 << (sig - 1)
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & bit:
                    return False
    except OSError:
        return True
    return True


# A daemon that waits for its signals with sigwait blocks them, and what it
# starts inherits the mask; the second argument, "ignore", has it ignore
# SIGCHLD too. The signals are at their default disposition, whatever the
# tests inherited (nohup ignores SIGHUP, a shell's background job SIGINT):
# a signal ignored stays ignored, which is another matter. No core file:
# SIGXCPU dumps one at its default disposition.
BLOCKING_LAUNCHER = (
    "import os, resource, signal, sys\n"
    "stops = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1, signal.SIGUSR2,\n"
    "         signal.SIGXCPU}\n"
    "for s in stops:\n"
    "    signal.signal(s, signal.SIG_DFL)\n"
    "signal.pthread_sigmask(signal.SIG_BLOCK, stops)\n"
    "resource.setrlimit(resource.RLIMIT_CORE, (0, 0))\n"
    "if sys.argv[1] == 'ignore':\n"
    "    signal.signal(signal.SIGCHLD, signal.SIG_IGN)\n"
    "os.execv(sys.argv[2], sys.argv[2:])\n")


@pytest.mark.parametrize("sigchld", ["default", "ignore"])
@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT, signal.SIGUSR1,
                                 signal.SIGUSR2, signal.SIGXCPU])
def test_a_run_started_with_its_stop_signals_blocked_ends_on_them(tmp_path, qarno, sig, sigchld):
    # The blackbox says it started, then waits (60 s at most) until the run
    # ends it.
    parameters = _problem(
        tmp_path,
        "touch started\nn=0\n"
        "while [ ! -e go ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\n")
    process = subprocess.Popen([sys.executable, "-c", BLOCKING_LAUNCHER, sigchld, qarno,
                                str(parameters)],
                               cwd=str(tmp_path), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while not (tmp_path / "started").exists() and time.monotonic() < deadline:
            time.sleep(0.01)
        assert (tmp_path / "started").exists()
        os.kill(process.pid, sig)
        deadline = time.monotonic() + 10
        while not _taken(process.pid, sig) and time.monotonic() < deadline:
            time.sleep(0.01)
        assert _taken(process.pid, sig), "the signal stays pending: qarno keeps it blocked"
        out, err = process.communicate(timeout=60)
    finally:
        (tmp_path / "go").touch()
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
    assert process.returncode == -sig, err
    # The evaluation that the signal ended is no failure, and not recorded.
    assert (tmp_path / "cache.txt").exists()
    assert _cache_records(tmp_path) == []
    assert not [name for name in os.listdir(tmp_path) if name.endswith(".lock")]


def _at_default_dispositions():
    # As a shell starts a job at a prompt: a suite run under nohup or as a
    # background job would hand its ignored signals on.
    for signum in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM):
        signal.signal(signum, signal.SIG_DFL)


def _start_on_a_terminal(arguments, folder, tostop=False):
    """Starts `arguments` in `folder` on a pseudo-terminal of its own (its
    controlling terminal, the program in its foreground process group,
    which it leads, its stop signals at their default disposition), as at
    a prompt, with `stty tostop` when `tostop`;
    (process id, master end, name of the terminal)."""
    master, slave = pty.openpty()
    name = os.ttyname(slave)
    pid = os.fork()
    if pid == 0:
        try:
            _at_default_dispositions()
            os.close(master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            os.close(slave)
            if tostop:
                modes = termios.tcgetattr(0)
                modes[3] |= termios.TOSTOP
                termios.tcsetattr(0, termios.TCSANOW, modes)
            os.chdir(str(folder))
            os.execv(arguments[0], arguments)
        finally:
            os._exit(127)
    # Only the program holds the terminal: once every process that has it
    # is gone, a read of the master end fails.
    os.close(slave)
    return pid, master, name


def _finish_on_a_terminal(pid, master, seconds):
    """Reads the master end until the program `pid` has ended and every
    process has closed its terminal (the read then fails with EIO): what
    it wrote last is read too, however late the test looks. At most
    `seconds`; (exit status or None when it had to be killed, output)."""
    output = b""
    deadline = time.monotonic() + seconds
    status = None
    closed = False
    try:
        while time.monotonic() < deadline and (status is None or not closed):
            if not closed:
                ready, _, _ = select.select([master], [], [], 0.1)
                if ready:
                    try:
                        chunk = os.read(master, 65536)
                    except OSError:
                        chunk = b""
                    output += chunk
                    closed = not chunk
            else:
                time.sleep(0.01)
            if status is None:
                done, raw = os.waitpid(pid, os.WNOHANG)
                if done == pid:
                    status = os.waitstatus_to_exitcode(raw)
    finally:
        if status is None:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
    return status, output.decode(errors="replace")


def _run_on_a_terminal(arguments, folder, seconds, tostop=False):
    """Runs `arguments` as `_start_on_a_terminal` starts them, to their end
    (`_finish_on_a_terminal`); (exit status or None, output)."""
    pid, master, _ = _start_on_a_terminal(arguments, folder, tostop)
    return _finish_on_a_terminal(pid, master, seconds)


PROMPT = "printf 'overwrite? [y/n] ' >&2\n"


# The blackbox runs in a process group of its own, which the terminal stops
# when it reads or sets the terminal: its standard input is no terminal, and
# the run ends an evaluation that the terminal stopped all the same.
@pytest.mark.parametrize("asks, tostop, stopped_by", [
    # A y/n prompt on its standard input, as ssh without -n reads it: the
    # prompt reads the end of input, and the evaluation goes on.
    (PROMPT + "read answer\n", False, None),
    # The terminal itself, as ssh asks for a password or a host key.
    (PROMPT + "read answer < /dev/tty\n", False, "SIGTTIN"),
    # A write to a terminal set to stop the writes of background jobs.
    (PROMPT, True, "SIGTTOU"),
], ids=["standard input", "/dev/tty", "tostop"])
def test_a_blackbox_that_uses_the_terminal_does_not_stop_the_run(tmp_path, qarno, asks, tostop,
                                                                  stopped_by):
    parameters = _problem(tmp_path, asks)
    status, output = _run_on_a_terminal([qarno, str(parameters)], tmp_path, 60, tostop)
    if stopped_by is None:
        assert status == 0, output
        assert re.search(r"Blackbox evaluations: +8", output), output
        return
    # The evaluation of the starting point failed: the run says why.
    assert status == 1, output
    assert ("the evaluation of the starting point ( 0 0 ) failed: the blackbox executable was "
            "stopped by %s and ended: it read or set the terminal" % stopped_by) in output


# A blackbox that asks at the terminal now and then, as ssh asks for some
# hosts: at every other call it reads /dev/tty, which the terminal stops. At
# each call it first logs how many child processes qarno has (qarno leads the
# terminal's session: its process id is the session's).
ASKS_AT_EVERY_OTHER_CALL = (
    "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
    "echo $n > count\n"
    "session=$(cut -d ' ' -f 6 /proc/$$/stat)\n"
    "cat /proc/$session/task/*/children | wc -w >> children.log\n"
    "if [ $((n % 2)) = 0 ]; then read answer < /dev/tty; fi\n")


@pytest.mark.parametrize("sigchld", ["default", "ignore"])
def test_a_blackbox_that_the_terminal_stops_is_ended_before_the_next_call(tmp_path, qarno,
                                                                          sigchld):
    launcher = []
    if sigchld == "ignore":
        env = shutil.which("env")
        if env is None or subprocess.run([env, "--ignore-signal=CHLD", "true"],
                                         capture_output=True).returncode != 0:
            pytest.skip("env has no --ignore-signal")
        launcher = [env, "--ignore-signal=CHLD"]
    if not os.path.exists("/proc/self/task/%d/children" % os.getpid()):
        pytest.skip("no /proc/<pid>/task/<tid>/children")
    parameters = _problem(tmp_path, ASKS_AT_EVERY_OTHER_CALL)
    status, output = _run_on_a_terminal(launcher + [qarno, str(parameters)], tmp_path, 60)
    # The run ends, each evaluation that the terminal stopped a failed one.
    assert status == 0, output
    assert "was stopped by SIGTTIN and ended" in output
    assert re.search(r"Blackbox evaluations: +8", output), output
    # The program of each call (or its helper) is qarno's only child: the
    # one that the terminal stopped was ended and reaped before the next
    # call started.
    counts = (tmp_path / "children.log").read_text().split()
    assert counts == ["1"] * 8, counts


def test_the_terminal_helper_reads_what_the_program_wrote_last(tmp_path):
    # More than the terminal holds, written just before the end: the last
    # of it is still on its way to the master end when the program ends.
    size = 4 * 1000 * 1000
    status, output = _run_on_a_terminal(
        ["/bin/sh", "-c", "head -c %d /dev/zero | tr '\\0' x; printf end" % size], tmp_path, 60)
    assert status == 0
    assert output == "x" * size + "end"


# A blackbox that logs a line per call on its standard error, as simulators
# do; at its third call it says so and waits (60 s at most) until the run
# ends it.
LOGS_THEN_WAITS = (
    'echo "sim: evaluating $1" >&2\n'
    "n=$(( $(cat count 2>/dev/null || echo 0) + 1 ))\n"
    "echo $n > count\n"
    "if [ $n -eq 3 ]; then\n"
    "  touch started\n"
    "  k=0; while [ $k -lt 600 ]; do sleep 0.1; k=$((k+1)); done\n"
    "fi\n")


def _send_and_wait(pid, signum):
    """`signum` to the process group of qarno, `pid` (which leads it: its
    blackbox runs in a group of its own), as a terminal sends a Ctrl-C to
    its job; waits until qarno took it, or ended."""
    os.killpg(pid, signum)
    deadline = time.monotonic() + HANG
    while _pending(pid, signum) and not _ended(pid):
        assert time.monotonic() < deadline, "signal %d was never taken" % signum
        time.sleep(0.001)


def _ended(pid):
    """Whether the process `pid` has ended (a zombie takes no signal)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rpartition(")")[2].split()[0] == "Z"
    except OSError:
        return True


def _wait_until_started(folder, pid):
    deadline = time.monotonic() + HANG
    while not (folder / "started").exists():
        assert not _ended(pid), "qarno ended before its third evaluation"
        assert time.monotonic() < deadline, "the blackbox never reached its third call"
        time.sleep(0.01)


def _stop_on_a_full_pipe(qarno, parameters, folder, signals, both=False):
    """qarno with standard error a pipe that nobody reads (standard output
    too with `both`: `2>&1 | stalled`), filled to the brim once its blackbox
    waits, then stopped by `signals`; its exit status, or None when it did
    not end within HANG, and whether processes of its group were left."""
    process = subprocess.Popen([qarno, str(parameters)], cwd=str(folder),
                               stdout=subprocess.PIPE if both else subprocess.DEVNULL,
                               stderr=subprocess.STDOUT if both else subprocess.PIPE,
                               start_new_session=True, preexec_fn=_at_default_dispositions)
    pipe = process.stdout if both else process.stderr
    status = None
    try:
        _wait_until_started(folder, process.pid)
        _fill(pipe)
        for signum in signals:
            _send_and_wait(process.pid, signum)
        try:
            status = process.wait(timeout=HANG)
        except subprocess.TimeoutExpired:
            pass
    finally:
        left = _end_group(process, 0)
        pipe.close()
    return status, left


def _stop_on_a_stopped_terminal(qarno, parameters, folder, signals):
    """qarno on a terminal whose output is stopped (as a Ctrl-S typed there
    stops it) once its blackbox waits, then stopped by `signals`; its exit
    status, or None when it did not end within HANG, and whether processes
    of its group were left."""
    pid, master, name = _start_on_a_terminal([qarno, str(parameters)], folder)
    seconds = HANG
    try:
        _wait_until_started(folder, pid)
        # Held only for the stop: the terminal closes with the program.
        terminal = os.open(name, os.O_RDWR | os.O_NOCTTY)
        try:
            termios.tcflow(terminal, termios.TCOOFF)
        finally:
            os.close(terminal)
        for signum in signals:
            _send_and_wait(pid, signum)
    except BaseException:
        seconds = 0
        raise
    finally:
        status, _ = _finish_on_a_terminal(pid, master, seconds)
    return status, _group_left(pid)


STOPS_WITH_STANDARD_ERROR_BLOCKED = {
    "SIGTERM": [signal.SIGTERM],
    "SIGHUP": [signal.SIGHUP],
    "two Ctrl-Cs": [signal.SIGINT, signal.SIGINT],
}


@pytest.mark.parametrize("blocked", ["a pipe that nobody reads", "a terminal stopped",
                                     "both outputs one pipe that nobody reads"])
@pytest.mark.parametrize("stop", sorted(STOPS_WITH_STANDARD_ERROR_BLOCKED))
def test_a_stop_never_waits_on_standard_error(tmp_path, qarno, blocked, stop):
    # The stop ends the blackbox, which the run says on standard error
    # before it writes its files ("Evaluation of point ... not completed");
    # standard error takes nothing (standard output neither, on the
    # terminal or with both in one pipe), and the run ends all the same,
    # its files written with the two evaluations before and given up, the
    # process on the last signal.
    signals = STOPS_WITH_STANDARD_ERROR_BLOCKED[stop]
    parameters = _problem(tmp_path, LOGS_THEN_WAITS,
                          "HOT_RESTART_FILE hot.txt\nHOT_RESTART_WRITE_FILES yes\n")
    if blocked != "a terminal stopped":
        status, left = _stop_on_a_full_pipe(qarno, parameters, tmp_path, signals,
                                            both=blocked.startswith("both"))
    else:
        status, left = _stop_on_a_stopped_terminal(qarno, parameters, tmp_path, signals)
    assert status is not None, "qarno waits on its standard error"
    assert not left
    assert status == -signals[-1]
    assert len(_cache_records(tmp_path)) == 2
    assert "NB_BB_EVAL 2\n" in (tmp_path / "hot.txt").read_text()
    assert not [name for name in os.listdir(tmp_path) if name.endswith(".lock")]

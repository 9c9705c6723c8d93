"""Statements of the README that a new user meets first: its first command,
run as written on a Python whose packages the system manages, and the option
examples of minimize, run as written."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, sphere

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = (ROOT / "README.md").read_text(encoding="utf-8")
FIRST_COMMAND = ("python3 -m venv .venv && . .venv/bin/activate && pip install . && "
                 "python3 examples/bounded.py")


def _first_command():
    """The first command line of the README's first shell block."""
    block = README.split("```sh\n", 1)[1].split("```", 1)[0]
    return [line for line in block.splitlines() if line and not line.startswith("#")][0]


def _system_managed_python():
    """A python3 on which pip refuses to install (PEP 668), or None."""
    for candidate in ("/usr/bin/python3",):
        if not os.access(candidate, os.X_OK):
            continue
        stdlib = subprocess.run([candidate, "-c", "import sysconfig; "
                                 "print(sysconfig.get_path('stdlib'))"],
                                capture_output=True, text=True, check=True).stdout.strip()
        if (pathlib.Path(stdlib) / "EXTERNALLY-MANAGED").exists():
            return candidate
    return None


def _source_copy(destination):
    """The files of the source tree, without builds, virtual environments or
    caches: what a fresh clone holds."""
    ignored = shutil.ignore_patterns("build*", ".venv", ".git", "__pycache__", "*.egg-info",
                                     ".pytest_cache", "dist")
    shutil.copytree(ROOT, destination, ignore=ignored)


def test_the_first_command_installs_and_runs_on_a_system_managed_python(tmp_path):
    assert _first_command() == FIRST_COMMAND
    python = _system_managed_python()
    if python is None:
        pytest.skip("no python3 whose packages the system manages")
    source = tmp_path / "qarno"
    _source_copy(source)
    env = dict(os.environ)
    # The system's python3 comes first, as on a machine without another one.
    env["PATH"] = os.path.dirname(python) + os.pathsep + env.get("PATH", "")
    for name in ("VIRTUAL_ENV", "PYTHONPATH", "PYTHONHOME", "QARNO_PYTHON_MODULE_DIR"):
        env.pop(name, None)
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = str(os.cpu_count() or 2)
    # A build folder inside the copy, so that ccache (where there is one)
    # sees the same relative paths from one run to the next.
    env["SKBUILD_BUILD_DIR"] = str(source / "build" / "pip")
    env["CCACHE_BASEDIR"] = str(tmp_path)

    # Without the virtual environment pip refuses, as the README says.
    refused = subprocess.run([python, "-m", "pip", "install", "--dry-run", "--no-deps", "."],
                             cwd=source, env=env, capture_output=True, text=True)
    assert refused.returncode != 0
    assert "externally-managed-environment" in refused.stdout + refused.stderr

    run = subprocess.run(["sh", "-c", FIRST_COMMAND], cwd=source, env=env,
                         capture_output=True, text=True, timeout=3600)
    assert run.returncode == 0, run.stdout[-3000:] + run.stderr[-3000:]
    assert "objective calls:" in run.stdout
    # The program is on the PATH of the environment too.
    version = subprocess.run(["sh", "-c", ". .venv/bin/activate && qarno -v"], cwd=source,
                             env=env, capture_output=True, text=True)
    assert version.returncode == 0 and "4.0.0" in version.stdout + version.stderr


def _option_examples():
    """The examples of option values that the README lists for minimize:
    NAME="text" pairs."""
    text = " ".join(README.split())
    listed = text.split("Values are text, as on a parameter line (", 1)[1].split("), except", 1)[0]
    return re.findall(r'`([A-Z_0-9]+)="([^"`]*)"`', listed)


def test_the_option_examples_run_as_written(tmp_path, monkeypatch):
    # Before, FIXED_VARIABLE="(1 -)" failed unless x0[0] was already 1.
    monkeypatch.chdir(tmp_path)
    examples = _option_examples()
    names = [name for name, _ in examples]
    for name in ("DISPLAY_DEGREE", "DIRECTION_TYPE", "INITIAL_FRAME_SIZE", "FIXED_VARIABLE",
                 "HISTORY_FILE"):
        assert name in names, names
    x0 = np.array([0.25, -0.5])
    for name, value in examples:
        objective = Recorder(sphere([0.3, 0.3]))
        f, x = minimize(objective, x0, np.full(2, -2.0), np.full(2, 2.0), MAX_BB_EVAL=40,
                        **{name: value})
        assert objective.calls > 0, (name, value)
        assert f == objective.function(x)
        if name == "FIXED_VARIABLE":
            # Variable 0 stays at its value in x0.
            assert {p[0] for p in objective.sequence()} == {0.25}

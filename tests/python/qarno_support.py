"""Objectives and helpers shared by the tests of libpyqarno."""

import os
import pathlib
import shutil

import numpy as np


class Recorder:
    """An objective that keeps a copy of every point it is called with."""

    def __init__(self, function):
        self.function = function
        self.points = []

    def __call__(self, x):
        self.points.append(np.array(x, copy=True))
        return self.function(x)

    @property
    def calls(self):
        return len(self.points)

    def sequence(self):
        return [tuple(p) for p in self.points]


def sphere(center):
    """sum((x - center)^2), a plain float."""
    center = np.asarray(center, dtype=float)

    def f(x):
        return float(((x - center) ** 2).sum())

    return f


def library_message(error):
    """The message of a library exception's text, without the location
    "QARNO::Exception thrown (file, line) "."""
    text = str(error)
    assert text.startswith("QARNO::Exception thrown ("), text
    return text.split(") ", 1)[1]


def on_granularity(x, granularity=1e-7):
    """Every coordinate is a multiple of the granularity."""
    q = np.asarray(x) / granularity
    return bool(np.all(np.abs(q - np.round(q)) < 1e-6))


def position_read(pid, path):
    """The position that process `pid` has read the file `path` to: the
    largest offset of its descriptors open on it; -1 when none is (as
    `positionInFile` of the C++ test support)."""
    target = os.path.realpath(path)
    position = -1
    folder = "/proc/%d/fd" % pid
    try:
        descriptors = os.listdir(folder)
    except OSError:
        return -1
    for fd in descriptors:
        try:
            if os.readlink(os.path.join(folder, fd)) != target:
                continue
            with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                for line in info:
                    if line.startswith("pos:"):
                        position = max(position, int(line.split()[1]))
        except OSError:
            continue
    return position


def qarno_program():
    """The qarno program of the build under test, or the one on the PATH."""
    module_dir = os.environ.get("QARNO_PYTHON_MODULE_DIR")
    if module_dir:
        built = pathlib.Path(module_dir).resolve().parents[1] / "qarno"
        if built.is_file():
            return str(built)
    return shutil.which("qarno")

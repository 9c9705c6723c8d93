"""The check of the code map (tests/tools/check_map_anchors.py), which test.sh
runs: it passes on the map of the repository and fails, naming the fault, on
a map whose anchor names another line or whose table of process-wide states
no longer follows the reset list, on an include that runs up the layers of
the map, and on a map whose layers it can no longer read."""

import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tests", "tools", "check_map_anchors.py")
MAP = os.path.join(ROOT, "docs", "ARCHITECTURE.md")
STATES = os.path.join(ROOT, "src", "Algos", "ProcessState.cpp")


def _check(map_path, root=None):
    command = [sys.executable, CHECK] + (["--root", str(root)] if root else []) + [str(map_path)]
    result = subprocess.run(command, capture_output=True, text=True, timeout=120)
    return result.returncode, result.stdout + result.stderr


def _copy_of_the_tree(tmp_path):
    """What the map describes and anchors: src/, app/, the map, the test support."""
    for part in ("src", "app", "docs", os.path.join("tests", "support")):
        shutil.copytree(os.path.join(ROOT, part), tmp_path / part)
    return tmp_path


def _line_of(path, text):
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            if text in line:
                return number
    raise AssertionError(f"{text} not in {path}")


def test_the_map_of_the_repository_passes():
    status, output = _check(MAP)
    assert status == 0, output


def test_an_anchor_on_another_line_fails_and_names_the_right_one(tmp_path):
    line = _line_of(STATES, "void resetRunState()")
    with open(MAP, encoding="utf-8") as source:
        text = source.read()
    page = tmp_path / "map.md"

    def anchored_at(number):
        page.write_text(text + "\nThe reset of a run's start is `resetRunState` "
                        f"(src/Algos/ProcessState.cpp:{number}).\n")
        return _check(page)

    status, output = anchored_at(line + 2)
    assert status == 1
    assert f"src/Algos/ProcessState.cpp:{line + 2}: the line does not hold `resetRunState` " \
        f"(it is on lines {line}" in output, output
    status, output = anchored_at(line)
    assert status == 0, output


def _table_rows(lines):
    start = lines.index("## Process-wide state and its resets\n")
    rows = [i for i in range(start, len(lines))
            if lines[i].startswith("| ") and not lines[i].startswith("| ---")]
    return rows[1:]  # after the header


def _swap_first_rows(lines, rows):
    lines[rows[0]], lines[rows[1]] = lines[rows[1]], lines[rows[0]]


def _flip_first_reset(lines, rows):
    cells = lines[rows[0]].split(" | ")
    cells[1] = "no" if cells[1].startswith("yes") else "yes"
    lines[rows[0]] = " | ".join(cells)


def _drop_last_row(lines, rows):
    del lines[rows[-1]]


@pytest.mark.parametrize("change", [_swap_first_rows, _flip_first_reset, _drop_last_row],
                         ids=["two rows swapped", "a reset said wrong", "a row missing"])
def test_a_table_of_states_that_leaves_the_list_fails(tmp_path, change):
    with open(MAP, encoding="utf-8") as source:
        lines = source.readlines()
    change(lines, _table_rows(lines))
    page = tmp_path / "map.md"
    page.write_text("".join(lines))
    status, output = _check(page)
    assert status == 1
    assert "the table of process-wide states does not follow src/Algos/ProcessState.cpp" \
        in output


@pytest.mark.parametrize("source, include, fault", [
    ("src/Util/Clock.hpp", "Algos/Step.hpp", "runs up the layers, from `Util` to `Algos`"),
    # Beside the one edge back that the map documents.
    ("src/Eval/Barrier.cpp", "Cache/CacheSet.hpp", "runs up the layers, from `Eval` to `Cache`"),
    ("src/Python/PyQarno.cpp", "teskora/Kernel.hpp", "only Algos may include `teskora`"),
    ("src/teskora/Kernel.cpp", "Util/Exception.hpp", "`teskora` includes only itself"),
    # The module and the program share the top layer; neither includes the other.
    ("src/Python/PyQarno.cpp", "app/qarno.hpp", "names no folder of the layers"),
], ids=["Util includes Algos", "Eval includes more of Cache", "Python includes teskora",
        "teskora includes Util", "Python includes the program"])
def test_an_include_up_the_layers_fails_and_is_named(tmp_path, source, include, fault):
    root = _copy_of_the_tree(tmp_path)
    page = root / "docs" / "ARCHITECTURE.md"
    status, output = _check(page, root)
    assert status == 0, output
    # At the end of the file: no anchor of the map moves.
    with open(root / source, encoding="utf-8") as text:
        line = len(text.readlines()) + 1
    with open(root / source, "a", encoding="utf-8") as text:
        text.write(f'#include "{include}"\n')
    status, output = _check(page, root)
    assert status == 1
    assert f'1 includes do not follow the layers of the map:\n  {source}:{line}: ' \
        f'#include "{include}": {fault}\n' in output, output
    assert "anchors of the map fail" not in output, output


def test_a_map_whose_layers_cannot_be_read_fails(tmp_path):
    with open(MAP, encoding="utf-8") as source:
        text = source.read()
    page = tmp_path / "map.md"
    page.write_text(text.replace("each including only those before it:", "in this order:"))
    status, output = _check(page)
    assert status == 1
    assert 'the section "Layers" of the map no longer says the order of the layers' in output

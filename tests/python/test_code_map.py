"""The check of the code map (tests/tools/check_map_anchors.py), which test.sh
runs: it passes on the map of the repository and fails, naming the fault, on
a map whose anchor names another line or whose table of process-wide states
no longer follows the reset list."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "tests", "tools", "check_map_anchors.py")
MAP = os.path.join(ROOT, "docs", "ARCHITECTURE.md")
STATES = os.path.join(ROOT, "src", "Algos", "ProcessState.cpp")


def _check(map_path):
    result = subprocess.run([sys.executable, CHECK, str(map_path)], capture_output=True,
                            text=True, timeout=120)
    return result.returncode, result.stdout + result.stderr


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

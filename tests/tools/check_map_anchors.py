#!/usr/bin/env python3
"""Checks the anchors of the code map (docs/ARCHITECTURE.md by default).

An anchor is `path:line` (a path below the repository's root) or `:line`
alone, which keeps the path of the anchor before it in the map. It anchors the
last name in backticks before it in the same paragraph, list item or table
row; the line must hold the last part of that name (after `::` or `.`,
without its parentheses) as a word. Also checks that the map's table of
process-wide states holds the items of the one reset list (`ITEMS` of
src/Algos/ProcessState.cpp) in their order, each said to be reset at a run's
start ("yes ...") exactly when the list resets it there. Exits with status 1
and a list of what fails, each anchor with the lines of its file that hold
the name.

    python3 tests/tools/check_map_anchors.py [map]
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# A path ends in a file name with an extension; `:line` alone has none.
ANCHOR = re.compile(r"((?:[\w.-]+/)*[\w.-]+\.\w+)?:(\d+)\b")
NAME = re.compile(r"`([^`]+)`")
# A block starts at a blank line, a list item, a table row, a heading or a fence.
BLOCK_START = re.compile(r"^\s*(?:$|[-*] |\d+\. |\||#|```)")


def blocks(lines):
    """(first line number, text) of each paragraph, list item or table row."""
    start, text = 1, []
    for number, line in enumerate(lines, 1):
        if BLOCK_START.match(line) and text:
            yield start, text
            start, text = number, []
        if not text:
            start = number
        text.append(line)
    if text:
        yield start, text


def symbol(name):
    """The part of a name in backticks that its line must hold."""
    name = name.split("(")[0].strip()
    return re.split(r"::|\.", name)[-1]


def check(map_path):
    with open(map_path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    failures = []
    anchors = 0
    path = None
    for start, text in blocks(lines):
        name = None
        for offset, line in enumerate(text):
            # Names and anchors in the order they appear.
            events = [(m.start(), "name", m) for m in NAME.finditer(line)]
            events += [(m.start(), "anchor", m) for m in ANCHOR.finditer(line)
                       if not _inside_backticks(line, m.start())]
            for _, kind, match in sorted(events, key=lambda e: e[0]):
                if kind == "name":
                    name = match.group(1)
                    continue
                anchors += 1
                where = f"{os.path.relpath(map_path, ROOT)}:{start + offset}"
                if match.group(1):
                    path = match.group(1)
                if path is None:
                    failures.append(f"{where}: {match.group(0)}: no file named before it")
                    continue
                failure = _check_anchor(path, int(match.group(2)), name)
                if failure:
                    failures.append(f"{where}: {path}:{match.group(2)}: {failure}")
    return anchors, failures


def _inside_backticks(line, position):
    return line.count("`", 0, position) % 2 == 1


def _check_anchor(path, number, name):
    if name is None:
        return "no name in backticks before it"
    full = os.path.join(ROOT, path)
    if not os.path.isfile(full):
        return "no such file"
    with open(full, encoding="utf-8", errors="replace") as source:
        lines = source.read().splitlines()
    word = re.compile(r"\b" + re.escape(symbol(name)) + r"\b")
    if number <= len(lines) and word.search(lines[number - 1]):
        return None
    holding = [str(i) for i, line in enumerate(lines, 1) if word.search(line)]
    found = ", ".join(holding[:8]) + (", ..." if len(holding) > 8 else "")
    return f"the line does not hold `{symbol(name)}`" + (
        f" (it is on lines {found})" if holding else " (nor does the file)")


STATE_LIST = os.path.join("src", "Algos", "ProcessState.cpp")
STATE_ITEM = re.compile(r'\{"([^"]+)",\s*ResetAt::(RUN_START|PROCESS)\b')
STATE_SECTION = "## Process-wide state and its resets"


def check_state_table(map_path):
    """The rows of the map's table of process-wide states against the list."""
    with open(os.path.join(ROOT, STATE_LIST), encoding="utf-8") as source:
        items = [(name, reset == "RUN_START") for name, reset in STATE_ITEM.findall(source.read())]
    if not items:
        return [f"{STATE_LIST}: no item of the reset list found"]
    with open(map_path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    if STATE_SECTION not in lines:
        return [f"the map has no section \"{STATE_SECTION[3:]}\""]
    rows = []
    for line in lines[lines.index(STATE_SECTION) + 1:]:
        if line.startswith("#"):
            break
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")]
        if not line.startswith("|") or len(cells) < 2 or set(cells[0]) <= set("- "):
            continue
        # The state's name, without what the parentheses after it say.
        name = re.sub(r"\s*\(.*\)$", "", cells[0])
        rows.append((name, cells[1].startswith("yes")))
    rows = rows[1:]  # the header
    if rows == items:
        return []
    failures = [f"the table of process-wide states does not follow {STATE_LIST}:"]
    for i in range(max(len(rows), len(items))):
        row = rows[i] if i < len(rows) else None
        item = items[i] if i < len(items) else None
        if row != item:
            failures.append(f"  row {i + 1}: map {row}, list {item}")
    return failures


def main():
    map_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "ARCHITECTURE.md")
    anchors, failures = check(map_path)
    table_failures = check_state_table(map_path)
    if table_failures:
        print("\n".join(table_failures))
        if not failures:
            return 1
    if failures:
        print(f"{len(failures)} of {anchors} anchors of the map fail:")
        for failure in failures:
            print("  " + failure)
        return 1
    print(f"the {anchors} anchors of the map hold their names")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the anchors of the code map (docs/ARCHITECTURE.md by default).

An anchor is `path:line` (a path below the repository's root) or `:line`
alone, which keeps the path of the anchor before it in the map. It anchors the
last name in backticks before it in the same paragraph, list item or table
row; the line must hold the last part of that name (after `::` or `.`,
without its parentheses) as a word. Exits with status 1 and a list of the
anchors that fail, each with the lines of its file that hold the name.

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


def main():
    map_path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "ARCHITECTURE.md")
    anchors, failures = check(map_path)
    if failures:
        print(f"{len(failures)} of {anchors} anchors of the map fail:")
        for failure in failures:
            print("  " + failure)
        return 1
    print(f"the {anchors} anchors of the map hold their names")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks the anchors of the code map (docs/ARCHITECTURE.md by default).

An anchor is `path:line` (a path below the repository's root) or `:line`
alone, which keeps the path of the anchor before it in the map. It anchors the
last name in backticks before it in the same paragraph, list item or table
row; the line must hold the last part of that name (after `::` or `.`,
without its parentheses) as a word. Also checks that the map's table of
process-wide states holds the items of the one reset list (`ITEMS` of
src/Algos/ProcessState.cpp) in their order, each said to be reset at a run's
start ("yes ...") exactly when the list resets it there. And checks every
`#include "..."` of src/ and app/ against the layers that the map's section
"Layers" gives: the order of the folders, the folder that stands apart with
the folders that may include it, and the edges back up, each a folder and the
one header it includes. Exits with status 1 and a list of what fails, each
anchor with the lines of its file that hold the name, each include that runs
up the layers with its file and line.

    python3 tests/tools/check_map_anchors.py [--root repository] [map]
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


LAYERS_SECTION = "## Layers"
# The sentence of the section that lists the layers, bottom first, ";" between
# them; the one that names the folder apart and its includers; the paragraph
# of the edges back up, and an edge in it.
LAYER_ORDER = re.compile(r"each including only those before it: (.*?) on top\.")
APART = re.compile(r"`(\w+)` stands apart: it includes only itself, and only (.*?) includes it")
EDGES = re.compile(r"^(?:One edge runs|Edges run) back up:")
EDGE = re.compile(r"`(\w+)` includes `(\w+)`")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".c", ".h")


class Layers:
    """What the map's section "Layers" says: the rank of each folder (the
    folders of one layer share it), the folder apart and the folders that may
    include it, and the headers each folder may include up the layers."""

    def __init__(self, rank, apart, includers, edges):
        self.rank = rank
        self.apart = apart
        self.includers = includers
        self.edges = edges


def read_layers(map_path, root):
    """The layers of the map's section, or the failure that says why they
    cannot be read."""
    with open(map_path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    if LAYERS_SECTION not in lines:
        return None, [f"the map has no section \"{LAYERS_SECTION[3:]}\""]
    paragraphs = [[]]
    for line in lines[lines.index(LAYERS_SECTION) + 1:]:
        if line.startswith("#"):
            break
        if line.strip():
            paragraphs[-1].append(line)
        elif paragraphs[-1]:
            paragraphs.append([])
    paragraphs = [" ".join(" ".join(paragraph).split()) for paragraph in paragraphs]
    text = " ".join(paragraphs)
    order = LAYER_ORDER.search(text)
    apart = APART.search(text)
    if not order or not apart:
        return None, [f"the section \"{LAYERS_SECTION[3:]}\" of the map no longer says the "
                      "order of the layers (\"each including only those before it: ... on "
                      "top.\") or the folder apart (\"`...` stands apart: it includes only "
                      "itself, and only `...` includes it\")"]
    rank = {}
    # What the parentheses say about a layer names no layer.
    for number, layer in enumerate(re.sub(r"\([^)]*\)", "", order.group(1)).split(";")):
        for folder in NAME.findall(layer):
            rank[folder.rstrip("/")] = number
    edges = {}
    failures = []
    edges_text = " ".join(paragraph for paragraph in paragraphs if EDGES.match(paragraph))
    for folder, header in EDGE.findall(edges_text):
        found = [os.path.relpath(os.path.join(place, name), os.path.join(root, "src"))
                 for place, _, names in os.walk(os.path.join(root, "src"))
                 for name in names if name == header + ".hpp"]
        if len(found) != 1:
            failures.append(f"the edge back up \"`{folder}` includes `{header}`\" of the map "
                            f"names no one header {header}.hpp of src/ ({len(found)} found)")
            continue
        edges.setdefault(folder, set()).add(found[0])
    return Layers(rank, apart.group(1), set(NAME.findall(apart.group(2))), edges), failures


def check_layers(map_path, root):
    """Each `#include "..."` of src/ and app/ that the layers of the map do
    not allow, with its file and line."""
    layers, failures = read_layers(map_path, root)
    if layers is None:
        return failures
    for top in ("src", "app"):
        for place, folders, names in os.walk(os.path.join(root, top)):
            folders.sort()
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    failures += _check_includes(os.path.join(place, name), root, layers)
    return failures


def _check_includes(path, root, layers):
    relative = os.path.relpath(path, root)
    parts = relative.split(os.sep)
    folder = parts[0] if parts[0] == "app" else parts[1] if len(parts) > 2 else None
    if folder != layers.apart and folder not in layers.rank:
        return [f"{relative}: its folder is in no layer of the map"]
    failures = []
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            included = match.group(1)
            target = included.split("/")[0]
            where = f"{relative}:{number}: #include \"{included}\""
            if folder == layers.apart or target == layers.apart:
                if folder == target:
                    continue
                if folder == layers.apart:
                    failures.append(f"{where}: `{folder}` includes only itself")
                elif folder not in layers.includers:
                    failures.append(f"{where}: only {', '.join(sorted(layers.includers))} "
                                    f"may include `{target}`")
                continue
            if target not in layers.rank or target == "app":
                failures.append(f"{where}: names no folder of the layers")
            elif layers.rank[target] > layers.rank[folder] and \
                    included not in layers.edges.get(folder, ()):
                failures.append(f"{where}: runs up the layers, from `{folder}` to `{target}`")
    return failures


def main():
    arguments = sys.argv[1:]
    global ROOT
    if arguments[:1] == ["--root"] and len(arguments) > 1:
        ROOT = os.path.abspath(arguments[1])
        arguments = arguments[2:]
    map_path = arguments[0] if arguments else os.path.join(ROOT, "docs", "ARCHITECTURE.md")
    anchors, failures = check(map_path)
    table_failures = check_state_table(map_path)
    layer_failures = check_layers(map_path, ROOT)
    if table_failures:
        print("\n".join(table_failures))
    if layer_failures:
        print(f"{len(layer_failures)} includes do not follow the layers of the map:")
        for failure in layer_failures:
            print("  " + failure)
    if failures:
        print(f"{len(failures)} of {anchors} anchors of the map fail:")
        for failure in failures:
            print("  " + failure)
    if failures or table_failures or layer_failures:
        return 1
    print(f"the {anchors} anchors of the map hold their names, and the includes follow its layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Hot-restart and cache files damaged between two calls of minimize: each is
refused before any call of the objective, naming the file and the line, every
file left byte for byte as it was; or, where the file is still a state of the
call before, the call goes on from it within the budget of both calls."""

import os
import random
import re
import shutil

import numpy as np
import pytest

from libpyqarno import minimize

CENTER = np.array([1.0, 2.0])
FILES = ("hot.txt", "cache.txt", "h.txt", "st.txt")
COUNT = "must be followed by one whole number from 0 to 9223372036854775807"
WORDS = "RNG must be followed by three whole numbers from 0 to 4294967295"


def options_in(folder, budget):
    return dict(CACHE_FILE=str(folder / "cache.txt"), HOT_RESTART_FILE=str(folder / "hot.txt"),
                HOT_RESTART_WRITE_FILES="yes", HOT_RESTART_READ_FILES="yes",
                HISTORY_FILE=str(folder / "h.txt"), STATS_FILE=str(folder / "st.txt") + " BBE OBJ",
                ADD_SEED_TO_FILE_NAMES="no", MAX_BB_EVAL=budget)


def call(folder, budget, x0=(0.0, 0.0), **more):
    """A call of minimize on the files of `folder`: the points fun was called
    with, and the text of the RuntimeError it raised (None when it returned)."""
    calls = []

    def fun(x):
        calls.append(tuple(float(v) for v in x))
        return float(((x - CENTER) ** 2).sum())

    try:
        minimize(fun, np.array(x0, dtype=float), None, None,
                 **dict(options_in(folder, budget), **more))
        error = None
    except RuntimeError as raised:
        error = str(raised)
    return calls, error


def files_in(folder):
    return {name: (folder / name).read_bytes() for name in FILES if (folder / name).exists()}


# The first call of each pair: its budget, and the budget of both calls.
# With 3 calls the cache file counts no cache hit, with 15 it counts some:
# a file refused only because its NB_EVAL is below the cache hits would pass
# after the first.
FIRST_CALLS = {"no cache hits": (3, 6), "cache hits": (15, 30)}


@pytest.fixture(scope="module")
def first_calls(tmp_path_factory):
    folders = {}
    for name, (budget, _) in FIRST_CALLS.items():
        folder = tmp_path_factory.mktemp(name.replace(" ", "_"))
        calls, error = call(folder, budget)
        assert error is None and len(calls) == budget
        hits = (folder / "cache.txt").read_text().splitlines()[0]
        assert (hits == "CACHE_HITS 0") == (name == "no cache hits"), hits
        folders[name] = folder
    return folders


def number_of(lines, keyword):
    """The number (from 1) of the line that begins with `keyword`."""
    return next(i for i, line in enumerate(lines, 1) if line.split()[:1] == [keyword])


def with_line(keyword, new):
    """The file with the line of `keyword` made `new`; the message names it."""
    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, keyword)
        lines[n - 1] = new
        return "\n".join(lines).encode(), 'line %d ("%s")' % (n, new)
    return damage


def counter(keyword, value):
    def damage(text):
        data, where = with_line(keyword, (keyword + " " + value))(text)
        return data, where + ": " + keyword + " " + COUNT
    return damage


def state(words):
    def damage(text):
        data, where = with_line("RNG", "RNG " + words)(text)
        return data, where + ": " + WORDS
    return damage


def without(keyword):
    def damage(text):
        lines = [line for line in text.split("\n") if line.split()[:1] != [keyword]]
        return "\n".join(lines).encode(), "it ends at line %d without its %s line" % (
            len(lines) - 1, keyword)
    return damage


def renamed(keyword, other):
    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, keyword)
        lines[n - 1] = lines[n - 1].replace(keyword, other)
        return "\n".join(lines).encode(), 'line %d ("%s"): "%s" is no keyword of a hot ' \
            'restart file' % (n, lines[n - 1], other)
    return damage


def cut_after(keyword, kept):
    """The file cut `kept` bytes into the line of `keyword`."""
    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, keyword)
        data = "\n".join(lines[:n - 1] + [lines[n - 1][:kept]]).encode()
        return data, n
    return damage


def cut_before(keyword):
    def damage(text):
        data, n = cut_after(keyword, 0)(text)
        # Up to the line end of the line before it.
        return data, "it ends at line %d without its " % (n - 1)
    return damage


def cut_in(keyword, kept, reason):
    def damage(text):
        data, n = cut_after(keyword, kept)(text)
        line = text.split("\n")[n - 1][:kept]
        return data, 'line %d ("%s"): %s' % (n, line, reason.replace("{}", line))
    return damage


def whole(data, message):
    return lambda text: (data, message)


def nul_in(keyword):
    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, keyword)
        lines[n - 1] = lines[n - 1][:4] + "\0" + lines[n - 1][4:]
        return "\n".join(lines).encode(), "line %d holds a NUL byte: it is no text" % n
    return damage


def long_token(after_rng):
    """Megabytes of digits after the generator's words, or on a line of their
    own after them."""
    digits = "7" * (8 << 20)

    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, "RNG")
        if after_rng:
            quoted = (lines[n - 1] + " " + digits)[:60]
            lines[n - 1] += " " + digits
            return ("\n".join(lines).encode(), 'line %d ("%s..."): %s' % (n, quoted, WORDS))
        lines.insert(n, digits)
        return ("\n".join(lines).encode(), 'line %d ("%s..."): "%s" is no keyword of a hot '
                'restart file' % (n + 1, digits[:60], digits[:40]))
    return damage


def word_damaged(keyword, at, damaged, reason):
    """The file with word `at` of the line of `keyword` made `damaged(word)`,
    a word of which only a leading part is a number (the same number, or
    none, for the readers that took that part): `reason` says of it, with
    "{}" for the damaged word, or makes what it says of the damaged words of
    the line."""
    def damage(text):
        lines = text.split("\n")
        n = number_of(lines, keyword)
        words = lines[n - 1].split(" ")
        words[at] = damaged(words[at])
        lines[n - 1] = " ".join(words)
        said = reason(words) if callable(reason) else reason.replace("{}", words[at])
        return "\n".join(lines).encode(), 'line %d ("%s"): %s' % (n, lines[n - 1], said)
    return damage


def block_twice(keyword, last):
    """The file with the block from the line of `keyword` to that of `last`
    given again after it: the second would replace the first."""
    def damage(text):
        lines = text.split("\n")
        first, end = number_of(lines, keyword), number_of(lines, last)
        lines[end:end] = lines[first - 1:end]
        return "\n".join(lines).encode(), 'line %d ("%s"): a second %s line' % (
            end + 1, lines[first - 1], keyword)
    return damage


DAMAGES = {
    "NB_BB_EVAL a word": counter("NB_BB_EVAL", "abc"),
    "NB_BB_EVAL negative": counter("NB_BB_EVAL", "-5"),
    "NB_BB_EVAL fractional": counter("NB_BB_EVAL", "1e3"),
    "NB_BB_EVAL empty": counter("NB_BB_EVAL", ""),
    "NB_BB_EVAL 2^64": counter("NB_BB_EVAL", "18446744073709551616"),
    "NB_BB_EVAL 2^63": counter("NB_BB_EVAL", "9223372036854775808"),
    "NB_BB_EVAL missing": without("NB_BB_EVAL"),
    "NB_BB_EVAL misspelt": renamed("NB_BB_EVAL", "NB_BB_EWAL"),
    "NB_BB_EVAL lower case": renamed("NB_BB_EVAL", "nb_bb_eval"),
    "NB_BB_EVAL with a NUL byte": nul_in("NB_BB_EVAL"),
    "NB_EVAL a word": counter("NB_EVAL", "abc"),
    "NB_EVAL negative": counter("NB_EVAL", "-5"),
    "NB_EVAL 2^63": counter("NB_EVAL", "9223372036854775808"),
    "NB_EVAL missing": without("NB_EVAL"),
    "ITERATION_COUNT fractional": counter("ITERATION_COUNT", "1.5"),
    "ITERATION_COUNT 2^63": counter("ITERATION_COUNT", "9223372036854775808"),
    "cut before NB_BB_EVAL": cut_before("NB_BB_EVAL"),
    "cut in the keyword NB_BB_EVAL": cut_in("NB_BB_EVAL", 6,
                                            '"{}" is no keyword of a hot restart file'),
    "cut after the keyword NB_BB_EVAL": cut_in("NB_BB_EVAL", 11, "NB_BB_EVAL " + COUNT),
    "cut in the RNG words": cut_in("RNG", 8, WORDS),
    "empty": whole(b"", "it holds no state of a run: it is empty"),
    "one word": whole(b"hotrestart", 'line 1 ("hotrestart"): "hotrestart" is no keyword of a '
                      'hot restart file'),
    "binary with a NUL byte": whole(bytes(range(256)), "line 1 holds a NUL byte: it is no text"),
    # Bytes that are no UTF-8, quoted escaped.
    "binary without a NUL byte": whole(b"\x89PNG\r\n\x1a\n\xff\xfe", 'line 1 ("\\x89PNG\\r"): '
                                       '"\\x89PNG" is no keyword of a hot restart file'),
    "RNG words": state("a b c"),
    "RNG two words": state("1 2"),
    "RNG negative": state("-1 0 0"),
    "RNG 2^32": state("4294967296 1 1"),
    "RNG missing": without("RNG"),
    "megabytes of digits after the RNG words": long_token(True),
    "megabytes of digits on a line": long_token(False),
    # A word is a number only whole: "4.5.6" is no 4.5, "1.0.0" no 1, nor a
    # size glued to the next one ("0.50.5") the first of them.
    "H_MAX two points": word_damaged("H_MAX", 1, lambda word: "4.5.6",
                                     "H_MAX must be followed by one number"),
    "H_MAX a sign and a point": word_damaged("H_MAX", 1, lambda word: "+.",
                                             "H_MAX must be followed by one number"),
    "DELTA_FRAME_SIZE two points": word_damaged(
        "DELTA_FRAME_SIZE", 1, lambda word: word + ".0.0" if "." not in word else word + word,
        'DELTA_FRAME_SIZE holds "{}", which is no number'),
    "DELTA_MESH_SIZE two exponents": word_damaged(
        "DELTA_MESH_SIZE", 2, lambda word: word + "e0e3",
        'DELTA_MESH_SIZE holds "{}", which is no number'),
    "BARRIER twice": block_twice("BARRIER", "H_MAX"),
    "MAIN_MESH twice": block_twice("MAIN_MESH", "DELTA_FRAME_SIZE"),
    "X_FEAS a coordinate with two points": word_damaged(
        "X_FEAS", 3, lambda word: word + ".0.0" if "." not in word else word + ".5",
        lambda words: "the point ( %s - ) of X_FEAS has a coordinate that is no number" % (
            words[2])),
}


@pytest.mark.parametrize("first", FIRST_CALLS, ids=list(FIRST_CALLS))
@pytest.mark.parametrize("damage", DAMAGES, ids=list(DAMAGES))
def test_a_damaged_hot_restart_file_is_refused_before_any_call(first_calls, tmp_path, first,
                                                               damage):
    shutil.copytree(first_calls[first], tmp_path, dirs_exist_ok=True)
    data, reason = DAMAGES[damage]((tmp_path / "hot.txt").read_text())
    (tmp_path / "hot.txt").write_bytes(data)
    before = files_in(tmp_path)

    calls, error = call(tmp_path, FIRST_CALLS[first][1])
    assert calls == []
    prefix = "The hot restart file %s does not match this problem: " % (tmp_path / "hot.txt")
    assert error is not None and prefix + reason in error, (error or "")[:400]
    assert files_in(tmp_path) == before


# Damages that leave the state of the call before whole: the call goes on
# from it, within the budget of both.
KEPT = {
    "intact": lambda text: text,
    "CRLF line ends": lambda text: text.replace("\n", "\r\n"),
    "blank lines and blanks added": lambda text: "\n\n" + text.replace("\n", "  \n\t\n"),
    "lines in another order": lambda text: "\n".join(
        text.split("\n")[-4:] + text.split("\n")[:-4]) + "\n",
}


@pytest.mark.parametrize("first", FIRST_CALLS, ids=list(FIRST_CALLS))
@pytest.mark.parametrize("kept", KEPT, ids=list(KEPT))
def test_a_hot_restart_file_that_keeps_the_state_is_gone_on_from(first_calls, tmp_path, first,
                                                                  kept):
    shutil.copytree(first_calls[first], tmp_path, dirs_exist_ok=True)
    text = (tmp_path / "hot.txt").read_text()
    (tmp_path / "hot.txt").write_text(KEPT[kept](text), newline="")
    budget1, budget2 = FIRST_CALLS[first]
    calls, error = call(tmp_path, budget2)
    assert error is None, error
    assert len(calls) == budget2 - budget1
    assert "NB_BB_EVAL %d\n" % budget2 in (tmp_path / "hot.txt").read_text()
    # The calls of the pair, each in the history once.
    assert len((tmp_path / "h.txt").read_text().splitlines()) == budget2


# The mutations of the seeded run below: each takes the text (bytes) and a
# generator, and gives the damaged text.
def _lines(data):
    return data.split(b"\n")


def _cut(data, rng):
    return data[:rng.randrange(len(data))]


def _flip(data, rng):
    at = rng.randrange(len(data))
    return data[:at] + bytes([data[at] ^ (1 << rng.randrange(8))]) + data[at + 1:]


def _remove_line(data, rng):
    lines = _lines(data)
    del lines[rng.randrange(len(lines))]
    return b"\n".join(lines)


def _repeat_line(data, rng):
    lines = _lines(data)
    at = rng.randrange(len(lines))
    lines.insert(at, lines[at])
    return b"\n".join(lines)


def _swap_lines(data, rng):
    lines = _lines(data)
    a, b = rng.randrange(len(lines)), rng.randrange(len(lines))
    lines[a], lines[b] = lines[b], lines[a]
    return b"\n".join(lines)


NUMBERS = [b"99999999999999999999999", b"1e-300", b"nan", b"inf", b"-inf", b"-3", b"0", b"",
           b"1" * 400, b"0x10", b"3.5"]


def _number(data, rng):
    numbers = list(re.finditer(rb"-?[0-9][0-9.e+-]*|inf", data))
    if not numbers:
        return data
    found = numbers[rng.randrange(len(numbers))]
    return data[:found.start()] + rng.choice(NUMBERS) + data[found.end():]


def _junk(data, rng):
    at = rng.randrange(len(data) + 1)
    junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 12)))
    return data[:at] + junk + data[at:]


def _lower_case(data, rng):
    lines = _lines(data)
    at = rng.randrange(len(lines))
    lines[at] = lines[at].lower()
    return b"\n".join(lines)


MUTATIONS = [_cut, _flip, _remove_line, _repeat_line, _swap_lines, _number, _junk, _lower_case]


def _file_count(data, keyword):
    """The count of `keyword` that a file the reader took holds: its one line
    "keyword digits"."""
    found = re.findall(rb"(?m)^[ \t\r\v\f]*" + keyword + rb"[ \t]+([0-9]+)[ \t\r\v\f]*$", data)
    assert len(found) == 1, data
    return int(found[0])


def test_seeded_mutations_of_a_hot_restart_file_are_refused_or_gone_on_within_the_budget(
        first_calls, tmp_path):
    # Every outcome is one of two: refused before any call with every file as
    # it was, or gone on from the counts that the file holds, the calls of
    # both within MAX_BB_EVAL (the calls of the first when its count is the
    # one it wrote: a count changed into another count is a state of a run
    # no reader can tell from the true one).
    budget1, budget2 = FIRST_CALLS["cache hits"]
    source = first_calls["cache hits"]
    intact = (source / "hot.txt").read_bytes()
    outcomes = {"refused": 0, "gone on": 0}
    for seed in range(120):
        rng = random.Random(seed)
        folder = tmp_path / str(seed)
        shutil.copytree(source, folder)
        data = intact
        for _ in range(rng.randrange(1, 3)):
            if data:
                data = rng.choice(MUTATIONS)(data, rng)
        (folder / "hot.txt").write_bytes(data)
        before = files_in(folder)

        calls, error = call(folder, budget2)
        if error is not None and "The hot restart file " in error:
            assert calls == [], (seed, data)
            assert files_in(folder) == before, (seed, data)
            outcomes["refused"] += 1
            continue
        assert error is None, (seed, data, error)
        counted = _file_count(data, b"NB_BB_EVAL")
        assert counted + len(calls) <= budget2 or len(calls) == 0, (seed, data)
        if counted == budget1:
            assert budget1 + len(calls) <= budget2, (seed, data)
        outcomes["gone on"] += 1
        shutil.rmtree(folder)
    # Both outcomes are met: the mutations are neither all fatal nor all
    # harmless.
    assert outcomes["refused"] > 0 and outcomes["gone on"] > 0, outcomes


# A record of the cache file cut after its point (or after the first letter
# of its status) beside an intact one, or alone.
CUT_RECORDS = ["( 1 2 )", "( 1 2 ) E"]


@pytest.mark.parametrize("record", CUT_RECORDS)
def test_a_cache_record_cut_after_its_point_is_skipped_and_its_point_evaluated_again(
        tmp_path, capfd, record):
    cache = tmp_path / "cache.txt"
    cache.write_text("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n( 0 0 ) EVAL_OK ( 0.18 )\n%s\n" % record)
    calls = []

    def fun(x):
        calls.append(tuple(float(v) for v in x))
        return float(((x - CENTER) ** 2).sum())

    f, x = minimize(fun, np.array([1.0, 2.0]), None, None, CACHE_FILE=str(cache), MAX_BB_EVAL=1)
    # Never taken as a point evaluated: its point is evaluated again, and is
    # the answer.
    assert calls == [(1.0, 2.0)]
    assert (f, list(x)) == (0.0, [1.0, 2.0])
    got = "the end of the line" if record == "( 1 2 )" else '"E"'
    assert ("Warning: cache file %s, line 4 cannot be read and is skipped: expecting an "
            "evaluation status after the point, got %s\n" % (cache, got)) in capfd.readouterr().err
    # The file keeps every record, the damaged one as its evaluation again.
    assert cache.read_text() == ("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n( 0 0 ) EVAL_OK ( 0.18 )\n"
                                 "( 1 2 ) EVAL_OK ( 0 )\n")


@pytest.mark.parametrize("record", CUT_RECORDS)
def test_a_cache_file_whose_only_record_is_cut_after_its_point_is_refused(tmp_path, record):
    cache = tmp_path / "cache.txt"
    cache.write_text("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n%s\n" % record)
    before = cache.read_bytes()
    calls = []
    with pytest.raises(RuntimeError) as raised:
        minimize(lambda x: calls.append(1) or 1.0, np.array([1.0, 2.0]), None, None,
                 CACHE_FILE=str(cache), MAX_BB_EVAL=1)
    assert ("None of the 1 records of the cache file %s can be read (see the warnings above). "
            "The file is left as it is; give this run another CACHE_FILE." % cache) in str(
                raised.value)
    assert calls == []
    assert cache.read_bytes() == before


# Records of ( 0 -1.5 ) whose coordinate is damaged: a leading part of the
# word is -1.5, the whole word is no number.
DAMAGED_COORDINATES = ["-1.5.5", "-1.5e+", "-1.5.1e5", "-1.50.5"]


@pytest.mark.parametrize("word", DAMAGED_COORDINATES)
def test_a_cache_record_whose_coordinate_is_no_number_is_skipped_and_no_other_point(
        tmp_path, capfd, word):
    cache = tmp_path / "cache.txt"
    cache.write_text("CACHE_HITS 0\nBB_OUTPUT_TYPE OBJ\n( 0 0 ) EVAL_OK ( 5 )\n"
                     "( 0 %s ) EVAL_OK ( 0.5 )\n" % word)
    calls = []

    def fun(x):
        calls.append(tuple(float(v) for v in x))
        return float(((x - CENTER) ** 2).sum())

    f, x = minimize(fun, np.array([0.0, -1.5]), None, None, CACHE_FILE=str(cache),
                    MAX_BB_EVAL=1)
    # Taken as the record of ( 0 -1.5 ), the starting point would not be
    # evaluated, and its value would be the damaged record's.
    assert calls == [(0.0, -1.5)]
    assert (f, list(x)) == (5.0, [0.0, 0.0])
    assert ("Warning: cache file %s, line 4 cannot be read and is skipped: " % cache) in \
        capfd.readouterr().err
    assert "( 0 -1.5 ) EVAL_OK ( 13.25 )\n" in cache.read_text()


# Library messages that quote the bytes of a file that are no UTF-8: a
# RuntimeError naming the file, the bytes shown escaped.
QUOTED_BYTES = {
    "first line of a cache file": (
        "cache.txt", b"CACHE\xff\xfe_HITS 0\nBB_OUTPUT_TYPE OBJ\n",
        'is not a cache file: a cache file begins with the line "CACHE_HITS", this one with '
        '"CACHE\\xff\\xfe_HITS 0"'),
    "output type of a cache file": (
        "cache.txt", b"CACHE_HITS 0\nBB_OUTPUT_TYPE OB\xe9J\n", "line 2: "),
    "line of a hot-restart file": (
        "hot.txt", b"NB_EVAL 0\nNB_BB_EVAL 0\nRNG 1 2 3\nNB_\xc3\x28\n",
        'does not match this problem: line 4 ("NB_\\xc3("): "NB_\\xc3(" is no keyword of a hot '
        'restart file'),
}


@pytest.mark.parametrize("case", QUOTED_BYTES, ids=list(QUOTED_BYTES))
def test_a_message_quoting_bytes_that_are_no_utf8_is_a_runtime_error(tmp_path, case):
    name, data, quoted = QUOTED_BYTES[case]
    (tmp_path / name).write_bytes(data)
    calls = []
    with pytest.raises(RuntimeError) as raised:
        minimize(lambda x: calls.append(1) or 1.0, np.array([1.0, 2.0]), None, None,
                 **options_in(tmp_path, 5))
    assert str(tmp_path / name) in str(raised.value)
    assert quoted in str(raised.value)
    assert calls == []
    assert (tmp_path / name).read_bytes() == data


@pytest.mark.parametrize("kind", ["folder", "pipe"])
def test_a_hot_restart_file_there_that_cannot_be_read_is_refused(tmp_path, kind):
    # Taken as no file, the call would start afresh over the files of the
    # call it was to go on from.
    hot = tmp_path / "hot.txt"
    if kind == "folder":
        hot.mkdir()
    else:
        os.mkfifo(hot)
    (tmp_path / "h.txt").write_text("1 1 5\n")
    calls, error = call(tmp_path, 5, HOT_RESTART_WRITE_FILES="no")
    assert calls == []
    assert error is not None and ("The hot restart file %s cannot be read: it is no regular file. "
                                  "Remove it to start afresh." % hot) in error, error
    assert (tmp_path / "h.txt").read_text() == "1 1 5\n"

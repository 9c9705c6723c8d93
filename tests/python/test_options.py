"""minimize's keyword options: refused values, and what the accepted ones
change."""

import time

import numpy as np
import pytest

from libpyqarno import minimize
from qarno_support import Recorder, library_message, sphere

X0 = np.array([0.0, 0.0])
TARGET = [0.3, 0.3]


def _run(x0=X0, lb=None, ub=None, target=TARGET, **options):
    objective = Recorder(sphere(target))
    result = minimize(objective, x0, lb, ub, **options)
    return objective, result


OPTION_ERRORS = [
    # (case, options, exception type, message)
    ("BB_OUTPUT_TYPE not text", {"BB_OUTPUT_TYPE": 1}, TypeError,
     "BB_OUTPUT_TYPE value field should be string"),
    ("DISPLAY_DEGREE as an int", {"DISPLAY_DEGREE": 2}, TypeError,
     "string expected for value of 'DISPLAY_DEGREE'"),
    ("other option as a float", {"MAX_ITERATIONS": 5.0}, TypeError,
     "string expected for value of 'MAX_ITERATIONS'"),
    ("other option as bytes", {"DIRECTION_TYPE": b"ORTHO 2N"}, TypeError,
     "string expected for value of 'DIRECTION_TYPE'"),
    # Integers are what operator.index takes, with its message, or their
    # decimal text; another text is refused naming the option and the text,
    # a TypeError as operator.index refuses a str.
    ("MAX_BB_EVAL as a word", {"MAX_BB_EVAL": "fifty"}, TypeError,
     "MAX_BB_EVAL must be an integer from 0 to 18446744073709551615 or its decimal text "
     "(\"50\"), got 'fifty'"),
    ("MAX_BB_EVAL as a float", {"MAX_BB_EVAL": 50.0}, TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("MAX_BB_EVAL as a NumPy float", {"MAX_BB_EVAL": np.float64(50)}, TypeError,
     "'numpy.float64' object cannot be interpreted as an integer"),
    ("MAX_BB_EVAL negative", {"MAX_BB_EVAL": -1}, OverflowError,
     "can't convert negative value to size_t"),
    ("MAX_BB_EVAL a negative NumPy integer", {"MAX_BB_EVAL": np.int64(-1)}, OverflowError,
     "can't convert negative value to size_t"),
    ("MAX_EVAL as a number's text", {"MAX_EVAL": "7e1"}, TypeError,
     "MAX_EVAL must be an integer from 0 to 18446744073709551615 or its decimal text (\"50\"), "
     "got '7e1'"),
    ("max_eval as a number's text", {"max_eval": "7.0"}, TypeError,
     "MAX_EVAL must be an integer from 0 to 18446744073709551615 or its decimal text (\"50\"), "
     "got '7.0'"),
    ("MAX_BB_EVAL as a negative text", {"MAX_BB_EVAL": "-1"}, TypeError,
     "MAX_BB_EVAL must be an integer from 0 to 18446744073709551615 or its decimal text "
     "(\"50\"), got '-1'"),
    ("MAX_BB_EVAL as text beyond a size", {"MAX_BB_EVAL": "18446744073709551616"}, TypeError,
     "MAX_BB_EVAL must be an integer from 0 to 18446744073709551615 or its decimal text "
     "(\"50\"), got '18446744073709551616'"),
    ("MAX_EVAL beyond a size", {"MAX_EVAL": 2 ** 64}, OverflowError,
     "Python int too large to convert to C size_t"),
    ("SEED as a float", {"SEED": 1.5}, TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("SEED beyond an int", {"SEED": 2 ** 31}, OverflowError,
     "signed integer is greater than maximum"),
    ("SEED below an int", {"SEED": -2 ** 31 - 1}, OverflowError,
     "signed integer is less than minimum"),
    ("SEED a NumPy integer beyond an int", {"SEED": np.int64(2 ** 31)}, OverflowError,
     "signed integer is greater than maximum"),
    # Before, a text that is no integer was reported as an unknown parameter
    # and the run went on with seed 0.
    ("SEED a word", {"SEED": "DIFF"}, ValueError,
     "SEED must be an integer from 0 to 2147483647 or its decimal text (\"7\"), got 'DIFF'"),
    ("SEED a decimal number as text", {"SEED": "7.5"}, ValueError,
     "SEED must be an integer from 0 to 2147483647 or its decimal text (\"7\"), got '7.5'"),
    ("SEED an empty text", {"SEED": ""}, ValueError,
     "SEED must be an integer from 0 to 2147483647 or its decimal text (\"7\"), got ''"),
    ("SEED as text beyond an int", {"SEED": "2147483648"}, OverflowError,
     "SEED '2147483648' is out of the range of a seed (0 to 2147483647)"),
    # The library reads its texts as C strings: the text would end at the
    # NUL, and a file name would name another file.
    ("NUL in a file name", {"HISTORY_FILE": "inj\x00b.txt"}, ValueError,
     "embedded null character in the value of 'HISTORY_FILE'"),
    ("NUL in BB_OUTPUT_TYPE", {"BB_OUTPUT_TYPE": "OBJ\x00 PB"}, ValueError,
     "embedded null character in the value of 'BB_OUTPUT_TYPE'"),
    ("NUL in SEED as text", {"SEED": "7\x00"}, ValueError,
     "embedded null character in the value of 'SEED'"),
    ("NUL in another option", {"DIRECTION_TYPE": "\x00"}, ValueError,
     "embedded null character in the value of 'DIRECTION_TYPE'"),
    ("NUL in an option name", {"MAX_ITERATIONS\x00X": "3"}, ValueError,
     "embedded null character in an option name"),
    # A value that cannot be read, which the run would go without (a limit,
    # a budget, a file, a fixed variable), is refused naming the option, the
    # text and why: before, MAX_TIME="1.5" was warned of on standard error
    # and the run went on without a time limit.
    ("a limit written with a decimal", {"MAX_TIME": "1.5"}, ValueError,
     'the value of MAX_TIME, "1.5", cannot be read: Invalid format for size_t parameter: '
     "MAX_TIME"),
    ("a count written with a decimal", {"MAX_ITERATIONS": "5.0"}, ValueError,
     'the value of MAX_ITERATIONS, "5.0", cannot be read: Invalid format for size_t parameter: '
     "MAX_ITERATIONS"),
    ("a count in lower case", {"max_iterations": "5.0"}, ValueError,
     'the value of MAX_ITERATIONS, "5.0", cannot be read: Invalid format for size_t parameter: '
     "MAX_ITERATIONS"),
    ("a block budget as a word", {"MAX_BLOCK_EVAL": "ten"}, ValueError,
     'the value of MAX_BLOCK_EVAL, "ten", cannot be read: Invalid format for size_t parameter: '
     "MAX_BLOCK_EVAL"),
    ("a file name of two words", {"HISTORY_FILE": "h c.txt"}, ValueError,
     'the value of HISTORY_FILE, "h c.txt", cannot be read: Invalid format for string '
     "parameter: HISTORY_FILE"),
    ("a hot-restart file of two words", {"HOT_RESTART_FILE": "a b.txt"}, ValueError,
     'the value of HOT_RESTART_FILE, "a b.txt", cannot be read: Invalid format for string '
     "parameter: HOT_RESTART_FILE"),
    ("a fixed variable with a typo", {"FIXED_VARIABLE": "0 1.5.5"}, ValueError,
     'the value of FIXED_VARIABLE, "0 1.5.5", cannot be read: Cannot read value as an array of '
     "doubles: 0 1.5.5"),
    ("a yes or no of the statistics", {"DISPLAY_INFEASIBLE": "maybe"}, ValueError,
     'the value of DISPLAY_INFEASIBLE, "maybe", cannot be read: Unrecognized string for bool: '
     "MAYBE"),
    # What the positional arguments give cannot be given again, in any case.
    ("X0", {"X0": "( 0.5 0.5 )"}, TypeError,
     "option 'X0' is not allowed: the positional argument x0 gives the starting point"),
    ("x0 in lower case", {"x0": "( 0.5 0.5 )"}, TypeError,
     "option 'x0' is not allowed: the positional argument x0 gives the starting point"),
    ("LOWER_BOUND", {"LOWER_BOUND": "( 0 0 )"}, TypeError,
     "option 'LOWER_BOUND' is not allowed: the positional argument lb gives the lower bounds"),
    ("UPPER_BOUND", {"UPPER_BOUND": "* 1"}, TypeError,
     "option 'UPPER_BOUND' is not allowed: the positional argument ub gives the upper bounds"),
    ("DIMENSION", {"DIMENSION": "3"}, TypeError,
     "option 'DIMENSION' is not allowed: the positional argument x0 gives the dimension "
     "(its length)"),
    ("Dimension", {"Dimension": "2"}, TypeError,
     "option 'Dimension' is not allowed: the positional argument x0 gives the dimension "
     "(its length)"),
]


@pytest.mark.parametrize("case, options, error, message", OPTION_ERRORS,
                         ids=[c[0] for c in OPTION_ERRORS])
def test_refused_option_values(case, options, error, message):
    objective = Recorder(sphere(TARGET))
    with pytest.raises(error) as raised:
        minimize(objective, X0, None, None, **options)
    assert type(raised.value) is error
    assert str(raised.value) == message
    assert objective.calls == 0


LIBRARY_REFUSALS = [
    # (case, options, the library's message)
    ("unknown output type", {"BB_OUTPUT_TYPE": "OBJ FOO"},
     "Unrecognized string for QARNO::BBOutputType: FOO"),
    ("negative SEED", {"SEED": -3}, "Parameters check: SEED must be non-negative"),
    ("negative SEED as text", {"SEED": "-3"}, "Parameters check: SEED must be non-negative"),
    ("no objective", {"BB_OUTPUT_TYPE": "PB"},
     'Invalid Parameter. Parameters check: BB_OUTPUT_TYPE "PB" has no objective: one output '
     "must be of type OBJ"),
    ("constraints only", {"BB_OUTPUT_TYPE": "EB PB"},
     'Invalid Parameter. Parameters check: BB_OUTPUT_TYPE "EB PB" has no objective: one output '
     "must be of type OBJ"),
    # Before, the run minimised the first objective and dropped the second.
    ("two objectives", {"BB_OUTPUT_TYPE": "OBJ PB OBJ"},
     'Invalid Parameter. Parameters check: BB_OUTPUT_TYPE "OBJ PB OBJ" has 2 objectives: this '
     "build minimises one objective (one OBJ)"),
    # Settings that leave the run nothing to do, named before any evaluation.
    ("no iteration in a mega-iteration", {"MAX_ITERATION_PER_MEGAITERATION": "0"},
     "Parameter MAX_ITERATION_PER_MEGAITERATION must be positive"),
    ("every variable fixed at x0", {"FIXED_VARIABLE": "0-1"},
     "Invalid Parameter. Parameters check: every variable is fixed (FIXED_VARIABLE ( 0 0 )): "
     "nothing to optimise"),
    ("no sub-problem for SSD-MADS", {"SSD_MADS_OPTIMIZATION": "yes", "SSD_MADS_NB_SUBPROBLEM": "0"},
     "Invalid Parameter. Parameter SSD_MADS_NB_SUBPROBLEM must be positive"),
    # A quote left open is no value the user meant: dropped, it would leave a
    # fixed variable, a limit or a file out without a word.
    ("fixed variable, double quote left open", {"FIXED_VARIABLE": '0 "'},
     'Invalid parameter: FIXED_VARIABLE: a quote (") is left open: FIXED_VARIABLE 0 "'),
    ("fixed variable, single quote left open", {"FIXED_VARIABLE": "0 '"},
     "Invalid parameter: FIXED_VARIABLE: a quote (') is left open: FIXED_VARIABLE 0 '"),
    ("time limit, quote left open", {"MAX_TIME": '3 "'},
     'Invalid parameter: MAX_TIME: a quote (") is left open: MAX_TIME 3 "'),
    ("history file, quote left open", {"HISTORY_FILE": 'h.txt "'},
     'Invalid parameter: HISTORY_FILE: a quote (") is left open: HISTORY_FILE h.txt "'),
    ("statistics file, quote left open", {"STATS_FILE": 'st.txt "BBE OBJ'},
     'Invalid parameter: STATS_FILE: a quote (") is left open: STATS_FILE st.txt "BBE OBJ'),
    ("a quote alone", {"SOLUTION_FILE": "'"},
     "Invalid parameter: SOLUTION_FILE: a quote (') is left open: SOLUTION_FILE '"),
]


@pytest.mark.parametrize("case, options, message", LIBRARY_REFUSALS,
                         ids=[c[0] for c in LIBRARY_REFUSALS])
def test_library_refusals_are_runtime_errors_with_the_library_text(case, options, message):
    objective = Recorder(sphere(TARGET))
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, X0, None, None, MAX_BB_EVAL=5, **options)
    assert library_message(raised.value) == message
    assert objective.calls == 0


INTEGER_TYPES = [int, np.int64, np.int32, np.uint16, np.intp]
INTEGER_NAMES = ["int", "int64", "int32", "uint16", "intp"]


@pytest.mark.parametrize("integer", INTEGER_TYPES, ids=INTEGER_NAMES)
def test_integer_options_take_every_integer_type(integer):
    # What operator.index takes: a budget computed with NumPy is an integer.
    objective, _ = _run(MAX_BB_EVAL=integer(12), target=[3.3, -2.7])
    assert objective.calls == 12
    capped, _ = _run(MAX_BB_EVAL=100, MAX_EVAL=integer(12), target=[3.3, -2.7])
    assert 0 < capped.calls <= 12
    seeded, _ = _run(MAX_BB_EVAL=30, SEED=integer(7))
    assert seeded.sequence() == _run(MAX_BB_EVAL=30, SEED=7)[0].sequence()


def test_max_bb_eval_alone_is_the_budget():
    objective, _ = _run(MAX_BB_EVAL=50, target=[3.3, -2.7])
    assert objective.calls == 50


@pytest.mark.parametrize("options", [
    {"MAX_BB_EVAL": 100, "MAX_EVAL": 70},
    {"MAX_EVAL": 70, "MAX_BB_EVAL": 100},
    # A name is compared as its upper-case name is.
    {"MAX_BB_EVAL": 100, "max_eval": 70},
    {"max_eval": 70, "MAX_BB_EVAL": 100},
    {"max_bb_eval": 100, "MAX_EVAL": 70},
    {"Max_Eval": 70, "max_bb_eval": 100},
], ids=["MAX_BB_EVAL first", "MAX_EVAL first", "MAX_BB_EVAL first, max_eval",
        "max_eval first", "max_bb_eval first", "Max_Eval first, max_bb_eval"])
def test_max_eval_given_with_max_bb_eval_stays_whatever_the_order(options):
    # MAX_EVAL counts cache hits too: at most 70 calls, where MAX_BB_EVAL
    # alone would allow 100.
    objective, _ = _run(target=[3.3, -2.7], **options)
    assert 50 < objective.calls <= 70
    alone, _ = _run(target=[3.3, -2.7], MAX_BB_EVAL=100)
    assert alone.calls == 100


def test_max_eval_of_a_huge_max_bb_eval_is_no_limit():
    # 100 x (2^62 + 1) wraps around to 100 in 64 bits: the run would stop
    # after 100 evaluations. MAX_ITERATIONS ends the run instead.
    objective, _ = _run(MAX_BB_EVAL=2 ** 62 + 1, MAX_ITERATIONS="60")
    assert objective.calls > 150


@pytest.mark.parametrize("options", [
    {"MAX_BLOCK_EVAL": "0"},
    {"SSD_MADS_OPTIMIZATION": "yes", "MAX_BB_EVAL_IN_SUBPROBLEM": "0"},
], ids=["MAX_BLOCK_EVAL", "MAX_BB_EVAL_IN_SUBPROBLEM"])
def test_a_budget_of_zero_is_no_limit(options):
    # Before, each ended the run before it could evaluate: "QARNO run
    # failed", or an internal error.
    unlimited = {name: ("INF" if value == "0" else value) for name, value in options.items()}
    zero, _ = _run(MAX_BB_EVAL=40, target=[3.3, -2.7], **options)
    inf, _ = _run(MAX_BB_EVAL=40, target=[3.3, -2.7], **unlimited)
    assert zero.calls == 40
    assert zero.sequence() == inf.sequence()


def test_seed_as_int_and_as_text_have_the_same_effect():
    with_int, result_int = _run(MAX_BB_EVAL=40, SEED=7)
    with_text, result_text = _run(MAX_BB_EVAL=40, SEED="7")
    blanks, _ = _run(MAX_BB_EVAL=40, SEED=" 7 ")
    other, _ = _run(MAX_BB_EVAL=40, SEED=8)
    assert with_int.sequence() == with_text.sequence() == blanks.sequence()
    assert result_int[0] == result_text[0]
    # The seed does reach the run.
    assert with_int.sequence() != other.sequence()


def test_unknown_keyword_is_reported_and_the_run_goes_on(capfd):
    objective, (f, _) = _run(MAX_BB_EVAL=30, FOO_BAR="3")
    assert "Unknown parameter: FOO_BAR" in capfd.readouterr().err
    assert objective.calls == 30


OPTION_NAME_VALUES = [
    # (case, keyword, value, other options, the error of the upper-case name
    # or None): a name in lower or mixed case takes what the upper-case name
    # takes, and is refused with the same error (max_bb_eval=12 as
    # MAX_BB_EVAL=12; seed="DIFF" and bb_output_type="OBJ FOO" refused as
    # in upper case, not ignored).
    ("MAX_BB_EVAL int", "MAX_BB_EVAL", 12, {}, None),
    ("MAX_BB_EVAL int64", "MAX_BB_EVAL", np.int64(12), {}, None),
    ("MAX_BB_EVAL text", "MAX_BB_EVAL", "12", {}, None),
    ("MAX_BB_EVAL negative", "MAX_BB_EVAL", -1, {},
     (OverflowError, "can't convert negative value to size_t")),
    ("MAX_BB_EVAL a decimal text", "MAX_BB_EVAL", "7.0", {},
     (TypeError, "MAX_BB_EVAL must be an integer from 0 to 18446744073709551615 or its decimal "
                 "text (\"50\"), got '7.0'")),
    ("MAX_EVAL int", "MAX_EVAL", 12, {"MAX_BB_EVAL": 100}, None),
    ("MAX_EVAL int64", "MAX_EVAL", np.int64(12), {"MAX_BB_EVAL": 100}, None),
    ("MAX_EVAL text", "MAX_EVAL", "12", {"MAX_BB_EVAL": 100}, None),
    ("SEED int", "SEED", 7, {"MAX_BB_EVAL": 30}, None),
    ("SEED int64", "SEED", np.int64(7), {"MAX_BB_EVAL": 30}, None),
    ("SEED text", "SEED", "7", {"MAX_BB_EVAL": 30}, None),
    ("SEED a bool", "SEED", True, {"MAX_BB_EVAL": 30}, None),
    ("SEED negative", "SEED", -3, {"MAX_BB_EVAL": 30},
     (RuntimeError, "Parameters check: SEED must be non-negative")),
    ("SEED a float", "SEED", 1.5, {"MAX_BB_EVAL": 30},
     (TypeError, "'float' object cannot be interpreted as an integer")),
    ("SEED a word", "SEED", "DIFF", {"MAX_BB_EVAL": 30},
     (ValueError, "SEED must be an integer from 0 to 2147483647 or its decimal text (\"7\"), "
                  "got 'DIFF'")),
    ("BB_OUTPUT_TYPE not text", "BB_OUTPUT_TYPE", 1, {"MAX_BB_EVAL": 30},
     (TypeError, "BB_OUTPUT_TYPE value field should be string")),
    ("BB_OUTPUT_TYPE unknown type", "BB_OUTPUT_TYPE", "OBJ FOO", {"MAX_BB_EVAL": 30},
     (RuntimeError, "Unrecognized string for QARNO::BBOutputType: FOO")),
]


def _outcome(options):
    """The points of the run, or the type and message of its error."""
    try:
        objective, _ = _run(target=[3.3, -2.7], **options)
    except (TypeError, ValueError, OverflowError, RuntimeError) as error:
        message = library_message(error) if type(error) is RuntimeError else str(error)
        return type(error), message
    return objective.sequence()


@pytest.mark.parametrize("name", [str.lower, lambda k: k.title()], ids=["lower", "mixed"])
@pytest.mark.parametrize("case, keyword, value, others, error", OPTION_NAME_VALUES,
                         ids=[c[0] for c in OPTION_NAME_VALUES])
def test_a_name_is_taken_as_its_upper_case_name(case, keyword, value, others, error, name):
    upper = _outcome({keyword: value, **others})
    if error is None:
        assert isinstance(upper, list) and len(upper) > 0
    else:
        assert upper == error
    other_case = name(keyword)
    assert other_case != keyword
    assert _outcome({other_case: value, **others}) == upper


def test_granularity_option_has_no_effect():
    plain, plain_result = _run(MAX_BB_EVAL=60)
    coarse, coarse_result = _run(MAX_BB_EVAL=60, GRANULARITY="* 1")
    assert coarse.sequence() == plain.sequence()
    assert coarse_result[0] == plain_result[0]
    # Not integer: the granularity stayed 1e-7.
    assert not np.all(coarse_result[1] == np.round(coarse_result[1]))


REPLACED_OPTIONS = [
    # (case, the option, what minimize uses instead)
    ("a size for every variable", {"GRANULARITY": "* 0.01"},
     "minimize uses GRANULARITY 1e-7 on every variable"),
    ("one value", {"GRANULARITY": "0.01"}, "minimize uses GRANULARITY 1e-7 on every variable"),
    ("an array, in lower case", {"granularity": "( 1 1 )"},
     "minimize uses GRANULARITY 1e-7 on every variable"),
    # Neither checked nor run: fun is the objective.
    ("a blackbox executable", {"BB_EXE": "/nonexistent/bb.sh"}, "minimize evaluates fun"),
    ("a blackbox command, in lower case", {"bb_exe": "$python3 bb.py"}, "minimize evaluates fun"),
]


@pytest.mark.parametrize("case, options, instead", REPLACED_OPTIONS,
                         ids=[c[0] for c in REPLACED_OPTIONS])
def test_an_option_that_minimize_replaces_gets_one_warning(capfd, case, options, instead):
    plain, plain_result = _run(MAX_BB_EVAL=60)
    assert capfd.readouterr().err == ""
    given, given_result = _run(MAX_BB_EVAL=60, **options)
    ((name, value),) = options.items()
    assert capfd.readouterr().err == 'Warning: the value of %s, "%s", is not used: %s\n' % (
        name.upper(), value, instead)
    assert given.sequence() == plain.sequence()
    assert given_result[0] == plain_result[0]


def test_display_degree_defaults_to_nothing_shown(capfd):
    _run(MAX_BB_EVAL=20)
    assert capfd.readouterr().out == ""
    _run(MAX_BB_EVAL=20, DISPLAY_DEGREE="2")
    assert capfd.readouterr().out != ""


ARRAY_OPTIONS_AS_TEXT = [
    # (case, options, check on the evaluated points); X0 and the bounds are
    # refused as options (the positional arguments give them).
    ("FIXED_VARIABLE", {"FIXED_VARIABLE": "( 0.25 - )"},
     lambda points: all(p[0] == 0.25 for p in points)),
    # The first poll points lie within the frame around the starting point
    # (the default frame reaches 1 on the second coordinate).
    ("INITIAL_FRAME_SIZE", {"INITIAL_FRAME_SIZE": "( 0.01 0.01 )"},
     lambda points: max(np.abs(p - points[0]).max() for p in points[1:3]) < 0.02),
]


@pytest.mark.parametrize("case, options, check", ARRAY_OPTIONS_AS_TEXT,
                         ids=[c[0] for c in ARRAY_OPTIONS_AS_TEXT])
def test_array_options_given_as_text_are_read_with_the_dimension(case, options, check):
    objective, (f, x) = _run(x0=np.array([0.25, 0.0]), MAX_BB_EVAL=30, **options)
    assert check(objective.points)
    assert f == objective.function(x)


@pytest.mark.parametrize("deprecated, keyword, value", [
    ("INITIAL_POLL_SIZE", "INITIAL_FRAME_SIZE", "( 0.01 0.01 )"),
    ("MIN_POLL_SIZE", "MIN_FRAME_SIZE", "* 0.1"),
])
def test_a_deprecated_size_given_alone_is_the_size_of_its_new_keyword(deprecated, keyword, value):
    # Before, the run's second check of its parameters met the value copied
    # to the new keyword and refused both as given.
    objective, (f, x) = _run(MAX_BB_EVAL=30, **{deprecated: value})
    assert f == objective.function(x)
    assert objective.sequence() == _run(MAX_BB_EVAL=30, **{keyword: value})[0].sequence()


# Bounds whose ranges are 16 and 4: a relative size is that fraction of each.
RELATIVE_LB = np.array([-8.0, 0.0])
RELATIVE_UB = np.array([8.0, 4.0])

RELATIVE_SIZES = [
    # (keyword, relative value, the same sizes given as they are)
    ("MIN_FRAME_SIZE", "r0.0625", "( 1 0.25 )"),
    ("MIN_FRAME_SIZE", "* r0.0625", "( 1 0.25 )"),
    ("MIN_MESH_SIZE", "1 r0.0625", "1 0.25"),
    ("INITIAL_FRAME_SIZE", "0-1 R0.25", "( 4 1 )"),
    ("INITIAL_MESH_SIZE", "( r0.0625 0.1 )", "( 1 0.1 )"),
]


@pytest.mark.parametrize("keyword, relative, absolute", RELATIVE_SIZES,
                         ids=[f"{k} {r}" for k, r, _ in RELATIVE_SIZES])
def test_relative_sizes_are_fractions_of_each_range(capfd, keyword, relative, absolute):
    # Before, a relative value was reported as unreadable and ignored.
    def run(**options):
        objective, (f, x) = _run(x0=np.array([3.0, 1.0]), lb=RELATIVE_LB, ub=RELATIVE_UB,
                                 MAX_BB_EVAL=60, **options)
        assert f == objective.function(x)
        return objective.sequence()

    given = run(**{keyword: relative})
    assert capfd.readouterr().err == ""
    assert given == run(**{keyword: absolute})
    assert given != run()


@pytest.mark.parametrize("lb, ub, options, message", [
    (None, None, {"MIN_FRAME_SIZE": "r1E-5"},
     "MIN_FRAME_SIZE at index 0: r1e-05 is relative to the bounds of variable 0, which has no "
     "lower bound"),
    (RELATIVE_LB, np.array([8.0, np.inf]), {"INITIAL_MESH_SIZE": "1 r0.1"},
     "INITIAL_MESH_SIZE at index 1: r0.1 is relative to the bounds of variable 1, which has no "
     "upper bound"),
], ids=["no bounds", "an infinite upper bound"])
def test_a_relative_size_without_both_bounds_is_refused_by_name(lb, ub, options, message):
    objective = Recorder(sphere(TARGET))
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.array([3.0, 1.0]), lb, ub, MAX_BB_EVAL=5, **options)
    assert library_message(raised.value) == \
        "Invalid Parameter. Check: invalid value for parameter " + message
    assert objective.calls == 0


@pytest.mark.parametrize("n, fixed", [(1, "0"), (2, "0-1"), (3, "* 0.5")])
def test_every_variable_fixed_is_refused_by_name(n, fixed):
    objective = Recorder(sphere([0.3] * n))
    with pytest.raises(RuntimeError) as raised:
        minimize(objective, np.full(n, 0.5), None, None, MAX_BB_EVAL=5, FIXED_VARIABLE=fixed)
    assert library_message(raised.value) == \
        "Invalid Parameter. Parameters check: every variable is fixed (FIXED_VARIABLE ( " + \
        " ".join(["0.5"] * n) + " )): nothing to optimise"
    assert objective.calls == 0


def test_options_in_lower_case_are_not_replaced_by_the_defaults(capfd):
    # The library reads keywords in any case; the module's defaults for
    # the display and the outputs must not undo them.
    def with_constraint(x):
        return float(x.sum()), float(-x[0])

    objective = Recorder(with_constraint)
    f, x = minimize(objective, np.array([1.0, 1.0]), None, None, MAX_BB_EVAL=60,
                    display_degree="2", bb_output_type="OBJ PB")
    assert capfd.readouterr().out != ""
    assert x[0] >= 0.0
    assert f == with_constraint(x)[0]


def _sleeps_at_first_call(function, seconds):
    """An objective whose first call lasts at least `seconds`."""
    def f(x):
        if not f.slept:
            f.slept = True
            time.sleep(seconds)
        return function(x)
    f.slept = False
    return f


@pytest.mark.parametrize("options", [
    {"MODEL_DISPLAY": "a b", "MAX_TIME": "1"},
    {"MAX_TIME": "1", "MODEL_DISPLAY": "a b"},
], ids=["bad value first", "bad value last"])
def test_a_value_that_cannot_be_read_leaves_the_other_options_of_its_set(capfd, options):
    # Both keywords belong to the run parameters; MODEL_DISPLAY shapes only
    # the screen, and is said and left out. The first call outlasts
    # MAX_TIME, so the run ends on it long before its 200 evaluations.
    objective = Recorder(_sleeps_at_first_call(sphere(TARGET), 1.1))
    minimize(objective, X0, None, None, MAX_BB_EVAL=200, **options)
    err = capfd.readouterr().err
    assert objective.calls < 200
    assert "MODEL_DISPLAY" in err and "a b" in err, err
    assert "Unrecognized parameter" not in err, err


NUMBER_TEXTS = [
    # (keyword, text, the same value in plain digits; None for a typo)
    # Only the first characters form a number: read as that number, a typo
    # was taken without a word ("* 1.2.3" ended the run after one call).
    ("MIN_FRAME_SIZE", "* 1.2.3", None),
    ("MIN_FRAME_SIZE", "* 1e5e3", None),
    ("MIN_FRAME_SIZE", "* +.", None),
    ("MIN_FRAME_SIZE", "r1E-5.5", None),
    ("INITIAL_FRAME_SIZE", "( 2.5.5 )", None),
    ("MIN_MESH_SIZE", "0-0 1.2.3", None),
    ("INITIAL_MESH_SIZE", "0.0.0 0.5", None),
    ("H_MAX_0", "1.2.3", None),
    # Every form of a number still reads.
    ("MIN_FRAME_SIZE", "* 1e-1", "* 0.1"),
    ("MIN_FRAME_SIZE", "( 1E-1 )", "* 0.1"),
    ("INITIAL_FRAME_SIZE", "( +.5 )", "* 0.5"),
    ("INITIAL_FRAME_SIZE", "0-0 5.", "* 5"),
    ("INITIAL_MESH_SIZE", "0 1e-1", "* 0.1"),
    ("H_MAX_0", "1e5", "100000"),
    ("H_MAX_0", "+inf", "INF"),
]


@pytest.mark.parametrize("keyword, text, plain", NUMBER_TEXTS,
                         ids=[f"{k} {t}" for k, t, _ in NUMBER_TEXTS])
def test_a_number_with_a_typo_is_a_value_that_cannot_be_read(capfd, keyword, text, plain):
    # f = (x - 3)^2 from 1: the minimum is 0 at 3.
    def run(**options):
        objective = Recorder(sphere([3.0]))
        f, x = minimize(objective, np.array([1.0]), None, None, MAX_BB_EVAL=40, **options)
        return objective, f

    if plain is None:
        # Refused before any call, naming the option and the text.
        objective = Recorder(sphere([3.0]))
        with pytest.raises(ValueError) as refused:
            minimize(objective, np.array([1.0]), None, None, MAX_BB_EVAL=40, **{keyword: text})
        assert str(refused.value).startswith('the value of %s, "%s", cannot be read: '
                                             % (keyword, text)), refused.value
        assert objective.calls == 0
        assert capfd.readouterr().err == ""
        return
    reference, reference_f = run(**{keyword: plain})
    capfd.readouterr()
    objective, f = run(**{keyword: text})
    assert capfd.readouterr().err == ""
    # As with the plain value.
    assert objective.sequence() == reference.sequence()
    assert f == reference_f


INDEX_WITHOUT_A_VALUE = [
    # (keyword, text, why it is refused; None for a text read) with 3
    # variables. An index alone set nothing: MIN_FRAME_SIZE="1" ran 701
    # calls where "* 1" runs 26, without a word.
    ("MIN_FRAME_SIZE", "1",
     "1 is an index without a value, which only FIXED_VARIABLE takes: MIN_FRAME_SIZE * 1 "
     "gives every coordinate the value 1, MIN_FRAME_SIZE 1 v gives coordinate 1 the value v"),
    ("INITIAL_FRAME_SIZE", "2",
     "2 is an index without a value, which only FIXED_VARIABLE takes: INITIAL_FRAME_SIZE "
     "* 2 gives every coordinate the value 2, INITIAL_FRAME_SIZE 2 v gives coordinate 2 the "
     "value v"),
    ("INITIAL_MESH_SIZE", "0-1",
     "0-1 is an index range without a value, which only FIXED_VARIABLE takes: "
     "INITIAL_MESH_SIZE 0-1 v gives these coordinates the value v"),
    ("MIN_MESH_SIZE", "0.5",
     "0.5 is a value without the coordinates it is for: MIN_MESH_SIZE * 0.5 gives every "
     "coordinate the value 0.5"),
    # A variable fixed at its value in x0; the forms that give a value.
    ("FIXED_VARIABLE", "1", None),
    ("MIN_FRAME_SIZE", "* 1", None),
    ("MIN_FRAME_SIZE", "1 1", None),
    ("INITIAL_FRAME_SIZE", "0-2 2", None),
    ("INITIAL_FRAME_SIZE", "0-2 -", None),
]


@pytest.mark.parametrize("keyword, text, why", INDEX_WITHOUT_A_VALUE,
                         ids=[f"{k} {t}" for k, t, _ in INDEX_WITHOUT_A_VALUE])
def test_an_index_without_a_value_is_a_value_that_cannot_be_read(capfd, keyword, text, why):
    x0 = np.array([1.0, 2.0, 3.0])
    if why is None:
        _run(x0=x0, target=[0.3, 0.3, 0.3], MAX_BB_EVAL=60, **{keyword: text})
        assert capfd.readouterr().err == ""
        return
    # Refused before any call: the run would go without the option.
    objective = Recorder(sphere([0.3, 0.3, 0.3]))
    with pytest.raises(ValueError) as refused:
        minimize(objective, x0, None, None, MAX_BB_EVAL=60, **{keyword: text})
    assert str(refused.value) == 'the value of %s, "%s", cannot be read: %s' % (keyword, text, why)
    assert objective.calls == 0
    assert capfd.readouterr().err == ""


UNREADABLE_VALUES = [
    # (case, the option of the screen alone that cannot be read, its value as
    # the warning shows it): the run is the same without it. The module's
    # silent default holds, as without the option.
    ("display degree not a number", {"DISPLAY_DEGREE": "bogus"}, "bogus"),
    ("display header not a number", {"DISPLAY_HEADER": "often"}, "often"),
]


@pytest.mark.parametrize("case, bad, value", UNREADABLE_VALUES,
                         ids=[c[0] for c in UNREADABLE_VALUES])
def test_a_value_that_cannot_be_read_is_reported_and_ignored_alone(tmp_path, monkeypatch, capfd,
                                                                    case, bad, value):
    monkeypatch.chdir(tmp_path)
    keyword = next(iter(bad))
    plain, plain_result = _run(MAX_BB_EVAL=40, SOLUTION_FILE="plain.txt",
                               ADD_SEED_TO_FILE_NAMES="no")
    capfd.readouterr()
    objective, result = _run(MAX_BB_EVAL=40, **bad, SOLUTION_FILE="sol.txt",
                             ADD_SEED_TO_FILE_NAMES="no")
    out, err = capfd.readouterr()

    assert keyword in err and value in err, err
    assert "Unrecognized parameter" not in err, err
    # As if the option were not there.
    assert out == ""
    assert objective.sequence() == plain.sequence()
    assert (tmp_path / "sol.txt").read_text() == (tmp_path / "plain.txt").read_text()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["plain.txt", "sol.txt"]


# A budget given as its text, in any case, is that integer: the same run,
# its MAX_EVAL bound too.
@pytest.mark.parametrize("name", ["MAX_BB_EVAL", "max_bb_eval", "Max_Bb_Eval"])
@pytest.mark.parametrize("text", ["12", " 12", "+12"])
def test_a_budget_given_as_text_is_its_integer(name, text):
    assert _outcome({name: text}) == _outcome({"MAX_BB_EVAL": 12})

"""QARNO: derivative-free minimisation of costly blackbox functions."""

from array import array
from typing import Callable, Optional, SupportsIndex, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Vector = npt.NDArray[np.float64]
_Buffer = Union[_Vector, "array[float]", memoryview]
_Value = Union[float, int, np.floating]

def minimize(
    fun: Callable[[_Vector], Union[_Value, Tuple[_Value, ...]]],
    x0: _Buffer,
    lb: Optional[_Buffer],
    ub: Optional[_Buffer],
    /,
    *,
    MAX_BB_EVAL: Union[str, SupportsIndex] = ...,
    MAX_EVAL: Union[str, SupportsIndex] = ...,
    SEED: Union[str, SupportsIndex] = ...,
    max_bb_eval: Union[str, SupportsIndex] = ...,
    max_eval: Union[str, SupportsIndex] = ...,
    seed: Union[str, SupportsIndex] = ...,
    **options: str,
) -> Tuple[float, _Vector]:
    """Minimise fun over the box [lb, ub] without derivatives; returns (f, x).

    MAX_BB_EVAL, MAX_EVAL and SEED take an integer or its decimal text,
    every other option a text, as on a parameter line (DISPLAY_DEGREE="2");
    a name in any case is its upper-case name (max_bb_eval=50 is MAX_BB_EVAL=50).
    A call of fun that raises an Exception is a failed evaluation, and the run
    goes on; KeyboardInterrupt, SystemExit and the other exceptions that are
    no Exception end the run and reach the caller. So does an error that a call
    of fun raises once the program's own handler of SIGINT, SIGTERM or SIGHUP
    took that signal during it, or once another handler of the program's
    raised during it on a signal that fun did not cause (a batch system's
    SIGUSR1, a watchdog's SIGALRM, a timer armed before minimize, one-shot or
    periodic), and what a handler of the program raises between calls; a timer
    that fun arms, a signal that fun or a process it started sends, is the
    call's own.
    """
    ...

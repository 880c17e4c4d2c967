"""Timing harness: medians of repeated calls on one clock, compared tools timed alternately.

The default clock is the CPU time of this process (all its threads): other processes on a shared
machine inflate it far less than wall time, and a peer that runs threads is charged for all of
them. Every tool runs on the calling thread unless it starts its own.
"""

from __future__ import annotations

import gc
import multiprocessing
import statistics
import time
from collections.abc import Callable, Mapping
from dataclasses import dataclass
from typing import Any

CLOCKS: dict[str, Callable[[], float]] = {
    "process": time.process_time,
    "thread": time.thread_time,
    "wall": time.perf_counter,
}
CLOCK_NOTES = {
    "process": "CPU time of the benchmark process, all its threads (`time.process_time`)",
    "thread": "CPU time of the calling thread (`time.thread_time`)",
    "wall": "wall time (`time.perf_counter`)",
}

# A case slower than the first bound gets at most 3 repetitions, one slower than the second a
# single one: the median needs no more where one call outlasts the noise.
FEW_REPS_AFTER = 4.0
ONE_REP_AFTER = 20.0


class Clock:
    def __init__(self, name: str = "process") -> None:
        self.name = name
        self.now = CLOCKS[name]


@dataclass
class Timing:
    """Median seconds of a call, how many repetitions it took, and its last result."""

    seconds: float | None
    reps: int
    result: Any = None

    @property
    def stopped(self) -> bool:
        return self.seconds is None


def _allowed_reps(first: float, wanted: int) -> int:
    if first > ONE_REP_AFTER:
        return 1
    if first > FEW_REPS_AFTER:
        return min(wanted, 3)
    return wanted


def alternate(
    clock: Clock,
    runs: Mapping[str, Callable[[], Any]],
    reps: int,
    max_reps: Mapping[str, int] | None = None,
) -> dict[str, Timing]:
    """Times every run in turn, round after round, so that all see the same background load.

    Parameters
    ----------
    clock : Clock
        What is read before and after each call.
    runs : mapping of str to callable
        The calls, by name; each takes no argument.
    reps : int
        Repetitions of a fast run. A run slower than FEW_REPS_AFTER seconds gets at most 3,
        one slower than ONE_REP_AFTER a single one.
    max_reps : mapping of str to int, optional
        Fewer repetitions for some runs; the others stop rotating when they are done.

    Returns
    -------
    dict of str to Timing
        Median seconds, repetitions and the last result of each run, for checks that compare
        what the tools produced.
    """
    limits = {name: min(reps, (max_reps or {}).get(name, reps)) for name in runs}
    times: dict[str, list[float]] = {name: [] for name in runs}
    last: dict[str, Any] = {}
    while any(len(times[name]) < limits[name] for name in runs):
        for name, run in runs.items():
            if len(times[name]) >= limits[name]:
                continue
            last.pop(name, None)
            gc.collect()
            start = clock.now()
            result = run()
            times[name].append(clock.now() - start)
            last[name] = result
            limits[name] = _allowed_reps(times[name][0], limits[name])
    return {
        name: Timing(statistics.median(times[name]), len(times[name]), last.get(name))
        for name in runs
    }


def _time_into(clock_name: str, run: Callable[[], Any], connection) -> None:
    now = CLOCKS[clock_name]
    start = now()
    run()
    connection.send(now() - start)
    connection.close()


def capped(clock: Clock, run: Callable[[], Any], reps: int, cap_seconds: float) -> Timing:
    """Times one call that may take far too long.

    The first repetition runs in a forked child that is stopped after `cap_seconds`; the
    Timing's seconds are None then. The other repetitions run here, as many as the first
    one's time allows. The result is not returned: it stays in the child.
    """
    context = multiprocessing.get_context("fork")
    receiver, sender = context.Pipe(duplex=False)
    child = context.Process(target=_time_into, args=(clock.name, run, sender))
    child.start()
    sender.close()
    first = None
    if receiver.poll(cap_seconds):
        try:
            first = receiver.recv()
        except EOFError as closed:  # the child died before it could answer
            child.join()
            raise RuntimeError(
                f"the capped call failed in its child (exit {child.exitcode})") from closed
    else:
        child.kill()
    child.join()
    if first is None:
        return Timing(None, 0)
    times = [first]
    while len(times) < _allowed_reps(first, reps):
        gc.collect()
        start = clock.now()
        run()
        times.append(clock.now() - start)
    return Timing(statistics.median(times), len(times))

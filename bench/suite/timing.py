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

    A run leaves the rotation once it has its repetitions: `reps`, fewer when it is slow (see
    FEW_REPS_AFTER) or when `max_reps` caps it. The last result of each run is returned, for
    checks that compare what the tools produced.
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


def measure(clock: Clock, run: Callable[[], Any], reps: int) -> Timing:
    return alternate(clock, {"run": run}, reps)["run"]


def _time_into(clock_name: str, run: Callable[[], Any], connection) -> None:
    now = CLOCKS[clock_name]
    start = now()
    run()
    connection.send(now() - start)
    connection.close()


def capped(clock: Clock, run: Callable[[], Any], reps: int, cap_seconds: float) -> Timing:
    """Like `measure`, for a call that may take far too long: the first repetition runs in a
    forked child that is stopped at the cap (seconds None then); the others run only when
    the first was quick."""
    context = multiprocessing.get_context("fork")
    receiver, sender = context.Pipe(duplex=False)
    child = context.Process(target=_time_into, args=(clock.name, run, sender))
    child.start()
    sender.close()
    first = receiver.recv() if receiver.poll(cap_seconds) else None
    if first is None:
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

"""What every benchmark module gets: the run's scale, clock and progress reporting."""

from __future__ import annotations

import os
import sys
from collections.abc import Callable, Mapping
from dataclasses import dataclass, field
from typing import Any, TypeVar

from suite.results import Section
from suite.timing import Clock, Timing, alternate, capped

T = TypeVar("T")


@dataclass
class LoadWatch:
    """The highest 1-minute load average seen at the start of any case."""

    highest: float = 0.0
    last: float = 0.0  # the load at the start of the latest case, for its figures

    def sample(self) -> float:
        load = os.getloadavg()[0]
        self.highest = max(self.highest, load)
        self.last = load
        return load


@dataclass
class Context:
    """Handed to every benchmark: whether this is a smoke run, the clock, the repetitions."""

    quick: bool
    clock: Clock
    reps: int
    load: LoadWatch = field(default_factory=LoadWatch)

    def sized(self, full: T, quick: T) -> T:
        """The full run's value, or the smoke run's: a module keeps its own sizes."""
        return quick if self.quick else full

    def time(
        self, runs: Mapping[str, Callable[[], Any]], max_reps: Mapping[str, int] | None = None
    ) -> dict[str, Timing]:
        """The runs timed alternately; see `suite.timing.alternate`."""
        return alternate(self.clock, runs, self.reps, max_reps)

    def time_capped(self, run: Callable[[], Any], cap_seconds: float) -> Timing:
        """One run that may never end, stopped at the cap; see `suite.timing.capped`."""
        return capped(self.clock, run, self.reps, cap_seconds)

    def progress(self, message: str) -> None:
        """Announces the next case on stderr with the load it starts under."""
        load = self.load.sample()
        print(f"  {message}  (load {load:.2f})", file=sys.stderr, flush=True)


@dataclass(frozen=True)
class Benchmark:
    """One registered benchmark.

    Parameters
    ----------
    name : str
        What `--only` selects it by.
    run : callable
        `run(ctx) -> Section`: measures, and returns its tables, targets and plot series.
    """

    name: str
    run: Callable[[Context], Section]

"""Univariate absolute error against our own squared error on the same data and against the
scikit-learn tree's absolute_error."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.cases.univariate import limit_sets
from suite.context import Benchmark, Context
from suite.results import Section, Series, Table, Target, ms, power_of_ten, ratio, times

SKLEARN_BOUND = 10.0
SQUARED_BOUND = 4.0
# scikit-learn's absolute_error grows far faster than n log n; a run past this is stopped.
SKLEARN_CAP_SECONDS = 120.0


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**6, 10**7], quick=[10**3, 10**4])
    sklearn_n = sizes[0]
    section = Section(
        "Absolute error",
        intro="The column and float32 target of the section above. Ours against our own "
              "squared error, alternately; the scikit-learn tree's absolute_error runs once "
              f"(it takes seconds per fit), only at n = {power_of_ten(sklearn_n)} with 8 "
              f"leaves, on the finite rows, and is stopped after {SKLEARN_CAP_SECONDS:.0f} s.",
    )
    rows = []
    points: dict[int, list[tuple[int, float]]] = {8: [], 32: []}
    squared_points = []
    sklearn_points = []
    for n in sizes:
        column = data.lognormal(n)
        finite = column.finite()
        xf, yf = column.x[finite], column.targets[finite]
        for leaves, min_leaf in limit_sets(n):
            ctx.progress(f"absolute error n={n} {leaves} leaves")
            timed = ctx.time({
                "absolute": partial(ours.train, "absolute_error", column.x, column.targets,
                                    min_leaf, leaves),
                "squared": partial(ours.train, "squared_error", column.x, column.targets,
                                   min_leaf, leaves),
            })
            absolute, squared = timed["absolute"].seconds, timed["squared"].seconds
            sklearn = None
            if n == sklearn_n and leaves == 8:
                ctx.progress(f"sklearn absolute_error n={n} {leaves} leaves")
                sklearn = ctx.time_capped(
                    partial(peers.fit_sklearn, "absolute_error", xf, yf, min_leaf, leaves),
                    SKLEARN_CAP_SECONDS,
                )
                section.targets.append(Target(
                    f"absolute error, 8 leaves, n = {power_of_ten(n)}: sklearn absolute_error "
                    "/ ours", ratio(sklearn.seconds, absolute), SKLEARN_BOUND, at_most=False,
                    note="sklearn stopped at the cap" if sklearn.stopped else ""))
                if sklearn.seconds is not None:
                    sklearn_points.append((n, sklearn.seconds))
            over_squared = ratio(absolute, squared)
            section.targets.append(Target(
                f"absolute error, {leaves} leaves, n = {power_of_ten(n)}: ours / our squared "
                "error", over_squared, SQUARED_BOUND))
            points[leaves].append((n, absolute))
            if leaves == 8:
                squared_points.append((n, squared))
            sklearn_text = "—" if sklearn is None else (
                f"> {SKLEARN_CAP_SECONDS:.0f} s" if sklearn.stopped else ms(sklearn.seconds))
            rows.append([
                power_of_ten(n), f"{leaves}, min {min_leaf:,}", str(timed["absolute"].reps),
                ms(absolute), ms(squared), times(over_squared), sklearn_text,
                times(ratio(None if sklearn is None else sklearn.seconds, absolute)),
            ])
    section.tables.append(Table(
        ["n", "leaves, min leaf", "reps", "ours absolute ms", "ours squared ms",
         "absolute / squared", "sklearn absolute_error ms", "sklearn / ours"], rows))
    for leaves, line in points.items():
        section.series.append(Series("absolute_error", f"ours, {leaves} leaves", line, ours=True))
    section.series.append(Series("absolute_error", "ours squared error, 8 leaves",
                                 squared_points, ours=True))
    section.series.append(Series("absolute_error", "sklearn, 8 leaves", sklearn_points))
    return section


BENCHMARK = Benchmark("absolute_error", run)

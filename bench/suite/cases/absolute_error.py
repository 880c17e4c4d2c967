"""Univariate absolute error against our own squared error on the same data and against the
scikit-learn tree's absolute_error, on targets of every shape."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.cases.univariate import limit_sets
from suite.context import Benchmark, Context
from suite.results import Section, Series, Table, Target, ms, power_of_ten, ratio, times

SKLEARN_BOUND = 10.0
# The benchmark's own smooth target keeps the bound it met first; the shapes where many
# boundaries come close (noise, ties, heavy tails) get the looser one.
SQUARED_BOUND = {"sine signal": 4.0}
SQUARED_BOUND_OTHER_SHAPES = 6.0
# scikit-learn's absolute_error grows far faster than n log n; a run past this is stopped.
SKLEARN_CAP_SECONDS = 120.0


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**6, 10**7], quick=[10**3, 10**4])
    sklearn_n = sizes[0]
    section = Section(
        "Absolute error",
        intro="The lognormal column of the section above with float32 targets of six shapes: "
              "its own sine signal, 2x + N(0, 1), x + lognormal noise (a heavy tail), Poisson "
              "counts whose mean follows the value (ties everywhere), pure N(0, 1) noise and two "
              "clusters of noise at -5 and 5 (the median by the gap between them). "
              "Ours against our own squared error, alternately; the scikit-learn tree's "
              f"absolute_error runs once (it takes seconds per fit), only at n = "
              f"{power_of_ten(sklearn_n)} with 8 leaves, on the finite rows, and is stopped "
              f"after {SKLEARN_CAP_SECONDS:.0f} s.",
    )
    rows = []
    points: dict[tuple[str, int], list[tuple[int, float]]] = {}
    squared_points = []
    sklearn_points = []
    for n in sizes:
        base = data.lognormal(n)
        finite = base.finite()
        for shape in data.TARGET_SHAPES:
            column = data.with_target(base, shape)
            xf, yf = column.x[finite], column.targets[finite]
            for leaves, min_leaf in limit_sets(n):
                ctx.progress(f"absolute error {shape} n={n} {leaves} leaves")
                load = ctx.load.last
                timed = ctx.time({
                    "absolute": partial(ours.train, "absolute_error", column.x, column.targets,
                                        min_leaf, leaves),
                    "squared": partial(ours.train, "squared_error", column.x, column.targets,
                                       min_leaf, leaves),
                })
                absolute, squared = timed["absolute"].seconds, timed["squared"].seconds
                name = f"absolute error, {shape}, {leaves} leaves, n = {power_of_ten(n)}"
                sklearn = None
                if n == sklearn_n and leaves == 8:
                    ctx.progress(f"sklearn absolute_error {shape} n={n} {leaves} leaves")
                    sklearn = ctx.time_capped(
                        partial(peers.fit_sklearn, "absolute_error", xf, yf, min_leaf, leaves),
                        SKLEARN_CAP_SECONDS,
                    )
                    section.targets.append(Target(
                        f"{name}: sklearn absolute_error / ours",
                        ratio(sklearn.seconds, absolute), SKLEARN_BOUND, at_most=False,
                        note="sklearn stopped at the cap" if sklearn.stopped else "",
                        load=max(load, ctx.load.last)))
                    if sklearn.seconds is not None and shape == data.TARGET_SHAPES[0]:
                        sklearn_points.append((n, sklearn.seconds))
                over_squared = ratio(absolute, squared)
                section.targets.append(Target(
                    f"{name}: ours / our squared error", over_squared,
                    SQUARED_BOUND.get(shape, SQUARED_BOUND_OTHER_SHAPES), load=load))
                points.setdefault((shape, leaves), []).append((n, absolute))
                if leaves == 8 and shape == data.TARGET_SHAPES[0]:
                    squared_points.append((n, squared))
                sklearn_text = "—" if sklearn is None else (
                    f"> {SKLEARN_CAP_SECONDS:.0f} s" if sklearn.stopped else ms(sklearn.seconds))
                rows.append([
                    shape, power_of_ten(n), f"{leaves}, min {min_leaf:,}",
                    str(timed["absolute"].reps), ms(absolute), ms(squared),
                    times(over_squared), sklearn_text,
                    times(ratio(None if sklearn is None else sklearn.seconds, absolute)),
                    f"{load:.2f}",
                ])
    section.tables.append(Table(
        ["target", "n", "leaves, min leaf", "reps", "ours absolute ms", "ours squared ms",
         "absolute / squared", "sklearn absolute_error ms", "sklearn / ours", "load"], rows))
    for (shape, leaves), line in points.items():
        if shape in (data.TARGET_SHAPES[0], "pure noise"):
            section.series.append(Series("absolute_error", f"ours, {shape}, {leaves} leaves",
                                         line, ours=True))
    section.series.append(Series("absolute_error", "ours squared error, 8 leaves",
                                 squared_points, ours=True))
    section.series.append(Series("absolute_error", "sklearn, 8 leaves", sklearn_points))
    return section


BENCHMARK = Benchmark("absolute_error", run)

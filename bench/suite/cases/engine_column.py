"""The multi-column engine, `discretizers._engine`, on one large column: transform into
uint8 codes past the count-over-every-cut kernel, and one column's fit on one and on two
threads."""

from __future__ import annotations

import statistics
import time

import numpy as np
from discretizers import _engine

from suite import data
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

ASTYPE_BOUND = 3.0
# Above 128 cuts the engine leaves its count over every cut for a search.
TRANSFORM_LEAVES = 250
THREADS_BOUND = 0.6
THREAD_REPS = 7


def _transform(ctx: Context, section: Section) -> None:
    n = ctx.sized(full=10**7, quick=10**5)
    ctx.progress(f"engine transform of {n} values into uint8, {TRANSFORM_LEAVES} leaves")
    load = ctx.load.last
    training = data.lognormal(min(n, 10**6))
    request = _engine.FitRequest("gini", n_classes=2, max_leaf_nodes=TRANSFORM_LEAVES,
                                 min_gain=0.0)
    model = _engine.fit([training.x], training.labels.astype(np.int64), request)[0]
    cuts = model["cuts"]
    x = data.lognormal(n, seed=2).x
    out = np.empty((n, 1), np.uint8)

    def astype():
        with np.errstate(invalid="ignore"):  # NaN has no uint8 value; astype warns, goes on
            return x.astype(np.uint8)

    timed = ctx.time({
        "engine": lambda: _engine.transform([x], [model], out, n_threads=1),
        "astype": astype,
    })
    engine, cast = timed["engine"].seconds, timed["astype"].seconds
    expected = np.searchsorted(cuts, x).astype(np.int64)
    expected[~np.isfinite(x)] = len(cuts) + 1
    same = bool(np.array_equal(out[:, 0], expected))
    section.tables.append(Table(
        ["call", "ms", "time / `x.astype(np.uint8)`"],
        [[f"`_engine.transform`, {len(cuts)} cuts, 1 thread", ms(engine),
          times(ratio(engine, cast))],
         ["`x.astype(np.uint8)`", ms(cast), "1.00x"]],
        note=f"{n:,} lognormal float32 values (5% NaN) into the bins of a {len(cuts)}-cut Gini "
             "model; the two calls alternate. The engine's codes equal `np.searchsorted` of "
             f"the cuts with the missing values last: {same}.",
    ))
    section.targets.append(Target(
        f"engine transform of {power_of_ten(n)} values into uint8, {len(cuts)} cuts: ours / "
        "`x.astype(np.uint8)`", ratio(engine, cast), ASTYPE_BOUND, load=load))


def _wall_alternated(runs: dict, reps: int) -> dict[str, float]:
    seconds: dict[str, list[float]] = {name: [] for name in runs}
    for _ in range(reps):
        for name, run in runs.items():
            start = time.perf_counter()
            run()
            seconds[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in seconds.items()}


def _one_column_threads(ctx: Context, section: Section) -> None:
    n = ctx.sized(full=10**7, quick=10**5)
    column = data.lognormal(n)
    rows = []
    for criterion in ("gini", "squared_error"):
        ctx.progress(f"engine fit of one {n}-row column, {criterion}, 1 and 2 threads")
        load = ctx.load.last
        y = column.labels.astype(np.int64) if criterion == "gini" else column.targets
        classes = 2 if criterion == "gini" else 0

        def fit(threads, y=y, criterion=criterion, classes=classes):
            request = _engine.FitRequest(criterion, n_classes=classes, min_leaf_size=n // 100,
                                         max_leaf_nodes=32)
            return _engine.fit([column.x], y, request, n_threads=threads)

        wall = _wall_alternated({"1": lambda: fit(1), "2": lambda: fit(2)}, THREAD_REPS)
        load = max(load, ctx.load.sample())
        rows.append([criterion, ms(wall["1"]), ms(wall["2"]), times(ratio(wall["2"], wall["1"])),
                     f"{load:.2f}"])
        section.targets.append(Target(
            f"engine fit of one {power_of_ten(n)}-row column, {criterion}, 32 leaves: 2-thread "
            "/ 1-thread wall time", ratio(wall["2"], wall["1"]), THREADS_BOUND, load=load))
    section.tables.append(Table(
        ["criterion", "1 thread ms", "2 threads ms", "2 / 1", "load"], rows,
        note=f"Wall time, median of {THREAD_REPS} alternated runs; lognormal column with 5% "
             "NaN, min leaf 1%. On a shared machine the second core is only as free as the "
             "load says.",
    ))


def run(ctx: Context) -> Section:
    section = Section("Engine, one large column",
                      intro="`discretizers._engine` on a single column.")
    _transform(ctx, section)
    _one_column_threads(ctx, section)
    return section


BENCHMARK = Benchmark("engine_column", run)

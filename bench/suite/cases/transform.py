"""`transform` of a univariate discretizer against a memory-bound pass over the same values
and against the same binning done in NumPy."""

from __future__ import annotations

from functools import partial

import numpy as np

from suite import data, ours, peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

ASTYPE_BOUND = 3.0
LEAVES = 32


def run(ctx: Context) -> Section:
    n = ctx.sized(full=10**7, quick=10**5)
    train_n = min(n, 10**6)
    ctx.progress(f"transform of {n} values")
    training = data.lognormal(train_n)
    model = ours.train("gini", training.x, training.labels, train_n // 100, LEAVES)
    cuts = ours.implied_thresholds(model, training.x)
    missing_bin = len(cuts) + 1

    x = data.lognormal(n, seed=2).x
    x[np.random.default_rng(3).random(n) < 0.001] = np.inf
    X = x.reshape(-1, 1)
    same = bool(np.array_equal(model.transform(X), peers.searchsorted_bins(cuts, x, missing_bin)))
    timed = ctx.time({
        "ours": lambda: model.transform(X),
        "astype": lambda: peers.astype_uint64(x),
        "searchsorted": partial(peers.searchsorted_bins, cuts, x, missing_bin),
    })
    seconds = {name: timing.seconds for name, timing in timed.items()}
    section = Section(
        f"transform, n = {power_of_ten(n)}",
        intro=f"{n:,} float32 values (5% NaN, 0.1% +inf) into the {model.numLeaves} bins of a "
              f"Gini tree trained on {train_n:,} samples; the three calls alternate. "
              "`x.astype(np.uint64)` reads the same float32 values and writes one uint64 each, "
              "as transform must: the memory-bound floor. The NumPy binning searches the cut "
              "points the bins imply (float64, as the model holds them) and masks the missing "
              f"values; it gives the same bins as transform: {same}.",
    )
    section.tables.append(Table(
        ["call", "ms", "time / ours"],
        [
            ["`transform` (ours)", ms(seconds["ours"]), "1.00x"],
            ["`x.astype(np.uint64)`", ms(seconds["astype"]),
             times(ratio(seconds["astype"], seconds["ours"]))],
            ["`np.searchsorted` + missing mask", ms(seconds["searchsorted"]),
             times(ratio(seconds["searchsorted"], seconds["ours"]))],
        ],
    ))
    section.targets.append(Target(
        f"transform of {power_of_ten(n)} values: ours / `x.astype(np.uint64)`",
        ratio(seconds["ours"], seconds["astype"]), ASTYPE_BOUND))
    return section


BENCHMARK = Benchmark("transform", run)

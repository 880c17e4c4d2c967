"""`discretizers.TreeDiscretizer` against its peers and against its own engine.

1. fit on a 20-column float table: TreeDiscretizer (1 thread and all cores), a scikit-learn
   DecisionTreeClassifier per column with the same limits, and KBinsDiscretizer(quantile);
2. transform of one long column to WoE;
3. the Python layer's overhead: TreeDiscretizer fit + transform against the bare
   discretizers._engine calls on the same table (target: at most 10%).
"""

from __future__ import annotations

import os

import numpy as np
from discretizers import TreeDiscretizer, _engine

from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

MAX_BINS, MIN_SHARE = 10, 0.05
OVERHEAD_BOUND = 0.10


def table(n_rows: int, n_columns: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n_rows, n_columns))
    signal = X[:, : min(5, n_columns)].sum(axis=1) + rng.normal(size=n_rows)
    return np.asfortranarray(X), (signal > 0).astype(np.int64)


def sklearn_trees(X: np.ndarray, y: np.ndarray) -> None:
    from sklearn.tree import DecisionTreeClassifier

    for j in range(X.shape[1]):
        tree = DecisionTreeClassifier(max_leaf_nodes=MAX_BINS, min_samples_leaf=MIN_SHARE)
        tree.fit(X[:, j : j + 1], y)


def kbins(X: np.ndarray) -> None:
    from sklearn.preprocessing import KBinsDiscretizer

    KBinsDiscretizer(n_bins=MAX_BINS, strategy="quantile", encode="ordinal",
                     quantile_method="averaged_inverted_cdf", subsample=None).fit(X)


def default_request(X: np.ndarray, y: np.ndarray) -> _engine.FitRequest:
    """The request TreeDiscretizer's defaults send to the engine for this table: whatever the
    defaults grow (shape constraints, prebins), the bare calls must do the same work."""
    sent = []
    engine_fit = _engine.fit

    def recording_fit(columns, target, request, **options):
        sent.append(request)
        return engine_fit(columns, target, request, **options)

    _engine.fit = recording_fit
    try:
        TreeDiscretizer().fit(X, y)
    finally:
        _engine.fit = engine_fit
    return sent[0]


def engine_fit_transform(X: np.ndarray, y: np.ndarray, out: np.ndarray,
                         request: _engine.FitRequest) -> None:
    """What TreeDiscretizer asks of the engine, with the arguments prepared by hand."""
    columns = [X[:, j] for j in range(X.shape[1])]
    models = _engine.fit(columns, y, request)
    _engine.transform(columns, models, out)


def run(ctx: Context) -> Section:
    n_rows, n_columns = ctx.sized(full=(10**6, 20), quick=(20_000, 4))
    transform_rows = ctx.sized(full=10**7, quick=10**5)
    section = Section(
        f"TreeDiscretizer, {n_columns} columns x {power_of_ten(n_rows)} rows",
        intro=f"Float64 columns, binary target; limits max_bins={MAX_BINS}, "
              f"min_bin_size={MIN_SHARE} (the defaults); the run's clock, the tools "
              "alternating. The overhead of the Python layer is TreeDiscretizer's fit + "
              "transform (ordinal, float64 output) over the bare `_engine` calls that do the "
              f"same work, both on 1 thread (target: at most {OVERHEAD_BOUND:.0%}).",
    )
    X, y = table(n_rows, n_columns)
    ctx.progress(f"TreeDiscretizer fit, {n_columns} x {n_rows}")
    fits = ctx.time({
        "fit, TreeDiscretizer, 1 thread": lambda: TreeDiscretizer().fit(X, y),
        f"fit, TreeDiscretizer, n_jobs=-1 ({os.cpu_count()} cores)":
            lambda: TreeDiscretizer(n_jobs=-1).fit(X, y),
        "fit, DecisionTreeClassifier per column (same limits)": lambda: sklearn_trees(X, y),
        "fit, KBinsDiscretizer(quantile), no subsampling": lambda: kbins(X),
    })
    one = fits["fit, TreeDiscretizer, 1 thread"].seconds

    ctx.progress(f"TreeDiscretizer transform to WoE, {transform_rows} rows")
    big, big_y = table(transform_rows, 1, seed=1)
    woe = TreeDiscretizer(encode="woe").fit(big[: transform_rows // 10],
                                            big_y[: transform_rows // 10])
    transform = ctx.time({f"transform to WoE, {transform_rows:,} rows x 1 column":
                          lambda: woe.transform(big)})

    ctx.progress("TreeDiscretizer against the bare engine calls")
    out = np.empty((n_rows, n_columns), np.uint8)
    request = default_request(X, y)
    layers = ctx.time({
        "engine fit + transform (bare _engine calls, 1 thread)":
            lambda: engine_fit_transform(X, y, out, request),
        "TreeDiscretizer fit + transform (ordinal, float64 out, 1 thread)":
            lambda: TreeDiscretizer().fit(X, y).transform(X),
    })
    bare, layered = (timing.seconds for timing in layers.values())

    section.tables.append(Table(
        ["case", "ms", "vs TreeDiscretizer fit, 1 thread"],
        [[name, ms(timing.seconds), times(ratio(timing.seconds, one))]
         for timed in (fits, transform, layers) for name, timing in timed.items()]))
    overhead = None if bare is None or layered is None else (layered - bare) / layered
    section.targets.append(Target(
        f"TreeDiscretizer fit + transform, {n_columns} x {power_of_ten(n_rows)}: share of the "
        "time spent outside the engine", overhead, OVERHEAD_BOUND))
    return section


BENCHMARK = Benchmark("tree_discretizer", run)

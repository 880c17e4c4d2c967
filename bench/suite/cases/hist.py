"""The histogram fit against the exact one and the peers on one column of float32 values with a
binary target, one thread: the exact fit, the histogram fit (all steps, and each step alone:
summary, one statistics pass, tree on the prebins), scikit-learn's tree and LightGBM's one-tree
fit (when installed); the run's clock. The distributed fits are in `cluster`.
"""

from __future__ import annotations

from functools import partial

import numpy as np
from discretizers import _engine

from suite import peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio

HIST_BOUND_SECONDS = 0.15  # the whole histogram fit of 10^7 rows, 4096 bins
LEAVES = 10
DASK_COLUMNS = 4


def column(rows: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(rows, dtype=np.float32)
    y = (x + rng.standard_normal(rows, dtype=np.float32) > 0.5).astype(np.int64)
    return x, y


def one_machine(ctx: Context, rows: int, section: Section) -> float:
    """Times the fits of one column; returns the exact fit's seconds."""
    x, y = column(rows)
    common = {"n_classes": 2, "min_leaf_size": rows // 20, "max_leaf_nodes": LEAVES}
    exact_request = _engine.FitRequest("gini", **common)
    table_rows = []

    def add(runs: dict) -> dict:
        timed = ctx.time(runs)
        for name, timing in timed.items():
            table_rows.append([name, ms(timing.seconds)])
        return timed

    ctx.progress(f"hist: exact fit, {rows} rows")
    exact = add({"exact fit (engine)": partial(_engine.fit, [x], y, exact_request)})
    exact_seconds = exact["exact fit (engine)"].seconds
    whole = {}
    for bins in (256, 4096):
        ctx.progress(f"hist: histogram fit, {bins} bins")
        summaries = _engine.summarize([x], max_hist_bins=bins)
        borders = _engine.borders(summaries, max_hist_bins=bins)
        request = _engine.FitRequest("gini", max_hist_bins=bins, **common)
        stats = _engine.prebin_stats([x], y, borders, request)
        name = f"histogram fit, max_hist_bins={bins} (all steps)"
        timed = add({
            name: partial(_engine.fit, [x], y, request),
            "  summary (counting passes)": partial(_engine.summarize, [x], max_hist_bins=bins),
            "  statistics pass for given borders":
                partial(_engine.prebin_stats, [x], y, borders, request),
            "  tree from the statistics": partial(_engine.fit_prebins, stats, request),
        })
        whole[bins] = timed[name].seconds

    ctx.progress("hist: scikit-learn tree")
    from sklearn.tree import DecisionTreeClassifier

    add({f"scikit-learn DecisionTreeClassifier(max_leaf_nodes={LEAVES})": lambda: (
        DecisionTreeClassifier(max_leaf_nodes=LEAVES, min_samples_leaf=rows // 20)
        .fit(x.reshape(-1, 1), y))})
    if peers.available("lightgbm"):
        import lightgbm

        params = {"objective": "binary", "num_leaves": LEAVES, "min_data_in_leaf": rows // 20,
                  "num_threads": 1, "verbose": -1, "max_bin": 255}
        ctx.progress("hist: LightGBM one-tree fit")
        add({"LightGBM one-tree fit (255 bins, dataset construction included)": lambda: (
            lightgbm.train(params, lightgbm.Dataset(x.reshape(-1, 1), y), num_boost_round=1))})
    else:
        table_rows.append(["LightGBM one-tree fit", "not installed"])

    section.tables.append(Table(["fit", "ms"], table_rows,
                                note=f"One column of {rows:,} rows, binary target, one thread."))
    section.targets.append(Target(
        f"histogram fit, 4096 bins, n = {power_of_ten(rows)}: seconds / "
        f"{HIST_BOUND_SECONDS} s", ratio(whole[4096], HIST_BOUND_SECONDS) if rows == 10**7
        else None, 1.0, note="the bound holds at 10^7 rows"))
    return exact_seconds


def run(ctx: Context) -> Section:
    rows = ctx.sized(full=10**7, quick=10**5)
    section = Section(
        "Histogram fit",
        intro="The exact and histogram fits of one column on the run's clock, the tools "
              "alternating. "
              f"Target: the whole histogram fit of 10^7 rows at most {HIST_BOUND_SECONDS} s.",
    )
    one_machine(ctx, rows, section)
    return section


BENCHMARK = Benchmark("hist", run)

"""Times discretizers.TreeDiscretizer against its peers and against its own engine.

1. fit on a 20-column x 10^6-row float table: TreeDiscretizer (1 thread and all cores),
   a scikit-learn DecisionTreeClassifier per column with the same limits, and
   KBinsDiscretizer(strategy="quantile");
2. transform of 10^7 rows to WoE;
3. the Python layer's overhead: TreeDiscretizer fit + transform against the bare
   discretizers._engine calls on the same table (target: at most 10%).

Medians of wall-clock and CPU time (the CPU time of the process, all threads); the
machine's load average is recorded with the figures, since a shared machine inflates
wall-clock times.
Usage: python bench/tree_discretizer_bench.py [--quick] [--output PATH]
"""

import argparse
import os
import platform
import statistics
import subprocess
import time
from pathlib import Path

import numpy as np
from discretizers import TreeDiscretizer, _engine
from sklearn.preprocessing import KBinsDiscretizer
from sklearn.tree import DecisionTreeClassifier

MAX_BINS, MIN_SHARE = 10, 0.05


def table(n_rows, n_columns, seed=0):
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n_rows, n_columns))
    signal = X[:, : min(5, n_columns)].sum(axis=1) + rng.normal(size=n_rows)
    return np.asfortranarray(X), (signal > 0).astype(np.int64)


def timed(action):
    """Wall-clock and CPU seconds of one call."""
    wall, cpu = time.perf_counter(), time.process_time()
    action()
    return time.perf_counter() - wall, time.process_time() - cpu


def median_time(action, repeats):
    runs = [timed(action) for _ in range(repeats)]
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def alternating(first, second, repeats):
    """Fastest of several runs of two actions taken in turn: load from other processes
    only ever adds time, and taking turns lets a change in load hit both alike."""
    runs = [(timed(first), timed(second)) for _ in range(repeats)]
    return [(min(r[k][0] for r in runs), min(r[k][1] for r in runs)) for k in (0, 1)]


def sklearn_trees(X, y):
    for j in range(X.shape[1]):
        tree = DecisionTreeClassifier(max_leaf_nodes=MAX_BINS, min_samples_leaf=MIN_SHARE)
        tree.fit(X[:, j : j + 1], y)


def engine_fit_transform(X, y, out):
    """What TreeDiscretizer asks of the engine, with the arguments prepared by hand."""
    columns = [X[:, j] for j in range(X.shape[1])]
    leaf = int(np.ceil(MIN_SHARE * X.shape[0]))
    models = _engine.fit(columns, y, criterion="gini", n_classes=2, min_leaf_size=leaf,
                         max_leaf_nodes=MAX_BINS)  # fmt: skip
    _engine.transform(columns, [m["cuts"] for m in models], out)


def run(n_rows, n_columns, transform_rows, repeats):
    X, y = table(n_rows, n_columns)
    loads = [os.getloadavg()]
    rows = []

    one = median_time(lambda: TreeDiscretizer().fit(X, y), repeats)
    every = median_time(lambda: TreeDiscretizer(n_jobs=-1).fit(X, y), repeats)
    trees = median_time(lambda: sklearn_trees(X, y), max(1, repeats // 3))
    kbins = median_time(
        lambda: KBinsDiscretizer(n_bins=MAX_BINS, strategy="quantile", encode="ordinal",
                                 quantile_method="averaged_inverted_cdf", subsample=None).fit(X),
        repeats,
    )  # fmt: skip
    rows.append(("fit, TreeDiscretizer, 1 thread", one))
    rows.append((f"fit, TreeDiscretizer, n_jobs=-1 ({os.cpu_count()} cores)", every))
    rows.append(("fit, DecisionTreeClassifier per column (same limits)", trees))
    rows.append(("fit, KBinsDiscretizer(quantile), no subsampling", kbins))
    loads.append(os.getloadavg())

    big, big_y = table(transform_rows, 1, seed=1)
    woe = TreeDiscretizer(encode="woe").fit(
        big[: transform_rows // 10], big_y[: transform_rows // 10]
    )
    woe_time = median_time(lambda: woe.transform(big), repeats)
    rows.append((f"transform to WoE, {transform_rows:,} rows x 1 column", woe_time))

    out = np.empty((n_rows, n_columns), np.uint8)
    bare, layered = alternating(
        lambda: engine_fit_transform(X, y, out),
        lambda: TreeDiscretizer().fit(X, y).transform(X),
        max(repeats, 7 if repeats > 1 else 1),
    )
    rows.append(("engine fit + transform (bare _engine calls, 1 thread)", bare))
    rows.append(("TreeDiscretizer fit + transform (ordinal, float64 out, 1 thread)", layered))
    loads.append(os.getloadavg())
    overhead = [(layered[k] - bare[k]) / layered[k] for k in (0, 1)]
    return rows, overhead, trees[1] / one[1], kbins[1] / one[1], loads


def commit() -> str:
    """The checked-out commit, when the script runs inside the repository."""
    try:
        return subprocess.run(
            ["git", "rev-parse", "--short", "HEAD"], capture_output=True, text=True, check=True,
            cwd=Path(__file__).resolve().parent,
        ).stdout.strip()  # fmt: skip
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def report(n_rows, n_columns, rows, overhead, tree_ratio, kbins_ratio, loads):
    load_text = ", ".join(f"{a:.1f}" for a, _, _ in loads)
    lines = [
        "# TreeDiscretizer benchmark",
        "",
        (
            f"Table: {n_columns} float64 columns x {n_rows:,} rows, binary target; limits "
            f"max_bins={MAX_BINS}, min_bin_size={MIN_SHARE} (the defaults); commit {commit()}. "
            f"Machine: {platform.processor() or platform.machine()}, `os.cpu_count()` = "
            f"{os.cpu_count()}; 1-minute load average at start, middle and end: {load_text} "
            "(a shared machine: other builds inflate every figure)."
        ),
        "",
        "| case | wall-clock s | CPU s |",
        "|---|---|---|",
        *[f"| {name} | {wall:.3f} | {cpu:.3f} |" for name, (wall, cpu) in rows],
        "",
        f"- CPU time, scikit-learn tree per column / TreeDiscretizer (1 thread): {tree_ratio:.1f}x",
        f"- CPU time, KBinsDiscretizer(quantile) / TreeDiscretizer (1 thread): {kbins_ratio:.2f}x",
        (
            f"- Python layer's overhead over the engine in fit + transform: {100 * overhead[1]:.1f}% "
            f"of CPU time, {100 * overhead[0]:.1f}% of wall-clock time (fastest of 7 alternating "
            "runs each; target: at most 10%)"
        ),
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="tiny sizes, to check the script")
    parser.add_argument("--output", type=Path,
                        default=Path(__file__).resolve().parent / "results" / "tree_discretizer.md")  # fmt: skip
    args = parser.parse_args()
    n_rows, n_columns, transform_rows, repeats = (
        (20_000, 4, 100_000, 1) if args.quick else (1_000_000, 20, 10_000_000, 3)
    )
    text = report(n_rows, n_columns, *run(n_rows, n_columns, transform_rows, repeats))
    print(text)
    if not args.quick:
        args.output.write_text(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Benchmarks of the multi-column engine, `discretizers._engine`.

Measures, in wall-clock time (the engine's work runs on threads a per-thread CPU clock
does not see):

- fit of 20 numeric columns x 10^6 rows with 1 and 2 threads, against a loop over
  `Discretizers` (one Train per column, as a user writes it) and a loop over
  scikit-learn trees with the same leaf limit;
- transform of 10^7 float32 values of one column into uint8 bins, against the
  memory-bound pass `x.astype(np.uint8)`;
- peak resident-set growth of a 20-column fit with 2 threads against a one-column
  fit, each in a fresh interpreter;
- how much work a pure-Python thread gets done while a fit runs, against the same
  time idle (the engine releases the interpreter lock; `Discretizers` does not).

Writes `bench/results/engine.md` with the machine's load average before and after.
`--quick` runs smaller sizes for a smoke test and writes nothing.
"""

from __future__ import annotations

import argparse
import os
import platform
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

import Discretizers
import numpy as np
from discretizers import _engine

RESULTS = Path(__file__).resolve().parent / "results" / "engine.md"
MAX_LEAF_NODES = 32


def table(rows: int, columns: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """Float32 features with 1% NaN and a binary target that depends on a few of them."""
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((rows, columns), dtype=np.float32)
    signal = X[:, 0] + 0.5 * X[:, min(1, columns - 1)]
    y = (signal + rng.standard_normal(rows, dtype=np.float32) > 0).astype(np.int64)
    X[rng.random((rows, columns), dtype=np.float32) < 0.01] = np.nan
    return X, y


def wall(fn, repeats: int) -> float:
    """Median wall-clock seconds of fn() over repeats calls."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def engine_fit(X, y, n_threads):
    return _engine.fit([X[:, j] for j in range(X.shape[1])], y, criterion="gini", n_classes=2,
                       max_leaf_nodes=MAX_LEAF_NODES, n_threads=n_threads)


def discretizers_loop(X, y):
    labels = y.astype(np.uint64)
    for j in range(X.shape[1]):
        d = Discretizers.UnivariateClassificationDiscretizer("gini")
        d.Train(X, np.array([j], np.uint64), labels, 2, maxLeafNodes=MAX_LEAF_NODES)


def sklearn_loop(X, y):
    from sklearn.tree import DecisionTreeClassifier

    for j in range(X.shape[1]):
        DecisionTreeClassifier(max_leaf_nodes=MAX_LEAF_NODES).fit(X[:, j:j + 1], y)


def fit_speed(rows: int, columns: int, repeats: int) -> dict[str, tuple[float, float]]:
    """Median wall-clock and process CPU seconds (every thread) of each contender."""
    X, y = table(rows, columns)
    times: dict[str, list[tuple[float, float]]] = {}
    # Alternated so that a change of load hits every contender alike.
    for _ in range(repeats):
        for name, fn in (("engine, 1 thread", lambda: engine_fit(X, y, 1)),
                         ("engine, 2 threads", lambda: engine_fit(X, y, 2)),
                         ("Discretizers loop", lambda: discretizers_loop(X, y)),
                         ("scikit-learn tree loop", lambda: sklearn_loop(X, y))):
            cpu = time.process_time()
            seconds = wall(fn, 1)
            times.setdefault(name, []).append((seconds, time.process_time() - cpu))
    return {name: (statistics.median(w for w, _ in t), statistics.median(c for _, c in t))
            for name, t in times.items()}


def transform_speed(values: int, repeats: int) -> dict[str, float]:
    X, y = table(values // 10, 1, seed=1)
    rng = np.random.default_rng(2)
    x = rng.standard_normal(values, dtype=np.float32)
    x[rng.random(values, dtype=np.float32) < 0.01] = np.nan
    out = np.empty((values, 1), np.uint8)
    with np.errstate(invalid="ignore"):  # NaN has no uint8 value; astype warns and goes on
        times = {"x.astype(np.uint8)": wall(lambda: x.astype(np.uint8), repeats)}
    for leaves in (16, MAX_LEAF_NODES, 250):
        cuts = _engine.fit([X[:, 0]], y, criterion="gini", n_classes=2,
                           max_leaf_nodes=leaves, min_gain=0.0)[0]["cuts"]
        for n_threads in (1, 2):
            times[f"engine, {len(cuts)} cuts, {n_threads} thread(s)"] = wall(
                lambda c=cuts, t=n_threads: _engine.transform([x], [c], out, n_threads=t),
                repeats)
    return times


MEMORY_CHILD = """
import sys
import numpy as np
from discretizers import _engine
sys.path.insert(0, {bench!r})
from engine_bench import MAX_LEAF_NODES, table

def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) * 1024 for line in f if line.startswith(key))

X, y = table({rows}, {columns})
columns = [X[:, j] for j in range({used})]
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # the peak resident set restarts from here
before = status("VmRSS:")
models = _engine.fit(columns, y, criterion="gini", n_classes=2, max_leaf_nodes=MAX_LEAF_NODES,
                     n_threads={threads})
model_bytes = sum(v.nbytes for m in models for v in m.values() if isinstance(v, np.ndarray))
print(status("VmHWM:") - before, model_bytes)
"""


def peak_growth(rows: int, columns: int, used: int, threads: int) -> tuple[int, int]:
    """Peak resident-set growth of one fit and the models' size, in a fresh interpreter."""
    code = MEMORY_CHILD.format(bench=str(Path(__file__).resolve().parent), rows=rows,
                               columns=columns, used=used, threads=threads)
    result = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                            text=True)
    growth, model_bytes = map(int, result.stdout.split())
    return growth, model_bytes


def python_thread_work(rows: int, columns: int) -> dict[str, float]:
    """Loop iterations per second of a pure-Python thread while each fit runs, and idle."""
    X, y = table(rows, columns, seed=3)
    counts = {}

    def count_while(fn) -> float:
        done = threading.Event()
        counter = [0]

        def spin():
            n = 0
            while not done.is_set():
                for _ in range(1000):
                    n += 1
            counter[0] = n

        worker = threading.Thread(target=spin)
        start = time.perf_counter()
        worker.start()
        fn()
        done.set()
        worker.join()
        return counter[0] / (time.perf_counter() - start)

    counts["idle"] = count_while(lambda: time.sleep(2.0))
    counts["engine fit, 1 thread"] = count_while(lambda: engine_fit(X, y, 1))
    counts["engine fit, 2 threads"] = count_while(lambda: engine_fit(X, y, 2))
    counts["Discretizers loop"] = count_while(lambda: discretizers_loop(X, y))
    return counts


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="small sizes; writes nothing")
    args = parser.parse_args()
    rows, columns, values, repeats = (10**6, 20, 10**7, 3)
    if args.quick:
        rows, values, repeats = 10**5, 10**6, 1

    load_before = os.getloadavg()
    fit = fit_speed(rows, columns, repeats)
    transform = transform_speed(values, 2 * repeats + 1)
    growth_all, models_all = peak_growth(rows, columns, columns, 2)
    growth_one, models_one = peak_growth(rows, columns, 1, 1)
    work = python_thread_work(rows // 2, columns)
    load_after = os.getloadavg()

    speedup = fit["engine, 1 thread"][0] / fit["engine, 2 threads"][0]
    astype = transform["x.astype(np.uint8)"]
    memory_ratio = (growth_all - models_all) / growth_one
    lines = [
        "# Engine benchmarks",
        "",
        f"Machine: {platform.machine()}, {os.cpu_count()} cores, Python "
        f"{platform.python_version()}. Load average (1, 5, 15 min) before: "
        + ", ".join(f"{v:.2f}" for v in load_before) + "; after: "
        + ", ".join(f"{v:.2f}" for v in load_after) + ".",
        "All times are wall-clock medians.",
        "",
        f"## Fit: {columns} columns x {rows:,} rows, gini, max_leaf_nodes={MAX_LEAF_NODES}",
        "",
        "| contender | wall s | vs engine, 2 threads | CPU s, all threads |",
        "|---|---|---|---|",
        *[f"| {name} | {t:.2f} | {t / fit['engine, 2 threads'][0]:.2f}x | {cpu:.2f} |"
          for name, (t, cpu) in fit.items()],
        "",
        f"Speedup of 2 threads over 1: **{speedup:.2f}x** (target >= 1.8x).",
        "",
        f"## Transform: {values:,} float32 values, 1 column, into uint8",
        "",
        "| contender | ms | vs astype |",
        "|---|---|---|",
        *[f"| {name} | {t * 1e3:.1f} | {t / astype:.2f}x |" for name, t in transform.items()],
        "",
        "Target: at most 3x the time of `x.astype(np.uint8)`.",
        "",
        "## Peak resident-set growth of a fit (fresh interpreter each)",
        "",
        "| fit | growth (MiB) | models (KiB) |",
        "|---|---|---|",
        f"| {columns} columns, 2 threads | {growth_all / 2**20:.1f} | {models_all / 1024:.1f} |",
        f"| 1 column, 1 thread | {growth_one / 2**20:.1f} | {models_one / 1024:.1f} |",
        "",
        (f"({columns}-column growth - its models) / one-column growth: **{memory_ratio:.2f}** "
        "(target <= 2)."),
        "",
        f"## A pure-Python thread during a fit ({columns} columns x {rows // 2:,} rows)",
        "",
        "| while | loop iterations per second | vs idle |",
        "|---|---|---|",
        *[f"| {name} | {c:,.0f} | {c / work['idle']:.2f} |" for name, c in work.items()],
        "",
    ]
    report = "\n".join(lines)
    print(report)
    if not args.quick:
        RESULTS.parent.mkdir(exist_ok=True)
        RESULTS.write_text(report)


if __name__ == "__main__":
    main()

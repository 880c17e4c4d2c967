"""The multi-column engine, `discretizers._engine`, in wall-clock time: its work runs on threads
that a per-thread clock does not see, and its point is the wall time they save.

- fit of 20 numeric columns with 1 and 2 threads, against a loop over `Discretizers` (one Train
  per column, as a user writes it) and a loop over scikit-learn trees with the same leaf limit;
- transform of one float32 column into uint8 bins, against the memory-bound `x.astype(np.uint8)`;
- peak resident-set growth of a 20-column fit with 2 threads against a one-column fit, each in
  a fresh interpreter;
- how much a pure-Python thread gets done while a fit runs (the engine releases the interpreter
  lock; `Discretizers` does not).
"""

from __future__ import annotations

import threading
import time
from collections.abc import Callable
from typing import Any

import Discretizers
import numpy as np
from discretizers import _engine

from suite.context import Benchmark, Context
from suite.memory import peak_growth
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times
from suite.timing import Clock, alternate

MAX_LEAF_NODES = 32
COLUMNS = 20
SPEEDUP_BOUND = 1.8
TRANSFORM_BOUND = 3.0
MEMORY_BOUND = 2.0
WALL = Clock("wall")


def table(rows: int, columns: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """Float32 features with 1% NaN and a binary target that depends on a few of them."""
    rng = np.random.default_rng(seed)
    X = rng.standard_normal((rows, columns), dtype=np.float32)
    signal = X[:, 0] + 0.5 * X[:, min(1, columns - 1)]
    y = (signal + rng.standard_normal(rows, dtype=np.float32) > 0).astype(np.int64)
    X[rng.random((rows, columns), dtype=np.float32) < 0.01] = np.nan
    return X, y


def engine_fit(columns: list[np.ndarray], y: np.ndarray, n_threads: int) -> list[dict]:
    request = _engine.FitRequest("gini", n_classes=2, max_leaf_nodes=MAX_LEAF_NODES)
    return _engine.fit(columns, y, request, n_threads=n_threads)


def discretizers_loop(X: np.ndarray, y: np.ndarray) -> None:
    labels = y.astype(np.uint64)
    for j in range(X.shape[1]):
        d = Discretizers.UnivariateClassificationDiscretizer("gini")
        d.Train(X, np.array([j], np.uint64), labels, 2, maxLeafNodes=MAX_LEAF_NODES)


def sklearn_loop(X: np.ndarray, y: np.ndarray) -> None:
    from sklearn.tree import DecisionTreeClassifier

    for j in range(X.shape[1]):
        DecisionTreeClassifier(max_leaf_nodes=MAX_LEAF_NODES).fit(X[:, j:j + 1], y)


def _fit_probe(n: int, used: int, threads: int):
    X, y = table(n, COLUMNS)
    columns = [X[:, j] for j in range(used)]
    return {"X": X[:, :used], "y": y}, lambda: engine_fit(columns, y, threads)


def fit_all_columns(n: int):
    """Memory probe (see suite.memory): every column on 2 threads."""
    return _fit_probe(n, COLUMNS, 2)


def fit_one_column(n: int):
    """Memory probe: the first column alone on 1 thread."""
    return _fit_probe(n, 1, 1)


def model_bytes(models: list[dict]) -> int:
    return sum(v.nbytes for m in models for v in m.values() if isinstance(v, np.ndarray))


def with_cpu(cpu: dict[str, list[float]], name: str, run: Callable[[], Any]) -> Callable[[], Any]:
    """`run`, noting the process CPU time of each call beside the wall time the harness takes."""
    def timed() -> Any:
        start = time.process_time()
        result = run()
        cpu.setdefault(name, []).append(time.process_time() - start)
        return result
    return timed


def fit_section(ctx: Context, rows: int, section: Section) -> list[dict]:
    X, y = table(rows, COLUMNS)
    columns = [X[:, j] for j in range(COLUMNS)]
    cpu: dict[str, list[float]] = {}
    runs = {
        "engine, 1 thread": lambda: engine_fit(columns, y, 1),
        "engine, 2 threads": lambda: engine_fit(columns, y, 2),
        "Discretizers loop": lambda: discretizers_loop(X, y),
        "scikit-learn tree loop": lambda: sklearn_loop(X, y),
    }
    ctx.progress(f"engine fit, {COLUMNS} columns x {rows}")
    timed = alternate(WALL, {name: with_cpu(cpu, name, run) for name, run in runs.items()},
                      ctx.reps)
    two = timed["engine, 2 threads"].seconds
    section.tables.append(Table(
        ["contender", "wall ms", "vs engine, 2 threads", "CPU ms, all threads"],
        [[name, ms(t.seconds), times(ratio(t.seconds, two)), ms(float(np.median(cpu[name])))]
         for name, t in timed.items()],
        note=f"Fit: {COLUMNS} columns x {rows:,} rows, gini, max_leaf_nodes={MAX_LEAF_NODES}."))
    section.targets.append(Target(
        f"engine fit, {COLUMNS} columns x {power_of_ten(rows)}: 1 thread / 2 threads (wall)",
        ratio(timed["engine, 1 thread"].seconds, two), SPEEDUP_BOUND, at_most=False))
    return timed["engine, 2 threads"].result


def transform_section(ctx: Context, values: int, section: Section) -> None:
    X, y = table(max(values // 10, 1000), 1, seed=1)
    rng = np.random.default_rng(2)
    x = rng.standard_normal(values, dtype=np.float32)
    x[rng.random(values, dtype=np.float32) < 0.01] = np.nan
    out = np.empty((values, 1), np.uint8)
    ctx.progress(f"engine transform of {values} values")

    def astype() -> np.ndarray:
        with np.errstate(invalid="ignore"):  # NaN has no uint8 value; astype warns and goes on
            return x.astype(np.uint8)

    runs: dict[str, Callable[[], Any]] = {"x.astype(np.uint8)": astype}
    cut_counts = {}
    for leaves in (16, MAX_LEAF_NODES, 250):
        request = _engine.FitRequest("gini", n_classes=2, max_leaf_nodes=leaves, min_gain=0.0)
        model = _engine.fit([X[:, 0]], y, request)[0]
        cuts = model["cuts"]
        cut_counts[leaves] = len(cuts)
        for n_threads in (1, 2):
            runs[f"engine, {len(cuts)} cuts, {n_threads} thread(s)"] = (
                lambda m=model, t=n_threads: _engine.transform([x], [m], out, n_threads=t))
    timed = alternate(WALL, runs, 2 * ctx.reps + 1)
    floor = timed["x.astype(np.uint8)"].seconds
    section.tables.append(Table(
        ["contender", "wall ms", "vs astype"],
        [[name, ms(t.seconds), times(ratio(t.seconds, floor))] for name, t in timed.items()],
        note=f"Transform: {values:,} float32 values of one column into uint8 bins."))
    leaf_cuts = cut_counts[MAX_LEAF_NODES]
    section.targets.append(Target(
        f"engine transform, {power_of_ten(values)} values, {leaf_cuts} cuts, 2 threads: "
        "engine / `x.astype(np.uint8)` (wall)",
        ratio(timed[f"engine, {leaf_cuts} cuts, 2 thread(s)"].seconds, floor), TRANSFORM_BOUND))


def memory_section(ctx: Context, rows: int, models: list[dict], section: Section) -> None:
    ctx.progress(f"engine fit memory, {rows} rows")
    every = peak_growth("suite.cases.engine:fit_all_columns", rows)
    one = peak_growth("suite.cases.engine:fit_one_column", rows)
    models_all = model_bytes(models)
    section.tables.append(Table(
        ["fit", "peak growth MiB", "models KiB"],
        [[f"{COLUMNS} columns, 2 threads", f"{every['growth_bytes'] / 2**20:.1f}",
          f"{models_all / 1024:.1f}"],
         ["1 column, 1 thread", f"{one['growth_bytes'] / 2**20:.1f}",
          f"{model_bytes(models[:1]) / 1024:.1f}"]],
        note="Peak resident-set growth of one fit, each in a fresh interpreter."))
    section.targets.append(Target(
        f"engine fit memory, {power_of_ten(rows)} rows: ({COLUMNS}-column growth - its models) "
        "/ one-column growth", ratio(every["growth_bytes"] - models_all, one["growth_bytes"]),
        MEMORY_BOUND))


def python_thread_section(ctx: Context, rows: int, section: Section) -> None:
    X, y = table(rows, COLUMNS, seed=3)
    columns = [X[:, j] for j in range(COLUMNS)]
    ctx.progress(f"a Python thread during engine fits, {rows} rows")

    def count_while(run: Callable[[], Any]) -> float:
        done = threading.Event()
        counter = [0]

        def spin() -> None:
            n = 0
            while not done.is_set():
                for _ in range(1000):
                    n += 1
            counter[0] = n

        worker = threading.Thread(target=spin)
        start = time.perf_counter()
        worker.start()
        run()
        done.set()
        worker.join()
        return counter[0] / (time.perf_counter() - start)

    idle = count_while(lambda: time.sleep(ctx.sized(full=2.0, quick=0.2)))
    counts = {
        "engine fit, 1 thread": count_while(lambda: engine_fit(columns, y, 1)),
        "engine fit, 2 threads": count_while(lambda: engine_fit(columns, y, 2)),
        "Discretizers loop": count_while(lambda: discretizers_loop(X, y)),
    }
    section.tables.append(Table(
        ["while", "loop iterations per second", "vs idle"],
        [["idle", f"{idle:,.0f}", "1.00"]]
        + [[name, f"{c:,.0f}", f"{c / idle:.2f}"] for name, c in counts.items()],
        note=f"A pure-Python thread during a fit of {COLUMNS} columns x {rows:,} rows."))


def run(ctx: Context) -> Section:
    rows = ctx.sized(full=10**6, quick=10**4)
    values = ctx.sized(full=10**7, quick=10**5)
    section = Section(
        "Engine",
        intro="`discretizers._engine` in wall-clock medians, since its work runs on a pool of "
              "threads; the contenders alternate. Targets: 2 threads at least "
              f"{SPEEDUP_BOUND}x as fast as 1; transform at most {TRANSFORM_BOUND:g}x the time "
              "of a memory-bound pass; a 20-column fit's peak memory, less its models, at most "
              f"{MEMORY_BOUND:g}x a one-column fit's.",
    )
    models = fit_section(ctx, rows, section)
    transform_section(ctx, values, section)
    memory_section(ctx, rows, models, section)
    python_thread_section(ctx, rows // 2, section)
    return section


BENCHMARK = Benchmark("engine", run)

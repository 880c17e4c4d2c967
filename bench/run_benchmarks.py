#!/usr/bin/env python3
"""Benchmarks of the Discretizers module against the tools a user would pick instead.

One run measures everything and writes `bench/results/latest.md` (the tables) and
`bench/results/training_time.png` (time against n, log-log). Run it with `make bench`.

Every time is the median of several repetitions of one call, measured with a fresh
object each time; slow cases get fewer repetitions. Peak memory is measured in fresh
child processes of this script (see `measure_memory`).
"""

from __future__ import annotations

import argparse
import contextlib
import gc
import json
import multiprocessing
import os
import platform
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

import numpy as np

import Discretizers

RESULTS_DIR = Path(__file__).resolve().parent / "results"

CLASSIFICATION = ("gini", "entropy")
SKLEARN_CRITERION = {  # sklearn's names for the same criteria
    "gini": "gini",
    "entropy": "entropy",
    "squared_error": "squared_error",
    "absolute_error": "absolute_error",
}
NUM_CLASSES = 3
CATEGORICAL_LEVELS = 20
SKLEARN_CAP_SECONDS = 60.0


# Every case runs on the calling thread, so its CPU time is what it costs; unlike wall time,
# it hardly grows when other processes share the cores. `--clock wall` switches back.
CLOCKS = {"thread": time.thread_time, "wall": time.perf_counter}
CLOCK = [CLOCKS["thread"]]


@dataclass
class Sizes:
    univariate: list[int]
    unlimited_max: int
    absolute_error: list[int]
    transform: int
    categorical: list[int]
    memory: int
    memory_absolute_error: int
    reps: int


FULL = Sizes(
    univariate=[10**4, 10**5, 10**6],
    unlimited_max=10**5,
    absolute_error=[10**4, 10**5, 10**6],
    transform=10**7,
    categorical=[10**5, 10**6],
    memory=10**7,
    memory_absolute_error=10**6,
    reps=5,
)
# A smoke run of the script itself; its figures mean nothing.
QUICK = Sizes(
    univariate=[10**3, 10**4],
    unlimited_max=10**4,
    absolute_error=[10**3, 10**4],
    transform=10**5,
    categorical=[10**4],
    memory=10**5,
    memory_absolute_error=10**4,
    reps=2,
)


# --------------------------------------------------------------------------- data


@dataclass
class UnivariateData:
    n: int
    distinct: np.ndarray  # float32, every value different and tie-free
    ties: np.ndarray  # float32, 100 levels
    labels: np.ndarray  # uint64, NUM_CLASSES classes
    targets: np.ndarray  # float32


def make_univariate(n: int, seed: int = 0) -> UnivariateData:
    rng = np.random.default_rng(seed)
    rank = rng.permutation(n)
    u = (rank + 0.5) / n
    # Integers below 2**24 are exact in float32, so no two values fall within the
    # split search's 1e-7 tie tolerance and both tools see the same boundaries.
    distinct = rank.astype(np.float32)
    ties = np.floor(u * 100).astype(np.float32)
    signal = np.sin(6 * np.pi * u) + 1.5 * u
    labels = np.digitize(signal + rng.normal(0, 0.8, n), [0.0, 1.2]).astype(np.uint64)
    targets = (signal + rng.normal(0, 0.5, n)).astype(np.float32)
    return UnivariateData(n, distinct, ties, labels, targets)


@dataclass
class CategoricalData:
    X: np.ndarray  # (n, levels) float32 one-hot; 1% of the rows have no indicator set
    labels: np.ndarray
    targets: np.ndarray


def make_categorical(n: int, seed: int = 1) -> CategoricalData:
    rng = np.random.default_rng(seed)
    shares = rng.dirichlet(np.full(CATEGORICAL_LEVELS, 2.0))
    level = rng.choice(CATEGORICAL_LEVELS, size=n, p=shares)
    X = np.zeros((n, CATEGORICAL_LEVELS), np.float32)
    X[np.arange(n), level] = 1.0
    X[rng.random(n) < 0.01] = 0.0
    level_effect = rng.normal(0, 1, CATEGORICAL_LEVELS)
    signal = level_effect[level]
    labels = np.digitize(signal + rng.normal(0, 0.8, n), [-0.5, 0.5]).astype(np.uint64)
    targets = (signal + rng.normal(0, 0.5, n)).astype(np.float32)
    return CategoricalData(X, labels, targets)


# --------------------------------------------------------------------------- timing


def measure(run, reps: int) -> tuple[float, int]:
    """Median seconds of `run()` and the number of repetitions it took.

    A case slower than 4 s gets 3 repetitions, one slower than 20 s a single one.
    """
    times: list[float] = []
    while len(times) < reps:
        gc.collect()
        start = CLOCK[0]()
        run()
        times.append(CLOCK[0]() - start)
        if times[0] > 20:
            break
        if times[0] > 4:
            reps = min(reps, 3)
    return statistics.median(times), len(times)


def measure_pair(run_a, run_b, reps: int) -> tuple[float, float]:
    """Medians of two runs timed alternately, so that both see the same background load."""
    times_a: list[float] = []
    times_b: list[float] = []
    while len(times_a) < reps:
        for run, times in ((run_a, times_a), (run_b, times_b)):
            gc.collect()
            start = CLOCK[0]()
            run()
            times.append(CLOCK[0]() - start)
        slowest = max(times_a[0], times_b[0])
        if slowest > 20:
            break
        if slowest > 4:
            reps = min(reps, 3)
    return statistics.median(times_a), statistics.median(times_b)


def _time_once_into(run, connection) -> None:
    start = CLOCK[0]()
    run()
    connection.send(CLOCK[0]() - start)
    connection.close()


def time_once_capped(run, cap_seconds: float) -> float | None:
    """Seconds of one `run()` in a forked child, or None if it passes `cap_seconds`."""
    context = multiprocessing.get_context("fork")
    receiver, sender = context.Pipe(duplex=False)
    child = context.Process(target=_time_once_into, args=(run, sender))
    child.start()
    sender.close()
    seconds = receiver.recv() if receiver.poll(cap_seconds) else None
    if seconds is None:
        child.kill()
    child.join()
    return seconds


def measure_capped(run, reps: int, cap_seconds: float) -> tuple[float | None, int]:
    """Like `measure`, but the first repetition runs in a child that is stopped at the cap."""
    first = time_once_capped(run, cap_seconds)
    if first is None:
        return None, 0
    if first > 4:
        return first, 1
    seconds, count = measure(run, reps - 1)
    return statistics.median([first] + [seconds] * count), count + 1


# --------------------------------------------------------------------------- the two tools


def ours_univariate(criterion: str):
    if criterion in CLASSIFICATION:
        return Discretizers.UnivariateClassificationDiscretizer(criterion)
    return Discretizers.UnivariateRegressionDiscretizer(criterion)


def train_ours(criterion, x, y, min_leaf, max_leaves, weights=None):
    discretizer = ours_univariate(criterion)
    features = np.zeros(1, np.uint64)
    limits = dict(minLeafSize=min_leaf, minGainSplit=0.0, maxDepth=0, maxLeafNodes=max_leaves)
    X = x.reshape(-1, 1)
    if criterion in CLASSIFICATION:
        discretizer.Train(X, features, y, NUM_CLASSES, **limits, sample_weight=weights)
    else:
        discretizer.Train(X, features, y, **limits, sample_weight=weights)
    return discretizer


def sklearn_tree(criterion, min_leaf, max_leaves):
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

    kind = DecisionTreeClassifier if criterion in CLASSIFICATION else DecisionTreeRegressor
    return kind(
        criterion=SKLEARN_CRITERION[criterion],
        min_samples_leaf=max(1, min_leaf),
        max_leaf_nodes=max_leaves or None,
        max_depth=None,
        min_impurity_decrease=0.0,
        random_state=0,
    )


def fit_sklearn(criterion, x, y, min_leaf, max_leaves):
    return sklearn_tree(criterion, min_leaf, max_leaves).fit(x.reshape(-1, 1), y)


def implied_thresholds(discretizer, x) -> np.ndarray:
    """Cut points of a trained univariate discretizer, recovered from its training bins.

    Leaf bins are in ascending value order; each cut lies between the largest value of
    one bin and the smallest of the next, placed by the tree's midpoint rule.
    """
    bins = discretizer.getInSampleDiscretizations()[:-1]
    cuts = []
    for left, right in zip(bins, bins[1:]):
        below, above = float(x[left].max()), float(x[right].min())
        cut = 0.5 * below + 0.5 * above
        cuts.append(below if cut == above else cut)
    return np.array(cuts, np.float64)


def sklearn_thresholds(model) -> np.ndarray:
    tree = model.tree_
    return np.sort(tree.threshold[tree.children_left != -1])


def compare_thresholds(ours: np.ndarray, theirs: np.ndarray) -> str:
    if len(ours) == len(theirs) and np.array_equal(ours, theirs):
        return f"identical ({len(ours)} cuts)"
    if len(ours) == len(theirs) and np.allclose(ours, theirs, rtol=1e-6, atol=0):
        return f"equal up to rounding ({len(ours)} cuts)"
    shared = len(np.intersect1d(ours, theirs))
    return f"DIFFER: {len(ours)} vs {len(theirs)} cuts, {shared} shared"


# --------------------------------------------------------------------------- results


@dataclass
class Report:
    sizes: Sizes
    clock: str = "thread"
    univariate: list[dict] = field(default_factory=list)
    absolute: list[dict] = field(default_factory=list)
    argsort: dict = field(default_factory=dict)
    transform: dict = field(default_factory=dict)
    categorical: list[dict] = field(default_factory=list)
    memory: list[dict] = field(default_factory=list)


def ms(seconds: float | None) -> str:
    if seconds is None:
        return "—"
    value = seconds * 1e3
    if value >= 100:
        return f"{value:,.0f}"
    if value >= 10:
        return f"{value:.1f}"
    return f"{value:.2f}"


def capped_ms(seconds: float | None) -> str:
    return ms(seconds) if seconds is not None else f"> {SKLEARN_CAP_SECONDS:.0f} s (stopped)"


def ratio(numerator: float | None, denominator: float | None) -> str:
    if numerator is None or denominator is None or denominator == 0:
        return "—"
    value = numerator / denominator
    return f"{value:.1f}x" if value >= 10 else f"{value:.2f}x"


def table(header: list[str], rows: list[list[str]]) -> str:
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


PEAK_LOAD = [0.0]


def progress(message: str) -> None:
    """Announces the next case and keeps the highest 1-minute load average seen."""
    PEAK_LOAD[0] = max(PEAK_LOAD[0], os.getloadavg()[0])
    print(message, file=sys.stderr, flush=True)


# --------------------------------------------------------------------------- cases


def limits_for(n: int, limited: bool) -> tuple[int, int]:
    """(minLeafSize, maxLeafNodes) of the two limit sets."""
    return (max(1, n // 100), 32) if limited else (1, 0)


def bench_univariate(report: Report, datasets: dict[int, UnivariateData]) -> None:
    sizes = report.sizes
    for n, data in datasets.items():
        for feature in ("distinct", "ties"):
            x = getattr(data, feature)
            report.argsort[(n, feature)] = measure(lambda: np.argsort(x), sizes.reps)[0]
    for criterion in ("gini", "entropy", "squared_error"):
        for n, data in datasets.items():
            y = data.labels if criterion in CLASSIFICATION else data.targets
            for limited in (True, False):
                if not limited and n > sizes.unlimited_max:
                    continue
                min_leaf, max_leaves = limits_for(n, limited)
                for feature in ("distinct", "ties"):
                    x = getattr(data, feature)
                    progress(f"univariate {criterion} n={n} {feature} limited={limited}")
                    row = dict(criterion=criterion, n=n, feature=feature, limited=limited)
                    row["ours"], row["sklearn"] = measure_pair(
                        lambda: train_ours(criterion, x, y, min_leaf, max_leaves),
                        lambda: fit_sklearn(criterion, x, y, min_leaf, max_leaves),
                        sizes.reps,
                    )
                    ours = train_ours(criterion, x, y, min_leaf, max_leaves)
                    row["leaves"] = ours.numLeaves
                    if feature == "distinct":
                        theirs = fit_sklearn(criterion, x, y, min_leaf, max_leaves)
                        row["thresholds"] = compare_thresholds(
                            implied_thresholds(ours, x), sklearn_thresholds(theirs)
                        )
                    report.univariate.append(row)


def bench_absolute_error(report: Report, datasets: dict[int, UnivariateData]) -> None:
    sizes = report.sizes
    for n in sizes.absolute_error:
        data = datasets.get(n) or make_univariate(n)
        min_leaf, max_leaves = limits_for(n, True)
        for feature in ("distinct", "ties"):
            x, y = getattr(data, feature), data.targets
            progress(f"absolute error n={n} {feature}")
            row = dict(n=n, feature=feature)
            row["ours"], row["squared"] = measure_pair(
                lambda: train_ours("absolute_error", x, y, min_leaf, max_leaves),
                lambda: train_ours("squared_error", x, y, min_leaf, max_leaves),
                sizes.reps,
            )
            row["sklearn"], row["sklearn_reps"] = measure_capped(
                lambda: fit_sklearn("absolute_error", x, y, min_leaf, max_leaves),
                sizes.reps,
                SKLEARN_CAP_SECONDS,
            )
            report.absolute.append(row)


def bench_transform(report: Report) -> None:
    sizes = report.sizes
    train_n = min(10**6, sizes.transform)
    progress(f"transform of {sizes.transform} values")
    data = make_univariate(train_n)
    discretizer = train_ours("gini", data.distinct, data.labels, *limits_for(train_n, True))
    thresholds = implied_thresholds(discretizer, data.distinct)
    missing_bin = len(thresholds) + 1

    rng = np.random.default_rng(2)
    x = rng.uniform(-0.05 * train_n, 1.05 * train_n, sizes.transform).astype(np.float32)
    x[rng.random(sizes.transform) < 0.01] = np.nan
    x[rng.random(sizes.transform) < 0.001] = np.inf
    X = x.reshape(-1, 1)
    thresholds32 = thresholds.astype(np.float32)

    def with_numpy(cuts):
        bins = np.searchsorted(cuts, x)
        bins[~np.isfinite(x)] = missing_bin
        return bins

    same = np.array_equal(discretizer.transform(X), with_numpy(thresholds))
    result = dict(n=sizes.transform, train_n=train_n, leaves=discretizer.numLeaves, same_bins=same)
    result["float32_exact"] = bool(np.array_equal(thresholds32.astype(np.float64), thresholds))
    result["ours"] = measure(lambda: discretizer.transform(X), sizes.reps)[0]
    result["numpy64"] = measure(lambda: with_numpy(thresholds), sizes.reps)[0]
    result["numpy32"] = measure(lambda: with_numpy(thresholds32), sizes.reps)[0]
    report.transform = result


def bench_categorical(report: Report) -> None:
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

    sizes = report.sizes
    features = np.arange(CATEGORICAL_LEVELS, dtype=np.uint64)
    limits = dict(minLeafSize=1, minGainSplit=0.0, maxDepth=0, maxLeafNodes=0)
    for n in sizes.categorical:
        data = make_categorical(n)
        for criterion in ("gini", "entropy", "squared_error", "absolute_error"):
            progress(f"categorical {criterion} n={n}")
            classification = criterion in CLASSIFICATION

            def train():
                if classification:
                    model = Discretizers.CategoricalClassificationDiscretizer(criterion)
                    model.Train(data.X, features, data.labels, NUM_CLASSES, **limits)
                else:
                    model = Discretizers.CategoricalRegressionDiscretizer(criterion)
                    model.Train(data.X, features, data.targets, **limits)
                return model

            def fit_reference():
                kind = DecisionTreeClassifier if classification else DecisionTreeRegressor
                y = data.labels if classification else data.targets
                return kind(criterion=criterion, random_state=0).fit(data.X, y)

            row = dict(criterion=criterion, n=n, leaves=train().numLeaves)
            row["ours"], row["ours_reps"] = measure(train, sizes.reps)
            row["sklearn"], row["sklearn_reps"] = measure_capped(
                fit_reference, sizes.reps, SKLEARN_CAP_SECONDS
            )
            report.categorical.append(row)


# --------------------------------------------------------------------------- memory


def _status_kib(key: str) -> int:
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    raise KeyError(key)


def _reset_peak() -> bool:
    """Lower the kernel's resident-set high-water mark to the current resident set."""
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        return True
    except OSError:
        return False


def memory_child(kind: str, n: int) -> dict:
    """Runs in a fresh interpreter: peak resident-set growth of one call."""
    data = make_univariate(n)
    if kind == "transform":
        small = make_univariate(min(n, 10**5))
        model = train_ours("gini", small.distinct, small.labels, *limits_for(small.n, True))
        X = (data.distinct * np.float32(small.n / n)).reshape(-1, 1)
        X[::100] = np.nan
        inputs = {"X": X}
        call = lambda: model.transform(X)  # noqa: E731
    else:
        criterion = kind.removeprefix("train-")
        x = data.distinct
        y = data.labels if criterion in CLASSIFICATION else data.targets
        weights = np.ones(n, np.float32)
        inputs = {"X": x.reshape(-1, 1), "y": y, "sample_weight": weights}
        call = lambda: train_ours(criterion, x, y, *limits_for(n, True), weights)  # noqa: E731
    del data
    gc.collect()

    reset = _reset_peak()
    before = _status_kib("VmRSS" if reset else "VmHWM")
    start = time.perf_counter()
    result = call()
    seconds = time.perf_counter() - start
    peak = _status_kib("VmHWM")
    del result
    input_bytes = sum(array.nbytes for array in inputs.values())
    growth = (peak - before) * 1024
    return dict(
        kind=kind, n=n, seconds=seconds, input_bytes=input_bytes, growth_bytes=growth,
        multiple=growth / input_bytes, peak_reset=reset,
        inputs=", ".join(f"{name} {array.dtype}" for name, array in inputs.items()),
    )


def measure_memory(report: Report) -> None:
    """Each call in a fresh interpreter: the data are built, the kernel's peak resident set
    (VmHWM) is reset to the current one through /proc/self/clear_refs, and after the call
    the growth is VmHWM minus the resident set before it."""
    sizes = report.sizes
    cases = [
        ("train-gini", sizes.memory),
        ("train-squared_error", sizes.memory),
        ("transform", sizes.memory),
        ("train-absolute_error", sizes.memory_absolute_error),
    ]
    for kind, n in cases:
        progress(f"memory {kind} n={n}")
        child = subprocess.run(
            [sys.executable, __file__, "--memory-child", kind, str(n)],
            capture_output=True, text=True, check=True,
        )
        report.memory.append(json.loads(child.stdout.strip().splitlines()[-1]))


# --------------------------------------------------------------------------- output


def machine_lines(load_start, load_end) -> list[str]:
    cpu = "unknown"
    with contextlib.suppress(OSError), open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    import sklearn

    commit = subprocess.run(["git", "-C", str(RESULTS_DIR.parent), "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    return [
        f"- CPU: {cpu}, `nproc` = {os.cpu_count()}",
        f"- module `{Discretizers.__file__}`; benchmark script at commit {commit}",
        f"- load average (1 min) at start {load_start[0]:.2f}, highest between cases "
        f"{max(PEAK_LOAD[0], load_end[0]):.2f}, at end {load_end[0]:.2f} (this run itself "
        "adds about 1)",
        f"- Python {platform.python_version()}, NumPy {np.__version__}, "
        f"scikit-learn {sklearn.__version__}",
        f"- run at {time.strftime('%Y-%m-%d %H:%M %Z')}",
    ]


def univariate_table(report: Report) -> str:
    rows = []
    for row in report.univariate:
        min_leaf, max_leaves = limits_for(row["n"], row["limited"])
        limits = f"{max_leaves} leaves, min {min_leaf}" if row["limited"] else "none, min 1"
        floor = report.argsort[(row["n"], row["feature"])]
        rows.append([
            row["criterion"], row["feature"], limits, f"{row['n']:,}", str(row["leaves"]),
            ms(row["ours"]), ms(row["sklearn"]), ratio(row["sklearn"], row["ours"]),
            ms(floor), ratio(row["ours"], floor), row.get("thresholds", "(ties)"),
        ])
    header = ["criterion", "feature", "limits", "n", "bins", "ours ms", "sklearn ms",
              "sklearn / ours", "argsort ms", "ours / argsort", "cut points vs sklearn"]
    return table(header, rows)


def absolute_table(report: Report) -> str:
    rows = []
    for row in report.absolute:
        rows.append([
            f"{row['n']:,}", row["feature"], ms(row["ours"]), capped_ms(row["sklearn"]),
            ratio(row["sklearn"], row["ours"]), ms(row["squared"]),
            ratio(row["ours"], row["squared"]),
        ])
    header = ["n", "feature", "ours absolute ms", "sklearn absolute_error ms", "sklearn / ours",
              "ours squared ms", "absolute / squared"]
    return table(header, rows)


def transform_text(report: Report) -> str:
    t = report.transform
    rows = [
        ["this library `transform`", ms(t["ours"]), "1.00x"],
        ["`np.searchsorted` (float64 cuts) + mask", ms(t["numpy64"]),
         ratio(t["numpy64"], t["ours"])],
        ["`np.searchsorted` (float32 cuts) + mask", ms(t["numpy32"]),
         ratio(t["numpy32"], t["ours"])],
    ]
    notes = (
        f"{t['n']:,} float32 values (1% NaN, 0.1% +inf), {t['leaves']} bins trained with Gini "
        f"on {t['train_n']:,} samples. The NumPy cut points are the ones the bins imply (midpoint between "
        "the largest training value of a bin and the smallest of the next, the tree's own rule), "
        "as float64 like the model holds them; float64 cuts make NumPy cast the float32 input "
        "first, so a float32 copy of the cuts is timed too "
        f"(exact here: {t['float32_exact']}). Same bins as `transform`: {t['same_bins']}."
    )
    return notes + "\n\n" + table(["method", "ms", "time / ours"], rows)


def categorical_table(report: Report) -> str:
    rows = [
        [row["criterion"], f"{row['n']:,}", str(row["leaves"]), ms(row["ours"]),
         capped_ms(row["sklearn"]), ratio(row["sklearn"], row["ours"])]
        for row in report.categorical
    ]
    header = ["criterion", "n", "bins", "ours ms", "sklearn tree on the one-hot columns ms",
              "sklearn / ours"]
    return table(header, rows)


def memory_table(report: Report) -> str:
    rows = []
    for m in report.memory:
        rows.append([
            m["kind"], f"{m['n']:,}", m["inputs"], f"{m['input_bytes'] / 2**20:,.0f}",
            f"{m['growth_bytes'] / 2**20:,.0f}", f"{m['multiple']:.2f}x", f"{m['seconds']:.2f}",
        ])
    header = ["call", "n", "inputs", "input MiB", "peak RSS growth MiB", "growth / input",
              "seconds"]
    return table(header, rows)


def find(rows, **keys):
    for row in rows:
        if all(row.get(k) == v for k, v in keys.items()):
            return row
    return None


def targets_text(report: Report) -> str:
    lines = []
    big = max(report.sizes.univariate)
    for criterion in ("gini", "entropy", "squared_error"):
        for feature in ("distinct", "ties"):
            row = find(report.univariate, criterion=criterion, n=big, feature=feature,
                       limited=True)
            floor = report.argsort[(big, feature)]
            speedup, over_floor = row["sklearn"] / row["ours"], row["ours"] / floor
            verdict = "met" if speedup >= 5 and over_floor <= 3 else "MISSED"
            lines.append(f"- {criterion}, {feature}, 32 leaves, n = {big:,}: {speedup:.1f}x "
                         f"faster than sklearn (target 5x), {over_floor:.2f}x argsort "
                         f"(target <= 3x): {verdict}")
    limit = report.sizes.unlimited_max
    for criterion in ("gini", "entropy", "squared_error"):
        for feature in ("distinct", "ties"):
            row = find(report.univariate, criterion=criterion, n=limit, feature=feature,
                       limited=False)
            speedup = row["sklearn"] / row["ours"]
            verdict = "met" if speedup >= 2 else "MISSED"
            lines.append(f"- {criterion}, {feature}, no limits, n = {limit:,}: {speedup:.1f}x "
                         f"faster than sklearn (target 2x): {verdict}")
    for row in report.absolute:
        over_squared = row["ours"] / row["squared"]
        if row["sklearn"] is None:
            speed = f"sklearn stopped after {SKLEARN_CAP_SECONDS:.0f} s"
            fast = True
        else:
            speedup = row["sklearn"] / row["ours"]
            speed, fast = f"{speedup:.1f}x faster than sklearn (target 2x)", speedup >= 2
        verdict = "met" if fast and over_squared <= 4 else "MISSED"
        lines.append(f"- absolute error, {row['feature']}, n = {row['n']:,}: {speed}, "
                     f"{over_squared:.2f}x our squared error (target <= 4x): {verdict}")
    t = report.transform
    verdict = "met" if t["ours"] <= t["numpy64"] else "MISSED"
    lines.append(f"- transform of {t['n']:,}: {ratio(t['numpy64'], t['ours'])} the speed of "
                 f"searchsorted + mask with float64 cuts, {ratio(t['numpy32'], t['ours'])} with "
                 f"float32 cuts (target >= 1x): {verdict}")
    for row in report.categorical:
        if row["n"] == max(report.sizes.categorical):
            lines.append(f"- categorical {row['criterion']}, {CATEGORICAL_LEVELS} levels, "
                         f"n = {row['n']:,}: {ms(row['ours'])} ms")
    for m in report.memory:
        if m["kind"].startswith("train") and m["n"] == report.sizes.memory:
            verdict = "met" if m["multiple"] <= 4 else "MISSED"
            lines.append(f"- peak memory of {m['kind']} at n = {m['n']:,}: {m['multiple']:.2f}x "
                         f"the bytes of X, y and weights (target <= 4x): {verdict}")
    return "\n".join(lines)


def plot(report: Report, path: Path) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    criteria = ("gini", "entropy", "squared_error", "absolute_error")
    figure, axes = plt.subplots(2, 2, figsize=(12, 9), sharey=True)
    axes = axes.ravel()
    styles = {("distinct", True): ("o", "-"), ("ties", True): ("s", "--"),
              ("distinct", False): ("^", ":"), ("ties", False): ("v", "-.")}
    for axis, criterion in zip(axes, criteria):
        if criterion == "absolute_error":
            rows = [dict(row, limited=True) for row in report.absolute]
        else:
            rows = [row for row in report.univariate if row["criterion"] == criterion]
        for (feature, limited), (marker, line) in styles.items():
            chosen = [r for r in rows if r["feature"] == feature and r["limited"] == limited]
            if not chosen:
                continue
            label = f"{feature}, {'32 leaves' if limited else 'no limits'}"
            n = [r["n"] for r in chosen]
            axis.plot(n, [r["ours"] for r in chosen], marker=marker, linestyle=line,
                      color="tab:blue", label=f"ours: {label}")
            timed = [(r["n"], r["sklearn"]) for r in chosen if r["sklearn"] is not None]
            if timed:
                axis.plot(*zip(*timed), marker=marker, linestyle=line, color="tab:red",
                          label=f"sklearn: {label}")
        floor = sorted((n, s) for (n, f), s in report.argsort.items() if f == "distinct")
        axis.plot(*zip(*floor), color="gray", linewidth=1, label="np.argsort (distinct)")
        axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_title(criterion)
        axis.set_xlabel("n samples")
        axis.grid(True, which="both", alpha=0.3)
    axes[0].set_ylabel("training time (s)")
    axes[2].set_ylabel("training time (s)")
    axes[0].legend(fontsize=7, loc="upper left")
    figure.suptitle("Univariate training time: this library (blue) vs scikit-learn tree (red)")
    figure.tight_layout()
    figure.savefig(path, dpi=110)
    plt.close(figure)


def write_markdown(report: Report, machine: list[str], path: Path) -> str:
    text = "\n\n".join([
        "# Benchmark results (latest run)",
        "\n".join(machine),
        ("Times are CPU time of the calling thread (`time.thread_time`: every measured call "
         "runs on it, and a busy machine inflates CPU time far less than wall time); "
         if report.clock == "thread" else "Times are wall time; ")
        + "medians over up to "
        f"{report.sizes.reps} repetitions (3 above 4 s, 1 above 20 s), each on a fresh object, "
        "conversions of the NumPy inputs included; where two tools are compared on the same "
        "data their repetitions alternate, so both see the same background load. sklearn trees are fitted on the same single "
        "float32 column with the same limits (`max_leaf_nodes`, `min_samples_leaf`, no "
        "`max_depth`, `min_impurity_decrease` 0 like `minGainSplit` 0). Classification has "
        f"{NUM_CLASSES} classes.",
        "## Targets",
        targets_text(report),
        "## Univariate training",
        univariate_table(report),
        "Cut points: ours are implied by the training bins (see `implied_thresholds`), "
        "sklearn's are `tree_.threshold` of its internal nodes.",
        "## Absolute error (32 leaves, min leaf n/100)",
        absolute_table(report),
        "## transform",
        transform_text(report),
        f"## Categorical, {CATEGORICAL_LEVELS} one-hot levels, no limits",
        categorical_table(report),
        "The sklearn reference grows an ordinary tree on the same one-hot columns; it is not "
        "the same model, only what a user would otherwise run.",
        "## Peak memory",
        "Each call runs in a fresh interpreter: the inputs are built, the kernel's resident-set "
        "high-water mark (VmHWM) is reset to the current resident set by writing 5 to "
        "/proc/self/clear_refs, and the growth is VmHWM after the call minus the resident set "
        "before it. It includes the trained model (with its per-bin training sample indices, "
        "8 bytes per sample) and, for `transform`, the uint64 result (2x the float32 input).",
        memory_table(report),
    ]) + "\n"
    path.write_text(text)
    return text


# --------------------------------------------------------------------------- main


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="tiny sizes, to check the script")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="thread",
                        help="thread CPU time (default) or wall time")
    parser.add_argument("--memory-child", nargs=2, metavar=("KIND", "N"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.memory_child:
        print(json.dumps(memory_child(args.memory_child[0], int(args.memory_child[1]))))
        return

    CLOCK[0] = CLOCKS[args.clock]
    report = Report(QUICK if args.quick else FULL, clock=args.clock)
    load_start = os.getloadavg()
    started = time.perf_counter()
    # The first array argument loads NumPy's C interface; keep that out of the timings.
    warm = make_univariate(1000)
    train_ours("gini", warm.distinct, warm.labels, 1, 0).transform(warm.distinct.reshape(-1, 1))
    np.argsort(warm.distinct)
    fit_sklearn("gini", warm.distinct, warm.labels, 1, 0)

    datasets = {n: make_univariate(n) for n in report.sizes.univariate}
    bench_univariate(report, datasets)
    bench_absolute_error(report, datasets)
    del datasets
    bench_transform(report)
    bench_categorical(report)
    measure_memory(report)

    machine = machine_lines(load_start, os.getloadavg())
    machine.append(f"- whole run: {time.perf_counter() - started:.0f} s")
    out_dir = Path(tempfile.mkdtemp(prefix="bench-quick-")) if args.quick else RESULTS_DIR
    out_dir.mkdir(parents=True, exist_ok=True)
    plot(report, out_dir / "training_time.png")
    print(write_markdown(report, machine, out_dir / "latest.md"))
    print(f"written: {out_dir / 'latest.md'}, {out_dir / 'training_time.png'}")


if __name__ == "__main__":
    main()

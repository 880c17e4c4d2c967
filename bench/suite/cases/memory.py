"""Peak memory of Train against the bytes of its inputs, each call in a fresh interpreter."""

from __future__ import annotations

import numpy as np

from suite import data, ours
from suite.cases.univariate import limit_sets
from suite.context import Benchmark, Context
from suite.memory import peak_growth
from suite.results import Section, Table, Target, power_of_ten

TRAIN_BOUND = 3.0


def _train_probe(criterion: str, n: int):
    column = data.lognormal(n)
    y = column.labels if ours.is_classification(criterion) else column.targets
    weights = np.ones(n, np.float32)
    leaves, min_leaf = limit_sets(n)[0]
    inputs = {"X": column.x.reshape(-1, 1), "y": y, "sample_weight": weights}
    return inputs, lambda: ours.train(criterion, column.x, y, min_leaf, leaves, weights)


def train_gini(n: int):
    return _train_probe("gini", n)


def train_entropy(n: int):
    return _train_probe("entropy", n)


def train_squared_error(n: int):
    return _train_probe("squared_error", n)


def train_absolute_error(n: int):
    return _train_probe("absolute_error", n)


def transform(n: int):
    small = data.lognormal(min(n, 10**5))
    model = ours.train("gini", small.x, small.labels, small.n // 100, 32)
    X = data.lognormal(n, seed=2).x.reshape(-1, 1)
    return {"X": X}, lambda: model.transform(X)


def run(ctx: Context) -> Section:
    n = ctx.sized(full=10**7, quick=10**5)
    n_absolute = ctx.sized(full=10**6, quick=10**4)
    cases = [
        ("train_gini", n, TRAIN_BOUND),
        ("train_entropy", n, TRAIN_BOUND),
        ("train_squared_error", n, TRAIN_BOUND),
        ("train_absolute_error", n_absolute, None),
        ("transform", n, None),
    ]
    section = Section(
        "Peak memory",
        intro="Each call in a fresh interpreter (see `bench/suite/memory.py`): peak resident-set "
              "growth during the call over the bytes of its inputs. Training here is the first "
              "limit set (8 leaves, min 5%) on the lognormal column with explicit weights; the "
              "growth includes the trained model, whose per-bin training sample indices take 8 "
              "bytes per sample, and for transform the uint64 result (2x the float32 input).",
    )
    rows = []
    for function, size, bound in cases:
        ctx.progress(f"memory {function} n={size}")
        m = peak_growth(f"suite.cases.memory:{function}", size)
        call = function.replace("_", " ", 1) if function.startswith("train") else function
        rows.append([call, power_of_ten(size), m["inputs"], f"{m['input_bytes'] / 2**20:,.1f}",
                     f"{m['growth_bytes'] / 2**20:,.1f}", f"{m['multiple']:.2f}x",
                     f"{m['seconds']:.2f}"])
        if function.startswith("train"):
            section.targets.append(Target(
                f"peak memory of {call}, n = {power_of_ten(size)}: growth / bytes of X, y, "
                "weights", m["multiple"], bound,
                note="" if m["peak_reset"] else "peak not resettable: growth overstated"))
    section.tables.append(Table(
        ["call", "n", "inputs", "input MiB", "peak growth MiB", "growth / input",
         "wall seconds"], rows))
    return section


BENCHMARK = Benchmark("memory", run)

"""Inputs of the benchmarks. Every generator is seeded: two runs time the same data."""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np

NUM_CLASSES = 2
CATEGORICAL_LEVELS = 20


@dataclass
class Column:
    """One numeric feature with a class label and a regression target per sample."""

    name: str
    x: np.ndarray  # float32
    labels: np.ndarray  # uint64, 0 .. NUM_CLASSES - 1
    targets: np.ndarray  # float32

    @property
    def n(self) -> int:
        return len(self.x)

    def finite(self) -> np.ndarray:
        """The indices of the finite values: what the trees split, the rest being missing."""
        return np.flatnonzero(np.isfinite(self.x))


def _targets(rng: np.random.Generator, u: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    # Not monotone in the feature, so a tree needs more than one cut to follow it.
    signal = np.sin(6 * np.pi * u) + 1.5 * u
    labels = (signal + rng.normal(0, 0.8, len(u)) > 0.6).astype(np.uint64)
    targets = (signal + rng.normal(0, 0.5, len(u))).astype(np.float32)
    return labels, targets


def lognormal(n: int, seed: int = 0) -> Column:
    """A skewed column as real data has it, with 5% NaN; float32 rounding makes a few ties."""
    rng = np.random.default_rng(seed)
    z = rng.normal(0, 1, n)
    x = np.exp(z).astype(np.float32)
    x[rng.random(n) < 0.05] = np.nan
    # The signal follows the value's quantile, so it has the same shape at every n.
    u = 0.5 * (1 + np.tanh(z * 0.8))
    labels, targets = _targets(rng, u)
    return Column("lognormal, 5% NaN", x, labels, targets)


def distinct(n: int, seed: int = 0) -> Column:
    """Every value different: the most candidate boundaries a column of n values can have.

    Integers below 2**24 are exact in float32, so no two values fall within the split search's
    1e-7 tie tolerance, and the scikit-learn tree sees the same boundaries as ours.
    """
    rng = np.random.default_rng(seed)
    rank = rng.permutation(n)
    labels, targets = _targets(rng, (rank + 0.5) / n)
    return Column("distinct values", rank.astype(np.float32), labels, targets)


def levels(n: int, count: int = 100, seed: int = 0) -> Column:
    """`count` equally frequent values: ties everywhere, few boundaries."""
    rng = np.random.default_rng(seed)
    u = (rng.permutation(n) + 0.5) / n
    labels, targets = _targets(rng, u)
    return Column(f"{count} levels", np.floor(u * count).astype(np.float32), labels, targets)


def _quantile_of(x: np.ndarray) -> np.ndarray:
    """Each value's share of the column below it (NaN last), so a signal has the same shape
    whatever the column's scale."""
    order = np.argsort(x, kind="stable")
    u = np.empty(len(x))
    u[order] = (np.arange(len(x)) + 0.5) / len(x)
    return u


COLUMN_SHAPES = ("lognormal", "integer levels", "50% NaN", "wide range")
LABEL_KINDS = ("signal", "noise")


def shaped(n: int, shape: str, label_kind: str, seed: int = 0) -> Column:
    """A column of one of COLUMN_SHAPES with a label and target of one of LABEL_KINDS.

    lognormal: as `lognormal`, 5% NaN. integer levels: 1,000 integers (heavy ties, few
    boundaries), 1% NaN. 50% NaN: lognormal with half the values missing. wide range: signed
    magnitudes from 1e-30 to 1e30 (every exponent of float32), 1% NaN. Signal labels and
    targets follow the value's quantile as in `lognormal`; noise ones ignore the value.
    """
    rng = np.random.default_rng(seed)
    if shape == "lognormal":
        x = np.exp(rng.normal(0, 1, n)).astype(np.float32)
        missing = 0.05
    elif shape == "integer levels":
        x = rng.integers(0, 1000, n).astype(np.float32)
        missing = 0.01
    elif shape == "50% NaN":
        x = np.exp(rng.normal(0, 1, n)).astype(np.float32)
        missing = 0.5
    elif shape == "wide range":
        x = (rng.choice([-1.0, 1.0], n) * 10.0 ** rng.uniform(-30, 30, n)).astype(np.float32)
        missing = 0.01
    else:
        raise ValueError(f"unknown column shape {shape!r}")
    x[rng.random(n) < missing] = np.nan
    if label_kind == "signal":
        labels, targets = _targets(rng, _quantile_of(x))
    elif label_kind == "noise":
        labels = rng.integers(0, NUM_CLASSES, n).astype(np.uint64)
        targets = rng.normal(0, 1, n).astype(np.float32)
    else:
        raise ValueError(f"unknown label kind {label_kind!r}")
    return Column(f"{shape}, {label_kind}", x, labels, targets)


TARGET_SHAPES = ("sine signal", "2x + N(0, 1)", "x + lognormal noise", "Poisson counts",
                 "pure noise", "two clusters")


def with_target(column: Column, shape: str, seed: int = 5) -> Column:
    """The column with its float32 target replaced by one of TARGET_SHAPES.

    sine signal: the column's own (`lognormal`'s). 2x + N(0, 1): linear in the value plus
    Gaussian noise. x + lognormal noise: a heavy right tail. Poisson counts: a count whose
    mean follows the value's quantile, so most targets tie. pure noise: N(0, 1), unrelated
    to the value. two clusters: N(-5, 1) or N(5, 1) at random, unrelated to the value, so a
    side's median sits by the gap and crosses it as the side grows. Missing feature values
    keep a target too (they are not split).
    """
    if shape == "sine signal":
        return column
    rng = np.random.default_rng(seed)
    x = np.nan_to_num(column.x.astype(np.float64), nan=1.0)
    n = column.n
    if shape == "2x + N(0, 1)":
        y = 2 * x + rng.normal(0, 1, n)
    elif shape == "x + lognormal noise":
        y = x + np.exp(rng.normal(0, 1.5, n))
    elif shape == "Poisson counts":
        y = rng.poisson(1 + 4 * _quantile_of(column.x))
    elif shape == "pure noise":
        y = rng.normal(0, 1, n)
    elif shape == "two clusters":
        y = rng.normal(0, 1, n) + np.where(rng.random(n) < 0.5, -5.0, 5.0)
    else:
        raise ValueError(f"unknown target shape {shape!r}")
    return Column(f"{column.name}, {shape}", column.x, column.labels, y.astype(np.float32))


@dataclass
class OneHot:
    """One categorical variable as its one-hot columns; 1% of the rows have no level set."""

    X: np.ndarray  # (n, CATEGORICAL_LEVELS) float32
    labels: np.ndarray
    targets: np.ndarray

    @property
    def n(self) -> int:
        return self.X.shape[0]


def one_hot(n: int, seed: int = 1) -> OneHot:
    rng = np.random.default_rng(seed)
    shares = rng.dirichlet(np.full(CATEGORICAL_LEVELS, 2.0))
    level = rng.choice(CATEGORICAL_LEVELS, size=n, p=shares)
    X = np.zeros((n, CATEGORICAL_LEVELS), np.float32)
    X[np.arange(n), level] = 1.0
    X[rng.random(n) < 0.01] = 0.0
    effect = rng.normal(0, 1, CATEGORICAL_LEVELS)[level]
    labels = (effect + rng.normal(0, 0.8, n) > 0).astype(np.uint64)
    targets = (effect + rng.normal(0, 0.5, n)).astype(np.float32)
    return OneHot(X, labels, targets)

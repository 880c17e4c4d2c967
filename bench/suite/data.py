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

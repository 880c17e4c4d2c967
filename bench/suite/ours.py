"""The `Discretizers` module as the benchmarks call it."""

from __future__ import annotations

import itertools

import Discretizers
import numpy as np

from suite.data import NUM_CLASSES, OneHot

CLASSIFICATION = ("gini", "entropy")


def is_classification(criterion: str) -> bool:
    return criterion in CLASSIFICATION


def train(
    criterion: str,
    x: np.ndarray,
    y: np.ndarray,
    min_leaf: int,
    max_leaves: int,
    weights: np.ndarray | None = None,
):
    """A univariate discretizer trained on the float32 column x; conversions included."""
    if is_classification(criterion):
        model = Discretizers.UnivariateClassificationDiscretizer(criterion)
    else:
        model = Discretizers.UnivariateRegressionDiscretizer(criterion)
    limits = {"minLeafSize": min_leaf, "minGainSplit": 0.0, "maxDepth": 0,
              "maxLeafNodes": max_leaves}
    features = np.zeros(1, np.uint64)
    X = x.reshape(-1, 1)
    if is_classification(criterion):
        model.Train(X, features, y, NUM_CLASSES, **limits, sample_weight=weights)
    else:
        model.Train(X, features, y, **limits, sample_weight=weights)
    return model


def train_categorical(criterion: str, data: OneHot):
    """A categorical discretizer grown without limits on all one-hot columns."""
    features = np.arange(data.X.shape[1], dtype=np.uint64)
    limits = {"minLeafSize": 1, "minGainSplit": 0.0, "maxDepth": 0, "maxLeafNodes": 0}
    if is_classification(criterion):
        model = Discretizers.CategoricalClassificationDiscretizer(criterion)
        model.Train(data.X, features, data.labels, NUM_CLASSES, **limits)
    else:
        model = Discretizers.CategoricalRegressionDiscretizer(criterion)
        model.Train(data.X, features, data.targets, **limits)
    return model


def implied_thresholds(model, x: np.ndarray) -> np.ndarray:
    """Cut points of a trained univariate discretizer, recovered from its training bins.

    Leaf bins are in ascending value order; each cut lies between the largest value of one bin
    and the smallest of the next, placed by the tree's midpoint rule.
    """
    bins = model.getInSampleDiscretizations()[:-1]
    cuts = []
    for left, right in itertools.pairwise(bins):
        below, above = float(x[left].max()), float(x[right].min())
        cut = 0.5 * below + 0.5 * above
        cuts.append(below if cut == above else cut)
    return np.array(cuts, np.float64)


def module_path() -> str:
    return Discretizers.__file__

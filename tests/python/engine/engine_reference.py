"""The same fit through `Discretizers`, one column at a time, as the reference
the engine must equal."""

import Discretizers
import numpy as np

CLASSIFICATION = ("gini", "entropy")
REGRESSION = ("squared_error", "absolute_error")
CRITERIA = CLASSIFICATION + REGRESSION
N_CLASSES = 3


def numeric_reference(X, column, y, criterion, weights, limits):
    """A trained univariate discretizer for X[:, column], or the exception its
    Train raised."""
    if criterion in CLASSIFICATION:
        d = Discretizers.UnivariateClassificationDiscretizer(criterion)
        train = lambda: d.Train(X, np.array([column], np.uint64), y.astype(np.uint64), N_CLASSES,
                                sample_weight=weights, **limits)
    else:
        d = Discretizers.UnivariateRegressionDiscretizer(criterion)
        train = lambda: d.Train(X, np.array([column], np.uint64), y, sample_weight=weights,
                                **limits)
    try:
        train()
    except RuntimeError as error:
        return error
    return d


def core_limits(min_leaf_size, min_gain, max_depth, max_leaf_nodes):
    return {"minLeafSize": min_leaf_size, "minGainSplit": min_gain, "maxDepth": max_depth,
            "maxLeafNodes": max_leaf_nodes}


def engine_limits(min_leaf_size, min_gain, max_depth, max_leaf_nodes):
    return {"min_leaf_size": min_leaf_size, "min_gain": min_gain, "max_depth": max_depth,
            "max_leaf_nodes": max_leaf_nodes}


def values_around(cuts):
    """Each cut as float32 with its neighbouring floats."""
    near = np.asarray(cuts, np.float64).astype(np.float32)
    around = [near, np.nextafter(near, np.float32(np.inf)), np.nextafter(near, np.float32(-np.inf))]
    return np.concatenate(around).astype(np.float32)


def expected_stats(X_column_bins, y, weights, criterion, n_bins):
    """Per-bin statistics summed in NumPy: class weights or [sum w*y, sum w*y*y]."""
    w = np.ones(len(y)) if weights is None else weights.astype(np.float64)
    if criterion in CLASSIFICATION:
        stats = np.zeros((n_bins, N_CLASSES))
        np.add.at(stats, (X_column_bins, y.astype(np.int64)), w)
        return stats
    target = y.astype(np.float64)
    stats = np.zeros((n_bins, 2))
    np.add.at(stats[:, 0], X_column_bins, w * target)
    np.add.at(stats[:, 1], X_column_bins, w * target * target)
    return stats


def one_hot(codes, seen):
    """The indicator matrix of codes: one column per category seen, in code order."""
    return (np.asarray(codes)[:, None] == np.asarray(seen)[None, :]).astype(np.float32)


def categorical_reference(X, y, criterion, weights, limits):
    features = np.arange(X.shape[1], dtype=np.uint64)
    if criterion in CLASSIFICATION:
        d = Discretizers.CategoricalClassificationDiscretizer(criterion)
        d.Train(X, features, y.astype(np.uint64), N_CLASSES, sample_weight=weights, **limits)
    else:
        d = Discretizers.CategoricalRegressionDiscretizer(criterion)
        d.Train(X, features, y, sample_weight=weights, **limits)
    return d

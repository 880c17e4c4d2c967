"""The tools a user would pick instead, called the way the benchmarks compare them.

scikit-learn and NumPy are always there (the demo needs them too). LightGBM and the
optimal-binning package `optbinning` come from bench/requirements.txt; a benchmark skips a peer
that does not import and says so in its table.
"""

from __future__ import annotations

import importlib
import importlib.metadata
import warnings

import numpy as np

from suite.ours import is_classification

# ------------------------------------------------------------------------------ availability


def available(module: str) -> bool:
    try:
        importlib.import_module(module)
    except ImportError:
        return False
    return True


def versions() -> dict[str, str]:
    """Versions of the peers that are installed, for the report's machine section."""
    found = {}
    for name in ("numpy", "scikit-learn", "lightgbm", "optbinning"):
        try:
            found[name] = importlib.metadata.version(name)
        except importlib.metadata.PackageNotFoundError:
            pass
    return found


# ------------------------------------------------------------------------------ NumPy yardsticks


def argsort(values: np.ndarray) -> np.ndarray:
    """The sort every exact tree on one column needs. Call it on finite values only: with NaN
    present NumPy's vectorised sort leaves its fast path, which would flatter the ratio."""
    return np.argsort(values)


def astype_uint64(x: np.ndarray) -> np.ndarray:
    """A memory-bound pass over the input writing one uint64 per value, as transform does."""
    with np.errstate(invalid="ignore"):
        return x.astype(np.uint64)


def searchsorted_bins(cuts: np.ndarray, x: np.ndarray, missing_bin: int) -> np.ndarray:
    """transform in NumPy: the count of cuts strictly below x, missing values last."""
    bins = np.searchsorted(cuts, x)
    bins[~np.isfinite(x)] = missing_bin
    return bins


# ------------------------------------------------------------------------------ scikit-learn


def sklearn_tree(criterion: str, min_leaf: int, max_leaves: int):
    """The scikit-learn tree with our growth limits: no depth limit, no gain threshold."""
    from sklearn.tree import DecisionTreeClassifier, DecisionTreeRegressor

    kind = DecisionTreeClassifier if is_classification(criterion) else DecisionTreeRegressor
    return kind(
        criterion=criterion,
        min_samples_leaf=max(1, min_leaf),
        max_leaf_nodes=max_leaves or None,
        max_depth=None,
        min_impurity_decrease=0.0,
        random_state=0,
    )


def fit_sklearn(criterion: str, X: np.ndarray, y: np.ndarray, min_leaf: int, max_leaves: int):
    """Fits on X as given: a 1-D column becomes one feature."""
    X = X.reshape(-1, 1) if X.ndim == 1 else X
    return sklearn_tree(criterion, min_leaf, max_leaves).fit(X, y)


def sklearn_thresholds(model) -> np.ndarray:
    tree = model.tree_
    return np.sort(tree.threshold[tree.children_left != -1])


def compare_cuts(ours: np.ndarray, theirs: np.ndarray) -> str:
    if len(ours) == len(theirs) and np.array_equal(ours, theirs):
        return f"identical ({len(ours)} cuts)"
    if len(ours) == len(theirs) and np.allclose(ours, theirs, rtol=1e-6, atol=0):
        return f"equal up to rounding ({len(ours)} cuts)"
    shared = len(np.intersect1d(ours, theirs))
    return f"DIFFER: {len(ours)} vs {len(theirs)} cuts, {shared} shared"


# ------------------------------------------------------------------------------ LightGBM


def fit_lightgbm(criterion: str, x: np.ndarray, y: np.ndarray, min_leaf: int, max_leaves: int):
    """One boosting round on one thread: a histogram tree (255 bins), the nearest thing
    LightGBM has to a supervised binning of the column. Building its Dataset is part of it."""
    import lightgbm

    params = {
        "objective": "binary" if is_classification(criterion) else "regression",
        "num_leaves": max_leaves,
        "min_data_in_leaf": max(1, min_leaf),
        "min_sum_hessian_in_leaf": 0.0,
        "min_gain_to_split": 0.0,
        "learning_rate": 1.0,
        "num_threads": 1,
        "max_bin": 255,
        "deterministic": True,
        "verbose": -1,
    }
    dataset = lightgbm.Dataset(x.reshape(-1, 1), label=y, params={"verbose": -1, "max_bin": 255})
    return lightgbm.train(params, dataset, num_boost_round=1)


# ------------------------------------------------------------------------------ optbinning


def fit_optbinning(criterion: str, x: np.ndarray, y: np.ndarray, min_leaf_share: float,
                   max_bins: int):
    """Optimal binning of the column: a scikit-learn tree prebins, a solver merges the prebins
    (binary target for the classification criteria, continuous target otherwise)."""
    import optbinning

    kind = (optbinning.OptimalBinning if is_classification(criterion)
            else optbinning.ContinuousOptimalBinning)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return kind(name="x", dtype="numerical", max_n_bins=max_bins,
                    min_bin_size=min_leaf_share).fit(x, y)

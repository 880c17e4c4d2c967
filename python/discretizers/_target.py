"""Checks and encodings of the target and of sample weights."""

from __future__ import annotations

import numpy as np
import pandas as pd

FLOAT32_MAX = float(np.finfo(np.float32).max)


def _one_dimensional(values, name: str, n_rows: int) -> np.ndarray:
    if values is None:
        raise ValueError(
            f"TreeDiscretizer requires {name} to be passed, but the target {name} is None"
        )
    if hasattr(values, "to_numpy") and not isinstance(values, np.ndarray):
        values = values.to_numpy()
    array = np.asarray(values)
    if array.ndim == 2 and array.shape[1] == 1:
        array = array.ravel()
    if array.ndim != 1:
        raise ValueError(f"{name} must be 1-D; got shape {array.shape}")
    if len(array) != n_rows:
        raise ValueError(f"{name} has {len(array)} entries but X has {n_rows} rows")
    return array


def encode_classes(y, n_rows: int) -> tuple[np.ndarray, np.ndarray]:
    """`classes_` (sorted labels) and each row's class index."""
    y = _one_dimensional(y, "y", n_rows)
    if y.dtype.kind in "iub":
        return _small_integer_classes(y) or _sorted_classes(y)
    if y.dtype.kind == "f":
        if not np.isfinite(y).all():
            raise ValueError("y contains NaN or infinity; every row needs a label")
        if not np.array_equal(y, np.floor(y)):
            raise ValueError(
                "y holds continuous values but the criterion classifies; use "
                "criterion='squared_error' or 'absolute_error' for a numeric target"
            )
    elif y.dtype == object and pd.isna(y).any():
        raise ValueError("y contains None or NaN; every row needs a label")
    elif y.dtype.kind not in "OUS":
        raise ValueError(f"y must hold class labels; got dtype {y.dtype}")
    return _sorted_classes(y)


def _small_integer_classes(y: np.ndarray):
    """Integer labels in a narrow range, counted instead of sorted."""
    values = y.view(np.uint8) if y.dtype.kind == "b" else y
    lo, hi = int(values.min()), int(values.max())
    if hi - lo > 4 * len(y) + 1024 or hi > 2**62:
        return None
    shifted = (values.astype(np.int64) - lo).astype(np.intp)
    present = np.flatnonzero(np.bincount(shifted))
    code_of = np.zeros(hi - lo + 1, dtype=np.int64)
    code_of[present] = np.arange(len(present))
    classes = (present + lo).astype(values.dtype).astype(y.dtype)
    return _at_least_two(classes), code_of[shifted]


def _sorted_classes(y: np.ndarray):
    try:
        classes, codes = np.unique(y, return_inverse=True)
    except TypeError:
        raise ValueError(
            "y mixes labels that cannot be ordered (e.g. numbers and strings)"
        ) from None
    return _at_least_two(classes), codes.astype(np.int64).reshape(-1)


def _at_least_two(classes: np.ndarray) -> np.ndarray:
    if len(classes) < 2:
        raise ValueError(
            f"y has 1 class ({classes.tolist()[0]!r}); at least 2 are needed to bin against it"
        )
    return classes


def regression_target(y, n_rows: int) -> np.ndarray:
    y = _one_dimensional(y, "y", n_rows)
    try:
        y = y.astype(np.float64)
    except (TypeError, ValueError):
        raise ValueError("y must be numeric for a regression criterion") from None
    if not np.isfinite(y).all():
        raise ValueError("y contains NaN or infinity; every row needs a finite target")
    if np.abs(y).max() > FLOAT32_MAX:
        raise ValueError("y has values beyond the float32 range the trees compute with")
    return y


def check_sample_weight(sample_weight, n_rows: int) -> np.ndarray | None:
    """None, or finite non-negative float64 weights with a positive sum."""
    if sample_weight is None:
        return None
    if np.isscalar(sample_weight):
        sample_weight = np.full(n_rows, sample_weight)
    weights = _one_dimensional(sample_weight, "sample_weight", n_rows)
    try:
        weights = weights.astype(np.float64)
    except (TypeError, ValueError):
        raise ValueError("sample_weight must be numeric") from None
    if np.isnan(weights).any():
        raise ValueError("sample_weight contains NaN")
    if (weights < 0).any():
        raise ValueError("sample_weight contains negative values")
    if np.isinf(weights).any() or weights.max() > FLOAT32_MAX:
        raise ValueError("sample_weight has values beyond the float32 range the trees use")
    if not weights.sum() > 0:
        raise ValueError("sample_weight sums to zero; at least one row needs a positive weight")
    return weights


def overall_classification(class_weights: np.ndarray) -> int:
    """The class with the largest total weight, the first of equals."""
    return int(np.argmax(class_weights))


def weighted_median(y: np.ndarray, weights: np.ndarray | None) -> float:
    """Smallest target at which the cumulative weight reaches half the total."""
    order = np.argsort(y, kind="stable")
    w = np.ones(len(y)) if weights is None else weights[order]
    cumulative = np.cumsum(w)
    index = int(np.searchsorted(cumulative, 0.5 * cumulative[-1], side="left"))
    return float(y[order][min(index, len(y) - 1)])

"""Checks of the constructor parameters, done at fit time as scikit-learn does."""

from __future__ import annotations

import numbers
from dataclasses import dataclass

import numpy as np
from joblib import effective_n_jobs

from . import _engine
from ._constraint_params import check_constraints, is_finite_real
from ._limits import MAX_COUNT, MAX_HIST_BINS, MAX_ROWS

# The names this estimator offers, as scikit-learn's trees name them; what each stands for
# comes from the engine's one table of criteria.
CRITERIA = ("gini", "entropy", "log_loss", "squared_error", "absolute_error")
ENCODINGS = ("ordinal", "onehot", "onehot-dense", "woe", "rate", "prediction")
OUTPUT_DTYPES = (np.float64, np.float32)
METHODS = ("exact", "hist")
CATEGORICAL_METHODS = ("auto", "rate", "chain")


@dataclass(frozen=True)
class Settings:
    """The parameters as the engine takes them."""

    criterion: str
    classification: bool
    max_leaf_nodes: int
    max_depth: int
    min_gain: float
    n_threads: int
    dtype: type
    max_hist_bins: int = 0  # 0: the exact fit
    categorical_method: str = "chain"
    split_digits: int = 0  # 0: exact cuts


def _is_int(value: object) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _is_real(value: object) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def check_criterion(criterion: object) -> tuple[str, bool]:
    """Engine criterion name and whether it is a classification criterion."""
    if isinstance(criterion, str) and criterion in CRITERIA:
        canonical, classifies = _engine.CRITERIA[criterion]
        return canonical, classifies
    allowed = ", ".join(repr(c) for c in CRITERIA)
    raise ValueError(f"criterion must be one of {allowed}; got {criterion!r}")


def check_count(value, name: str, lowest: int, kind: str, highest: int = MAX_COUNT) -> None:
    """An int parameter: the lower bound as the usual message, the upper one said apart."""
    if not (_is_int(value) and value >= lowest):
        raise ValueError(f"{name} must be {kind} >= {lowest}; got {value!r}")
    if value > highest:
        raise ValueError(f"{name} must be at most {highest}; got {value!r}")


def check_min_bin_size(min_bin_size: object) -> None:
    if _is_int(min_bin_size):
        if min_bin_size < 1:
            raise ValueError(f"min_bin_size must be >= 1 as a row count; got {min_bin_size!r}")
        if min_bin_size > MAX_ROWS:
            raise ValueError(f"min_bin_size must be at most 2**62 rows; got {min_bin_size!r}")
        return
    if _is_real(min_bin_size) and 0.0 < float(min_bin_size) < 1.0:
        return
    raise ValueError(
        "min_bin_size must be an int >= 1 (rows) or a float in (0, 1) (share of a column's "
        f"rows); got {min_bin_size!r}"
    )


def check_min_category_size(size: object) -> None:
    if _is_int(size) and 0 <= size <= MAX_ROWS:
        return
    if _is_real(size) and not _is_int(size) and 0.0 < float(size) < 1.0:
        return
    raise ValueError(
        "min_category_size must be an int >= 0 (rows) or a float in (0, 1) (share of a "
        f"column's rows); got {size!r}"
    )


def check_settings(estimator) -> Settings:
    """Validates every parameter; one-line errors name the parameter. ``estimator`` is a
    TreeDiscretizer or its plain parameters (``plain_params``), which ``fit`` reads."""
    criterion, classification = check_criterion(estimator.criterion)
    max_bins = estimator.max_bins
    if max_bins is not None:
        check_count(max_bins, "max_bins", 2, "None or an int")
    check_min_bin_size(estimator.min_bin_size)
    min_gain = estimator.min_gain
    if not (is_finite_real(min_gain) and min_gain >= 0):
        raise ValueError(f"min_gain must be a finite float >= 0; got {min_gain!r}")
    max_depth = estimator.max_depth
    if max_depth is not None:
        check_count(max_depth, "max_depth", 1, "None or an int")
    if estimator.encode not in ENCODINGS:
        allowed = ", ".join(repr(e) for e in ENCODINGS)
        raise ValueError(f"encode must be one of {allowed}; got {estimator.encode!r}")
    if estimator.encode == "woe" and not classification:
        raise ValueError(
            f"encode='woe' needs a classification criterion; got criterion={estimator.criterion!r}"
        )
    n_jobs = estimator.n_jobs
    if n_jobs is not None and not (_is_int(n_jobs) and n_jobs != 0 and abs(n_jobs) <= MAX_COUNT):
        raise ValueError(f"n_jobs must be None, -1 or a non-zero int; got {n_jobs!r}")
    dtype = check_dtype(estimator.dtype)
    max_hist_bins = check_method(estimator, criterion)
    categorical_method = estimator.categorical_method
    if not (isinstance(categorical_method, str) and categorical_method in CATEGORICAL_METHODS):
        raise ValueError(
            f"categorical_method must be 'auto', 'rate' or 'chain'; got {categorical_method!r}"
        )
    check_min_category_size(estimator.min_category_size)
    split_digits = estimator.split_digits
    if split_digits is not None:
        check_count(split_digits, "split_digits", 1, "None or an int", highest=17)
    cv = estimator.cv
    if cv is not None:
        check_count(cv, "cv", 2, "None or an int")
    check_constraints(estimator)
    return Settings(
        criterion=criterion,
        classification=classification,
        max_leaf_nodes=0 if max_bins is None else int(max_bins),
        max_depth=0 if max_depth is None else int(max_depth),
        min_gain=float(min_gain),
        n_threads=int(effective_n_jobs(n_jobs)),
        dtype=dtype,
        max_hist_bins=max_hist_bins,
        categorical_method=categorical_method,
        split_digits=0 if split_digits is None else int(split_digits),
    )


def check_method(estimator, criterion: str) -> int:
    """Prebins per numeric column of the histogram fit; 0 for the exact fit."""
    method, max_hist_bins = estimator.method, estimator.max_hist_bins
    if not (isinstance(method, str) and method in METHODS):
        raise ValueError(f"method must be 'exact' or 'hist'; got {method!r}")
    check_count(max_hist_bins, "max_hist_bins", 2, "an int", MAX_HIST_BINS)
    if method == "hist" and criterion == "absolute_error":
        raise ValueError(
            "method='hist' does not support criterion='absolute_error' (a median is not a sum "
            "of per-prebin statistics); use method='exact'"
        )
    return int(max_hist_bins) if method == "hist" else 0


def check_dtype(dtype: object) -> type:
    for allowed in OUTPUT_DTYPES:
        if dtype is None:
            break
        try:
            if np.dtype(dtype) == np.dtype(allowed):
                return allowed
        except TypeError:
            break
    raise ValueError(f"dtype must be np.float64 or np.float32; got {dtype!r}")

"""TreeDiscretizer on Dask collections: fit where the rows live, transform partition by
partition.

``fit`` reads every partition twice and never sends rows to the client. The first pass
returns, per partition, a quantile summary of each numeric column (the engine's
deterministic mergeable summary), the labels and categories seen, and weight totals. The
second pass returns each numeric column's per-prebin statistics for the borders drawn from
the merged summaries. Both are merged in a fixed binary tree over the partitions in
order, and the trees are grown on the client from the merged statistics, exactly as
``TreeDiscretizer(method="hist")`` grows them in memory. Categorical columns by rate add
up per category code in the second pass, so no row travels; the chain's (multiclass
targets) are fitted in one task on a worker from their codes (a few bytes per row). The
result is an ordinary fitted ``TreeDiscretizer``: picklable, and usable without Dask.

Reproducibility: a given partitioning always gives the same model. Different
partitionings give the same model when every numeric column has at most
``8 * max_hist_bins`` distinct values (the summaries stay exact, and borders fall on every
distinct value up to ``max_hist_bins``), the weights are integers and the criterion
classifies: then every sum is exact. Otherwise two partitionings can differ in (a) the
borders, each within the summary's rank error of at most ``(levels + 2) * (n /
(4 * max_hist_bins) + 1)`` rows for ``levels`` merge levels, so a cut can move to a
neighbouring prebin, and (b) the last bits of weight and target sums, which can flip a
choice between candidate splits whose scores tie within that rounding.
"""

from __future__ import annotations

import warnings

import numpy as np
import pandas as pd
from sklearn.utils.validation import check_is_fitted, validate_data

from ._columns import Table, categorical_mask
from ._distributed import (
    Plan,
    codes,
    finish,
    fit_categorical,
    merge_scans,
    merge_tallies,
    pairwise,
    prepare,
    resolve,
    scan,
    tally,
)
from ._tree_discretizer import TreeDiscretizer

__all__ = ["fit", "transform"]


def fit(estimator: TreeDiscretizer, X, y, sample_weight=None) -> TreeDiscretizer:
    """Fits a copy of ``estimator`` with ``method="hist"`` on a Dask DataFrame.

    Parameters
    ----------
    estimator : TreeDiscretizer
        Its parameters are used; it is not changed. The copy comes back with
        ``method="hist"``; the scorecard constraints (the default
        ``monotonic_trend="auto_shape"`` among them) are met on the merged per-prebin
        statistics as the in-memory ``method="hist"`` fit meets them on its rows (bit for
        bit where the sums are exact: classes with integer weights), special values and
        user splits included. ``split_digits`` needs the rows and is refused.
    X : dask.dataframe.DataFrame
        The feature columns, and the target and weight columns when named.
    y : str or dask.dataframe.Series
        Name of the target column of ``X``, or a Series partitioned like ``X``.
    sample_weight : str, dask.dataframe.Series or None, default=None
        Name of the weight column of ``X``, a Series partitioned like ``X``, or None.

    Returns
    -------
    fitted : TreeDiscretizer
        A fitted estimator that holds only NumPy arrays and Python lists.
    """
    import dask

    est, params, settings = prepare(estimator)
    frame, target, weight = _with_target(X, y, sample_weight)
    features = [c for c in frame.columns if c not in (target, weight)]
    sample = frame._meta_nonempty[features]
    validate_data(est, X=sample, skip_check_array=True, reset=True)
    mask = categorical_mask(Table(sample), list(est.feature_names_in_), params.categorical_features)
    labels = est._labels()
    plan = Plan(features, mask, labels, target, weight, settings, params)

    parts = frame.to_delayed()
    scans = [dask.delayed(scan)(part, plan) for part in parts]
    (scanned,) = dask.compute(pairwise(scans, dask.delayed(merge_scans)))
    classes, categories, borders = resolve(scanned, plan, frame._meta, params)

    tallies = [dask.delayed(tally)(part, plan, classes, borders) for part in parts]
    categorical = {}
    if categories and not plan.by_rate:
        # The chain needs the rows: codes travel to one worker, never to the client.
        part_codes = [dask.delayed(codes)(part, plan, classes, categories) for part in parts]
        categorical = dask.delayed(fit_categorical)(part_codes, plan, classes)
    merged = pairwise(tallies, dask.delayed(merge_tallies))
    totals, categorical_models = dask.compute(merged, categorical)
    totals["sums"] = scanned.get("sums")
    finish(est, params, plan, classes, categories, totals, categorical_models)
    return est


def transform(estimator: TreeDiscretizer, X):
    """Transforms a Dask DataFrame or Array partition by partition with ``estimator``.

    Output partitions (blocks) line up with the input's: the same rows, in the same order
    and with the same index.

    Parameters
    ----------
    estimator : TreeDiscretizer
        A fitted estimator (fitted in memory or by :func:`fit`).
    X : dask.dataframe.DataFrame or dask.array.Array
        The columns of ``fit``; a DataFrame may hold more columns, which are ignored.

    Returns
    -------
    Xt : dask.dataframe.DataFrame or dask.array.Array
    """
    check_is_fitted(estimator, "_column_models")
    if estimator.encode == "onehot":
        raise ValueError("encode='onehot' makes sparse output; use encode='onehot-dense' with Dask")
    names = getattr(estimator, "feature_names_in_", None)
    if hasattr(X, "map_partitions"):
        if names is not None:
            X = X[list(names)]
        meta = _transform_frame(X._meta_nonempty.iloc[:1], estimator).iloc[:0]
        return X.map_partitions(_transform_frame, estimator, meta=meta)
    columns = len(estimator.get_feature_names_out())
    X = X.rechunk({1: -1})
    with warnings.catch_warnings():
        # Only the output dtype is wanted here; the blocks warn as in memory if they must.
        warnings.simplefilter("ignore", UserWarning)
        dtype = estimator.transform(np.zeros((1, X.shape[1]), dtype=X.dtype)).dtype
    return X.map_blocks(_transform_block, estimator, dtype=dtype, chunks=(X.chunks[0], (columns,)))


def _transform_frame(part: pd.DataFrame, estimator) -> pd.DataFrame:
    names = estimator.get_feature_names_out()
    if len(part) == 0:
        dtype = estimator.dtype if estimator.encode != "prediction" else object
        return pd.DataFrame({n: np.empty(0, dtype=dtype) for n in names}, index=part.index)
    out = estimator.transform(part)
    if isinstance(out, pd.DataFrame):
        return out.set_axis(part.index)
    return pd.DataFrame(out, columns=names, index=part.index)


def _transform_block(block: np.ndarray, estimator) -> np.ndarray:
    if len(block) == 0:
        return np.empty((0, len(estimator.get_feature_names_out())))
    return np.asarray(estimator.transform(block))


def _with_target(X, y, sample_weight):
    if not hasattr(X, "to_delayed") or not hasattr(X, "columns"):
        raise ValueError(f"X must be a dask DataFrame; got {type(X).__name__}")
    names = []
    for value, name in ((y, "y"), (sample_weight, "sample_weight")):
        if value is None:
            names.append(None)
        elif isinstance(value, str):
            if value not in X.columns:
                raise ValueError(f"{name}: no column {value!r} in X")
            names.append(value)
        else:
            column = f"__discretizers_{name}__"
            X = X.assign(**{column: value})
            names.append(column)
    if names[0] is None:
        raise ValueError("y: a column name or a dask Series is required")
    return X, names[0], names[1]

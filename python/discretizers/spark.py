"""TreeDiscretizer on Spark DataFrames: the passes of the Dask fit, run by ``mapInPandas``.

``fit`` reads every partition twice and sends no numeric row to the driver. The first pass
returns, per partition, a quantile summary of each numeric column, the labels and
categories seen and weight totals; the second, each numeric column's per-prebin statistics
for the borders drawn from the merged summaries, and each categorical column's statistics
per category code (for the chain, which needs them, the codes, targets and weights, fitted
on the driver). Partition results are merged in partition order by the same fixed binary tree as in
``discretizers.dask``, so the model never depends on which task finishes first or on a task
that was retried, and the trees are grown on the driver from the merged statistics exactly
as ``TreeDiscretizer(method="hist")`` grows them in memory. The result is an ordinary,
picklable fitted ``TreeDiscretizer``.

Same partitions, same model: a Spark DataFrame and a Dask DataFrame whose partitions hold
the same rows in the same order (for example both read from the same Parquet files, one
file per partition, or built from the same chunks of a table) give the same model, and
``discretizers.dask`` states when different partitionings do too.

The Python workers must run this interpreter (with the package and its engine), not the
machine's default ``python3``: importing this module sets ``PYSPARK_PYTHON`` to
``sys.executable`` unless it is already set, which Spark reads when a session starts; a
session started before the import keeps the interpreter it was given.
"""

from __future__ import annotations

import os
import pickle
import sys
import warnings
from contextlib import contextmanager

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

os.environ.setdefault("PYSPARK_PYTHON", sys.executable)


def fit(estimator: TreeDiscretizer, dataframe, target: str, sample_weight: str | None = None):
    """Fits a copy of ``estimator`` with ``method="hist"`` on a Spark DataFrame.

    Parameters
    ----------
    estimator : TreeDiscretizer
        Its parameters are used; it is not changed. As with ``discretizers.dask``, the
        copy comes back with ``method="hist"``, the scorecard constraints, special values
        and user splits are met on the merged per-prebin statistics, and ``split_digits``
        (which needs the rows) is refused.
    dataframe : pyspark.sql.DataFrame
        The feature columns (every column but the target and the weight), the target and
        the weight.
    target : str
        Name of the target column.
    sample_weight : str or None, default=None
        Name of the weight column, or None for weight 1 per row.

    Returns
    -------
    fitted : TreeDiscretizer
        A fitted estimator that holds only NumPy arrays and Python lists.
    """
    est, params, settings = prepare(estimator)
    for value, name in ((target, "target"), (sample_weight, "sample_weight")):
        if value is not None and value not in dataframe.columns:
            raise ValueError(f"{name}: no column {value!r} in the DataFrame")
    features = [c for c in dataframe.columns if c not in (target, sample_weight)]
    if not features:
        raise ValueError("the DataFrame has no feature column besides the target and weight")
    with _quiet():
        meta = dataframe.select(*_columns(features)).limit(0).toPandas()
    # One made-up row of the columns' pandas types: what names and kinds are read from.
    sample = pd.DataFrame(
        {c: pd.Series([0 if meta[c].dtype.kind in "iufbmM" else "a"], dtype=meta[c].dtype)
         for c in meta}
    )  # fmt: skip
    validate_data(est, X=sample, skip_check_array=True, reset=True)
    mask = categorical_mask(Table(sample), list(est.feature_names_in_), params.categorical_features)
    plan = Plan(features, mask, est._labels(), target, sample_weight, settings, params)
    frame = dataframe.select(
        *_columns([*features, target, *([sample_weight] if sample_weight else [])])
    )

    scanned = pairwise(_per_partition(frame, lambda part: scan(part, plan)), merge_scans)
    classes, categories, borders = resolve(scanned, plan, meta, params)

    def second(part):
        tallied = tally(part, plan, classes, borders)
        rows = categories and not plan.by_rate
        return tallied, codes(part, plan, classes, categories) if rows else None

    results = _per_partition(frame, second)
    totals = pairwise([tallied for tallied, _ in results], merge_tallies)
    totals["sums"] = scanned.get("sums")
    categorical = {}
    if categories and not plan.by_rate:
        # The chain needs the rows: categorical codes are fitted on the driver.
        categorical = fit_categorical([part for _, part in results], plan, classes)
    finish(est, params, plan, classes, categories, totals, categorical)
    return est


def transform(estimator: TreeDiscretizer, dataframe, *, suffix: str = "_bin"):
    """Appends the encoding of ``estimator`` to a Spark DataFrame, batch by batch.

    Parameters
    ----------
    estimator : TreeDiscretizer
        A fitted estimator (in memory, by :func:`fit` or by ``discretizers.dask``) that
        knows its columns' names.
    dataframe : pyspark.sql.DataFrame
        Holds the columns of ``fit`` (by name), and any others.
    suffix : str, default="_bin"
        Appended to each output name of ``get_feature_names_out()`` to name the new
        columns, which must not exist yet.

    Returns
    -------
    pyspark.sql.DataFrame
        ``dataframe`` with one more column per output, typed as ``transform``'s output
        (double, float, or the class labels' type for ``encode="prediction"``).
    """
    from pyspark.sql import types as T

    check_is_fitted(estimator, "_column_models")
    if estimator.encode == "onehot":
        raise ValueError(
            "encode='onehot' makes sparse output; use encode='onehot-dense' with Spark"
        )
    names = getattr(estimator, "feature_names_in_", None)
    if names is None:
        raise ValueError("the estimator was fitted without column names; Spark needs them")
    features = [str(n) for n in names]
    missing = [n for n in features if n not in dataframe.columns]
    if missing:
        raise ValueError(f"column {missing[0]!r} of the fit is not in the DataFrame")
    outputs = [f"{n}{suffix}" for n in estimator.get_feature_names_out()]
    taken = [n for n in outputs if n in dataframe.columns]
    if taken:
        raise ValueError(f"suffix: output column {taken[0]!r} already exists; choose another")
    dtype = _output_dtype(estimator)
    spark_type = _spark_type(dtype, T)
    schema = T.StructType(
        [*dataframe.schema.fields, *(T.StructField(n, spark_type, True) for n in outputs)]
    )

    def run(batches):
        for batch in batches:
            if len(batch):
                out = np.asarray(estimator.transform(batch[features]))
            else:
                out = np.empty((0, len(outputs)), dtype=dtype)
            yield batch.assign(**{n: out[:, i] for i, n in enumerate(outputs)})

    with _quiet():
        return dataframe.mapInPandas(run, schema)


def _per_partition(frame, work) -> list:
    """``work`` applied to every partition's rows as one pandas frame, the results in
    partition order (one per partition, empty ones included)."""
    columns = list(frame.columns)

    def run(batches):
        from pyspark import TaskContext

        batches = list(batches)
        part = pd.concat(batches, ignore_index=True) if batches else pd.DataFrame(columns=columns)
        payload = pickle.dumps(work(part), protocol=pickle.HIGHEST_PROTOCOL)
        yield pd.DataFrame({"partition": [TaskContext.get().partitionId()], "payload": [payload]})

    with _quiet():
        rows = frame.mapInPandas(run, "partition long, payload binary").collect()
    rows.sort(key=lambda row: row["partition"])
    return [pickle.loads(row["payload"]) for row in rows]


def _columns(names: list[str]):
    from pyspark.sql import functions as F

    # Backticks quote any name (dots, spaces, backticks doubled).
    return [F.col("`" + name.replace("`", "``") + "`") for name in names]


def _output_dtype(estimator) -> np.dtype:
    if estimator.encode == "prediction":
        classes = getattr(estimator, "classes_", None)
        return np.dtype(np.float64) if classes is None else np.asarray(classes).dtype
    return np.dtype(estimator.dtype)


def _spark_type(dtype: np.dtype, T):
    if dtype == np.float32:
        return T.FloatType()
    if dtype.kind == "f":
        return T.DoubleType()
    if dtype.kind == "b":
        return T.BooleanType()
    if dtype.kind in "iu":
        return T.LongType()
    return T.StringType()


@contextmanager
def _quiet():
    # PySpark warns about every pandas release newer than it was tested with; the
    # conversions used here (numbers, strings, bytes) work.
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", "PySpark does not yet fully support", FutureWarning)
        yield

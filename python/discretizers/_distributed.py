"""The passes of a distributed fit, whatever runs them (Dask, Spark): what each partition
computes from its rows, how two partitions' results merge, and how the merged statistics
become a fitted TreeDiscretizer. Partition results are merged by ``pairwise``, a fixed
binary tree over the partitions in order, so that a given partitioning always gives the
same model, whichever engine runs it and whenever its tasks finish.
"""

from __future__ import annotations

import numpy as np
import pandas as pd
from sklearn.base import clone

from . import _engine
from ._columns import Table, category_codes, codes_for, to_python
from ._constraint_params import constrained
from ._constraints import grouped_request, warn_relaxed
from ._fit import engine_errors, engine_fit, fit_request, warn_degenerate
from ._json import event_index
from ._params import check_settings
from ._plain import plain_params
from ._prepare import clamp_to_float32, min_leaf_size, rounding_warning, rows_of, warn_clamped
from ._state import column_record, fill_empty_predictions, fitted_state
from ._target import (
    check_sample_weight,
    encode_classes,
    overall_classification,
    regression_target,
)


def prepare(estimator, engine: str):
    """The copy a distributed fit fills (``method="hist"``, plain trees) and its checked
    parameters and settings."""
    est = clone(estimator).set_params(method="hist")
    params = plain_params(est)
    settings = check_settings(params)
    # The constraints are met on merged per-prebin statistics; these two need the rows.
    for name, why in (
        ("special_values", "keep special codes apart"),
        ("user_splits", "bin at a user's cut"),
    ):
        if getattr(params, name) is not None:
            raise ValueError(
                f"{name}: the {engine} fit reads statistics, not rows, and cannot {why}; fit "
                "TreeDiscretizer in memory (on a sample of the rows if need be)"
            )
    return est, params, settings


def pairwise(items: list, combine):
    """Pairs neighbours level by level: the one merge order of a given partitioning.
    ``combine`` may be a delayed function; then so is the result."""
    if not items:
        raise ValueError("X has no partitions")
    while len(items) > 1:
        items = [
            combine(items[i], items[i + 1]) if i + 1 < len(items) else items[i]
            for i in range(0, len(items), 2)
        ]
    return items[0]


class Plan:
    """What every partition task needs to know; small, pickled into each task."""

    def __init__(self, features, mask, labels, target, weight, settings, params):
        self.features = features
        self.categorical = [bool(m) for m in mask]
        self.labels = labels
        self.target = target
        self.weight = weight
        self.settings = settings
        self.max_hist_bins = int(params.max_hist_bins)
        self.min_bin_size = params.min_bin_size
        self.min_category_size = params.min_category_size
        self.params = params
        self.leaf_sizes: list[int] = []
        self.n_categories: dict[int, int] = {}
        # The numeric columns' request, once the classes are known.
        self.request = None

    @property
    def numeric(self) -> list[int]:
        return [j for j, c in enumerate(self.categorical) if not c]

    @property
    def numeric_labels(self) -> list[str]:
        """How the engine's numeric-only calls' columns[i] are called."""
        return [self.labels[j] for j in self.numeric]


def _partition_columns(part: pd.DataFrame, plan: Plan):
    """Numeric columns as float arrays (clamped to the float32 range, with the count
    clamped per column) and categorical ones as raw values."""
    X = part[plan.features]
    numeric, raw, clamped = {}, {}, {}
    if len(X) == 0:
        for j in range(len(plan.features)):
            if plan.categorical[j]:
                raw[j] = pd.Series([], dtype=object)
            else:
                numeric[j] = np.empty(0, dtype=np.float64)
        return numeric, raw, clamped
    table = Table(X)
    for j, label in enumerate(plan.labels):
        if plan.categorical[j]:
            raw[j] = table.values(j)
        else:
            numeric[j], count = clamp_to_float32(table.numeric(j, label))
            if count:
                clamped[j] = count
    return numeric, raw, clamped


def _weights(part: pd.DataFrame, plan: Plan) -> np.ndarray | None:
    if plan.weight is None:
        return None
    values = part[plan.weight].to_numpy()
    try:
        return check_sample_weight(values, len(values)) if len(values) else values.astype(float)
    except ValueError as error:
        # A partition of zero weights is fine; the whole must not be.
        if "sums to zero" not in str(error):
            raise
        return values.astype(np.float64)


def scan(part: pd.DataFrame, plan: Plan) -> dict:
    numeric, raw, clamped = _partition_columns(part, plan)
    weights = _weights(part, plan)
    y = part[plan.target].to_numpy()
    scan = {
        "rows": len(part),
        "weight": float(np.sum(weights)) if weights is not None else float(len(part)),
        "summaries": _summaries(numeric, plan),
        "categories": {j: category_codes(values, plan.labels[j])[1] for j, values in raw.items()},
        # A categorical dtype's own order, which the in-memory fit follows.
        "orders": {j: _dtype_order(values) for j, values in raw.items()},
        "clamped": clamped,
    }
    if plan.settings.classification:
        scan["labels"] = np.asarray(pd.unique(y))
    else:
        target = regression_target(y, len(y)) if len(y) else np.empty(0)
        rounded = target.astype(np.float32).astype(np.float64)
        w = np.ones(len(y)) if weights is None else weights
        scan["sums"] = np.array([np.dot(w, rounded), w.sum()])
    return scan


def _summaries(numeric: dict, plan: Plan) -> list:
    with engine_errors(plan.numeric_labels):
        return _engine.summarize(
            [numeric[j] for j in plan.numeric], max_hist_bins=plan.max_hist_bins
        )


def _dtype_order(values) -> list | None:
    dtype = getattr(values, "dtype", None)
    if not isinstance(dtype, pd.CategoricalDtype):
        return None
    return [to_python(c) for c in dtype.categories]


def _same_order(a, b):
    """The partitions' common category order: None from a partition says nothing (not a
    categorical dtype, or no rows), False means they disagree (then sorted)."""
    if a is None or b is None:
        return b if a is None else a
    return a if a == b else False


def merge_scans(a: dict, b: dict) -> dict:
    merged = {
        "rows": a["rows"] + b["rows"],
        "weight": a["weight"] + b["weight"],
        "summaries": _engine.merge_summaries(a["summaries"], b["summaries"]),
        "categories": {j: a["categories"][j] + b["categories"][j] for j in a["categories"]},
        "orders": {j: _same_order(a["orders"][j], b["orders"][j]) for j in a["orders"]},
        "clamped": {
            j: a["clamped"].get(j, 0) + b["clamped"].get(j, 0)
            for j in a["clamped"].keys() | b["clamped"].keys()
        },
    }
    if "labels" in a:
        both = np.concatenate([a["labels"].astype(object), b["labels"].astype(object)])
        merged["labels"] = np.asarray(pd.unique(both))
        if a["labels"].dtype == b["labels"].dtype:
            merged["labels"] = merged["labels"].astype(a["labels"].dtype)
    else:
        merged["sums"] = a["sums"] + b["sums"]
    return merged


def resolve(scanned: dict, plan: Plan, meta: pd.DataFrame, params):
    """Classes, ordered categories and prebin borders, with the in-memory fit's checks."""
    if scanned["rows"] == 0:
        raise ValueError("X has 0 rows; at least 1 is required")
    if plan.weight is not None and not scanned["weight"] > 0:
        raise ValueError("sample_weight sums to zero; at least one row needs a positive weight")
    classes = None
    if plan.settings.classification:
        classes, _ = encode_classes(scanned["labels"], len(scanned["labels"]))
        event_index(classes, params.pos_label)
    elif params.pos_label is not None:
        raise ValueError("pos_label is for a binary target, not for a regression criterion")
    categories = {}
    for j, seen in scanned["categories"].items():
        dtype = meta[plan.features[j]].dtype
        known = scanned["orders"][j] if isinstance(scanned["orders"][j], list) else []
        if isinstance(dtype, pd.CategoricalDtype) and not (set(seen) <= set(known)):
            known = [to_python(c) for c in dtype.categories]
        if seen and set(seen) <= set(known):
            # The dtype's order, as in memory.
            present = set(seen)
            categories[j] = [c for c in known if c in present]
        else:
            # Strings, or categories Dask does not know up front: sorted, as in memory.
            categories[j] = category_codes(pd.Series(seen, dtype=object), plan.labels[j])[1]
    plan.n_categories = {j: len(c) for j, c in categories.items()}
    for j in sorted(scanned["clamped"]):
        warn_clamped(scanned["clamped"][j], plan.labels[j])
    summaries = scanned["summaries"]
    for j, summary in zip(plan.numeric, summaries):
        if len(summary["values"]):
            lo, hi = float(summary["values"][0]), float(summary["values"][-1])
            rounding_warning(np.array([lo, hi], dtype=np.float32), lo, hi, plan.labels[j])
    borders = []
    if summaries:
        with engine_errors(plan.numeric_labels):
            borders = _engine.borders(summaries, max_hist_bins=plan.max_hist_bins)
    sizes = [0] * len(plan.features)
    for j, summary in zip(plan.numeric, summaries):
        sizes[j] = min_leaf_size(params.min_bin_size, int(summary["total"]))
    plan.leaf_sizes = sizes
    if constrained(params):
        counts = [0] * len(plan.features)
        for j, summary in zip(plan.numeric, summaries):
            counts[j] = int(summary["total"])
        # The categorical columns' entries are made where their codes are (fit_categorical).
        placeholders = {j: (np.empty(0, np.int32), len(c)) for j, c in categories.items()}
        plan.request = _grouped(plan, classes, placeholders, categories, counts, plan.numeric)
    else:
        with engine_errors(plan.numeric_labels, plan.settings.criterion):
            sizes = [sizes[j] for j in plan.numeric] or 1
            plan.request = fit_request(plan.settings, classes, sizes)
    return classes, categories, dict(zip(plan.numeric, borders))


def _grouped(plan: Plan, classes, categorical: dict, categories: dict, counts, subset):
    """The constrained request for the columns at `subset`: numeric ones counted by
    `counts`, categorical ones from their (codes, size) in `categorical`."""
    n = len(plan.features)
    columns = [categorical.get(j) for j in range(n)]
    kinds = ["categorical" if c else "numeric" for c in plan.categorical]
    pos_index = None if classes is None else event_index(classes, plan.params.pos_label)
    category_sizes = [0] * n
    for j, column in categorical.items():
        participating = int(np.count_nonzero(column[0] >= 0))
        category_sizes[j] = rows_of(plan.min_category_size, participating)
    return grouped_request(
        plan.params, plan.settings, columns, kinds, [categories.get(j) for j in range(n)],
        classes, plan.features, plan.labels, pos_index, category_sizes, counts, subset,
    )  # fmt: skip


def _encoded_target(part: pd.DataFrame, plan: Plan, classes) -> np.ndarray:
    y = part[plan.target].to_numpy()
    if classes is None:
        return regression_target(y, len(y)) if len(y) else np.empty(0)
    return pd.Index(classes).get_indexer(y).astype(np.int64)


def tally(part: pd.DataFrame, plan: Plan, classes, borders) -> dict:
    """Per-prebin statistics of the numeric columns: a few arrays of max_hist_bins entries."""
    numeric, _, _ = _partition_columns(part, plan)
    weights = _weights(part, plan)
    target = _encoded_target(part, plan, classes)
    with engine_errors(plan.numeric_labels):
        tally = {
            "stats": _engine.prebin_stats(
                [numeric[j] for j in plan.numeric],
                target,
                [borders[j] for j in plan.numeric],
                plan.request,
                sample_weight=weights,
            )
        }
    if classes is not None:
        tally["class_weights"] = np.bincount(target, weights, minlength=len(classes))
    return tally


def codes(part: pd.DataFrame, plan: Plan, classes, categories) -> dict:
    """The categorical columns' codes with the rows' targets and weights."""
    _, raw, _ = _partition_columns(part, plan)
    return {
        "codes": {
            j: codes_for(values, categories[j], plan.labels[j]).astype(np.int32)
            for j, values in raw.items()
        },
        "target": _encoded_target(part, plan, classes),
        "weights": _weights(part, plan),
    }


def merge_tallies(a: dict, b: dict) -> dict:
    merged = {"stats": _engine.merge_prebin_stats(a["stats"], b["stats"])}
    if "class_weights" in a:
        merged["class_weights"] = a["class_weights"] + b["class_weights"]
    return merged


def fit_categorical(tallies: list[dict], plan: Plan, classes) -> dict:
    """The exact fit of every categorical column, on one worker, from the rows' codes."""
    columns = sorted(tallies[0]["codes"])
    settings = plan.settings
    target = np.concatenate([t["target"] for t in tallies])
    weights = None
    if plan.weight is not None:
        weights = np.concatenate([t["weights"] for t in tallies]).astype(np.float64)
    coded = {
        j: (np.concatenate([t["codes"][j] for t in tallies]), plan.n_categories[j])
        for j in columns
    }
    # Categorical columns are always fitted exactly, on this worker's one thread.
    labels = [plan.labels[j] for j in columns]
    if constrained(plan.params):
        request = _grouped(plan, classes, coded, {}, [0] * len(plan.features), columns)
    else:
        participating = [int(np.count_nonzero(coded[j][0] >= 0)) for j in columns]
        sizes = [min_leaf_size(plan.min_bin_size, n) for n in participating]
        category_sizes = [rows_of(plan.min_category_size, n) for n in participating]
        with engine_errors(labels, settings.criterion):
            request = fit_request(
                settings, classes, sizes, category_sizes=category_sizes, max_hist_bins=0
            )
    models = engine_fit([coded[j] for j in columns], target, request, weights, 1, labels)
    return dict(zip(columns, models))


def finish(est, params, plan: Plan, classes, categories, totals: dict, categorical: dict) -> None:
    """The fitted state, as TreeDiscretizer.fit leaves it."""
    settings = plan.settings
    with engine_errors(plan.numeric_labels, settings.criterion):
        numeric = _engine.fit_prebins(totals["stats"], plan.request)
    models = dict(zip(plan.numeric, numeric)) | categorical
    warn_relaxed([models[j] for j in range(len(plan.features))], plan.labels)
    if classes is not None:
        overall = overall_classification(totals["class_weights"])
        pos_index = event_index(classes, params.pos_label)
    else:
        sums = totals["sums"]
        overall, pos_index = float(sums[0] / sums[1]), None
    records = [
        fill_empty_predictions(column_record(models[j], categories.get(j)), overall)
        for j in range(len(plan.features))
    ]
    est.__dict__.update(fitted_state(records, classes, pos_index, overall))
    warn_degenerate(records, plan.labels)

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
from ._constraint_params import constrained, per_column, special_groups, user_splits
from ._constraints import grouped_request, special_mask, warn_relaxed
from ._fit import categorical_method, engine_errors, engine_fit, fit_request, warn_degenerate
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


def prepare(estimator):
    """The copy a distributed fit fills (``method="hist"``) and its checked parameters and
    settings."""
    est = clone(estimator).set_params(method="hist")
    params = plain_params(est)
    settings = check_settings(params)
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
        self.categories: dict[int, list] = {}
        # The numeric columns' request, once the classes are known.
        self.request = None
        # What a statistics pass reads of a request: the criterion and the classes.
        self.stats_request = None
        # Categorical columns by rate add up per category code; the chain needs the rows.
        self.by_rate = False
        # The numeric columns' special code groups and user cuts (float32), by position.
        self.specials: dict[int, list[list[float]]] = {}
        self.splits: dict[int, np.ndarray] = {}
        self.fine: dict[int, np.ndarray] = {}
        for j in self.numeric:
            codes = per_column(params.special_values, j, features, len(features))
            if codes is not None:
                self.specials[j] = special_groups(codes, "special_values")
            cuts = per_column(params.user_splits, j, features, len(features))
            if cuts is not None:
                with np.errstate(over="ignore"):
                    cuts = np.asarray(user_splits(cuts, "user_splits"), dtype=np.float32)
                self.splits[j] = np.unique(cuts[np.isfinite(cuts)])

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


def _without_specials(numeric: dict, plan: Plan) -> tuple[dict, dict]:
    """The numeric columns with their special codes read as missing (the tree never sees
    them), and per column with special codes the group of each row as a float: g for special
    group g, the number of groups for a missing value, NaN for any other."""
    groups = {}
    for j, codes in plan.specials.items():
        x = numeric[j]
        group = np.full(len(x), np.nan)
        with np.errstate(over="ignore", invalid="ignore"):
            group[~np.isfinite(x.astype(np.float32))] = len(codes)
        for g, members in enumerate(codes):
            group[special_mask(x, [members])] = g
        groups[j] = group
        numeric = numeric | {j: np.where(np.isnan(group), x, np.nan)}
    return numeric, groups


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
    numeric, _ = _without_specials(numeric, plan)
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
    plan.categories = categories
    plan.by_rate = categorical_method(plan.settings, classes) == "rate"
    with engine_errors(plan.labels, plan.settings.criterion):
        plan.stats_request = fit_request(plan.settings, classes, 1)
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
        # The categorical columns' entries are made once their statistics are in (finish).
        placeholders = {j: (np.empty(0, np.int32), len(c)) for j, c in categories.items()}
        plan.request = _grouped(plan, classes, placeholders, dict(categories), counts, plan.numeric)
    else:
        with engine_errors(plan.numeric_labels, plan.settings.criterion):
            sizes = [sizes[j] for j in plan.numeric] or 1
            plan.request = fit_request(plan.settings, classes, sizes)
    borders = dict(zip(plan.numeric, borders))
    # A user's cut must be a prebin border for the groups to be counted on its sides.
    plan.fine = {
        j: np.union1d(borders[j], cuts).astype(np.float32) for j, cuts in plan.splits.items()
    }
    return classes, categories, borders


def _grouped(plan: Plan, classes, categorical: dict, categories: dict, counts, subset):
    """The constrained request for the columns at `subset`: numeric ones counted by
    `counts`, categorical ones from their (codes, size) in `categorical`, or, with codes
    None, from their rows per category code in `counts`."""
    n = len(plan.features)
    columns = [categorical.get(j) for j in range(n)]
    kinds = ["categorical" if c else "numeric" for c in plan.categorical]
    pos_index = None if classes is None else event_index(classes, plan.params.pos_label)
    category_sizes = [0] * n
    for j, column in categorical.items():
        if column[0] is None:
            participating = int(counts[j].sum())
        else:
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
    numeric, groups = _without_specials(numeric, plan)
    weights = _weights(part, plan)
    target = _encoded_target(part, plan, classes)

    def stats(columns: dict, edges: dict) -> dict:
        order = sorted(columns)
        with engine_errors([plan.labels[j] for j in order]):
            computed = _engine.prebin_stats(
                [columns[j] for j in order], target, [edges[j] for j in order],
                plan.stats_request, sample_weight=weights,
            )  # fmt: skip
        return dict(zip(order, computed))

    # One prebin per special group, then one for the missing rows.
    group_borders = {j: np.arange(len(plan.specials[j]), dtype=np.float32) for j in groups}
    tally = {
        "stats": stats({j: numeric[j] for j in plan.numeric}, borders),
        "fine": stats({j: numeric[j] for j in plan.fine}, plan.fine),
        "specials": stats(groups, group_borders),
    }
    if plan.by_rate and plan.n_categories:
        tally["categories"] = _category_stats(part, plan, target, weights)
    if classes is not None:
        tally["class_weights"] = np.bincount(target, weights, minlength=len(classes))
    return tally


def _category_stats(part: pd.DataFrame, plan: Plan, target, weights) -> list:
    """Per-category statistics of the categorical columns: the statistics pass of numeric
    columns run on the codes, with a border at every code but the last (prebin c holds code
    c; a missing code reads as NaN), so parts add up as numeric prebins do."""
    _, raw, _ = _partition_columns(part, plan)
    columns, borders = [], []
    for j in sorted(raw):
        codes = codes_for(raw[j], plan.categories[j], plan.labels[j])
        columns.append(np.where(codes >= 0, codes, np.nan))
        borders.append(np.arange(max(plan.n_categories[j] - 1, 0), dtype=np.float32))
    labels = [plan.labels[j] for j in sorted(raw)]
    with engine_errors(labels):
        return _engine.prebin_stats(
            columns, target, borders, plan.stats_request, sample_weight=weights
        )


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


def _merge_stats(a: dict, b: dict) -> dict:
    order = sorted(a)
    merged = _engine.merge_prebin_stats([a[j] for j in order], [b[j] for j in order])
    return dict(zip(order, merged))


def merge_tallies(a: dict, b: dict) -> dict:
    merged = {name: _merge_stats(a[name], b[name]) for name in ("stats", "fine", "specials")}
    if "categories" in a:
        merged["categories"] = _engine.merge_prebin_stats(a["categories"], b["categories"])
    if "class_weights" in a:
        merged["class_weights"] = a["class_weights"] + b["class_weights"]
    return merged


def fit_categorical(tallies: list[dict], plan: Plan, classes) -> dict:
    """The chain's exact fit of every categorical column, on one worker, from the rows'
    codes (the chain needs them; the rate order adds up per category, see finish)."""
    columns = sorted(tallies[0]["codes"])
    settings = plan.settings
    target = np.concatenate([t["target"] for t in tallies])
    weights = None
    if plan.weight is not None:
        weights = np.concatenate([t["weights"] for t in tallies]).astype(np.float64)
    coded = {
        j: (np.concatenate([t["codes"][j] for t in tallies]), plan.n_categories[j]) for j in columns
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


def _fit_category_stats(stats: list, plan: Plan, classes, categories: dict) -> dict:
    """The categorical columns' models from their merged per-category statistics."""
    columns = sorted(plan.n_categories)
    labels = [plan.labels[j] for j in columns]
    per_code = {j: np.asarray(s["count"], dtype=np.int64) for j, s in zip(columns, stats)}
    if constrained(plan.params):
        counts = [per_code.get(j, 0) for j in range(len(plan.features))]
        coded = {j: (None, plan.n_categories[j]) for j in columns}
        request = _grouped(plan, classes, coded, categories, counts, columns)
    else:
        participating = [int(per_code[j].sum()) for j in columns]
        sizes = [min_leaf_size(plan.min_bin_size, n) for n in participating]
        category_sizes = [rows_of(plan.min_category_size, n) for n in participating]
        with engine_errors(labels, plan.settings.criterion):
            request = fit_request(
                plan.settings, classes, sizes, category_sizes=category_sizes, max_hist_bins=0
            )
    with engine_errors(labels, plan.settings.criterion):
        return dict(zip(columns, _engine.fit_category_stats(stats, request)))


def finish(est, params, plan: Plan, classes, categories, totals: dict, categorical: dict) -> None:
    """The fitted state, as TreeDiscretizer.fit leaves it."""
    settings = plan.settings
    order = plan.numeric
    with engine_errors(plan.numeric_labels, settings.criterion):
        numeric = _engine.fit_prebins(
            [totals["stats"][j] for j in order],
            plan.request,
            fine=[totals["fine"].get(j) for j in order],
            specials=[totals["specials"].get(j) for j in order],
        )
    if "categories" in totals:
        categorical = _fit_category_stats(totals["categories"], plan, classes, categories)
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

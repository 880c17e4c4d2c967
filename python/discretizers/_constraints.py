"""Scorecard constraints: their checks, their per-column values, and the constrained fit.

With none of the constraint parameters set a TreeDiscretizer grows plain trees. Once one
is set, each column's tree grows to at most ``max_prebins`` prebins of at least
``min_prebin_size`` rows, and the engine merges adjacent prebins into the bins of
greatest IV (binary target) or least weighted impurity (otherwise) that meet every
constraint: an exact dynamic program, deterministic and optimal for the prebins.
"""

from __future__ import annotations

import math
import warnings
from fractions import Fraction

import numpy as np

from ._constraint_params import (
    check_dict_keys,
    is_int,
    per_column,
    special_categories,
    special_groups,
    user_splits,
)
from ._fit import engine_errors, fit_request
from ._prepare import DiscretizerWarning, min_leaf_size, rows_of


def _max_rows(value, participating: int) -> int | None:
    if value is None:
        return None
    if is_int(value):
        return int(value)
    return max(1, math.floor(Fraction(repr(float(value))) * participating))


def special_mask(x: np.ndarray, groups: list[list[float]]) -> np.ndarray:
    codes = np.array([c for group in groups for c in group], dtype=np.float32)
    with np.errstate(over="ignore", invalid="ignore"):
        return np.isin(x.astype(np.float32, copy=False), codes)


def special_codes(value, categories: list, label: str) -> list[list[int]]:
    """The codes of a categorical column's special categories; one the training rows did not
    show is added to `categories`, so that its bin takes it in transform."""
    code_of = {category: code for code, category in enumerate(categories)}
    groups = []
    for group in special_categories(value, f"special_values: column {label}"):
        for category in group:
            if category not in code_of:
                code_of[category] = len(categories)
                categories.append(category)
        groups.append([code_of[category] for category in group])
    return groups


def column_constraints(
    estimator,
    settings,
    columns,
    kinds,
    categories,
    category_sizes,
    names,
    labels,
    binary: bool,
    counts=None,
):
    """The engine's constraints dict and prebin leaf size of every column. A categorical
    column's special categories are given codes (in `columns` and `categories`) and leave its
    count of rows for rare categories (in `category_sizes`). A column without rows (a
    distributed fit: None for a numeric column, codes None for a categorical one) takes its
    count of participating rows from `counts` (per category code for a categorical one)."""
    n = len(columns)
    check_dict_keys(estimator, names, n)
    entries, leaf_sizes = [], []
    for j, (column, kind) in enumerate(zip(columns, kinds)):
        trend = per_column(estimator.monotonic_trend, j, names, n)
        splits = per_column(estimator.user_splits, j, names, n)
        specials = per_column(estimator.special_values, j, names, n)
        if kind == "categorical":
            if isinstance(estimator.user_splits, dict) and splits is not None:
                raise ValueError(f"user_splits: column {labels[j]} is categorical")
            splits = None
            # A table-wide list of special values holds numeric codes, for numeric columns.
            if specials is not None and isinstance(estimator.special_values, dict):
                specials = special_codes(specials, categories[j], labels[j])
                columns[j] = (column[0], len(categories[j]))
            else:
                specials = None
            codes = column[0]
            listed = [c for group in specials or [] for c in group]
            if codes is None:
                # A distributed fit, whose rows are elsewhere: rows per category code.
                per_code = counts[j]
                listed = [c for c in listed if c < len(per_code)]
                participating = int(per_code.sum() - per_code[listed].sum())
            else:
                special = np.isin(codes, listed)
                participating = int(np.count_nonzero((codes >= 0) & ~special))
            if specials:
                # Rare categories are rare among the rows the groups are made of.
                category_sizes[j] = rows_of(estimator.min_category_size, participating)
            if not isinstance(estimator.monotonic_trend, dict):
                # One trend for the whole table is a trend of its numeric columns: categories
                # are read by rising rate, their one order.
                trend = None
            elif trend in ("peak", "valley"):
                raise ValueError(
                    f"monotonic_trend: column {labels[j]} is categorical: its categories have "
                    f"no order for {trend!r} to follow; use 'ascending' or 'descending' (the "
                    "order of its bins by rate)"
                )
        else:
            groups = [] if specials is None else special_groups(specials, "special_values")
            if column is None:
                participating = counts[j]
            else:
                with np.errstate(over="ignore"):
                    finite = np.isfinite(column.astype(np.float32))
                if groups:
                    finite &= ~special_mask(column, groups)
                participating = int(np.count_nonzero(finite))
            specials = groups or None
        if trend == "auto_shape" and settings.classification and not binary:
            # Whatever shape fits, where the target has an order: classes have none.
            trend = None
        if trend is not None and settings.classification and not binary:
            raise ValueError(
                f"monotonic_trend: column {labels[j]}: a trend needs a binary or regression target"
            )
        entries.append(
            {
                "monotonic_trend": trend,
                "min_bin_size": min_leaf_size(estimator.min_bin_size, participating),
                "max_bin_size": _max_rows(estimator.max_bin_size, participating),
                "min_bin_n_event": estimator.min_bin_n_event,
                "min_bin_n_nonevent": estimator.min_bin_n_nonevent,
                "max_bins": None if settings.max_leaf_nodes == 0 else settings.max_leaf_nodes,
                "max_pvalue": estimator.max_pvalue,
                "min_event_rate_diff": estimator.min_event_rate_diff,
                "user_splits": None if splits is None else user_splits(splits, "user_splits"),
                "special_values": specials,
            }
        )
        leaf_sizes.append(min_leaf_size(estimator.min_prebin_size, participating))
    overridden = [j for j, entry in enumerate(entries) if entry["min_bin_size"] < leaf_sizes[j] > 1]
    if overridden:
        j = overridden[0]
        warnings.warn(
            f"column {labels[j]}: min_bin_size ({entries[j]['min_bin_size']} rows) is below "
            f"min_prebin_size ({leaf_sizes[j]} rows), and bins are made of prebins, so none "
            "holds fewer than the latter; lower min_prebin_size too for smaller bins",
            DiscretizerWarning,
            stacklevel=4,
        )
    return entries, leaf_sizes


def grouped_request(
    estimator,
    settings,
    columns,
    kinds,
    categories,
    classes,
    names,
    labels,
    pos_index,
    category_sizes,
    counts=None,
    subset=None,
):
    """The engine request of a constrained fit: prebin limits and each column's constraints
    (special categories get codes in `columns` and `categories`). `counts`: see
    column_constraints; `subset`: the positions of the columns the request is for (all)."""
    binary = pos_index is not None
    if not binary and (
        estimator.min_bin_n_event is not None or estimator.min_bin_n_nonevent is not None
    ):
        raise ValueError("min_bin_n_event and min_bin_n_nonevent need a binary target")
    if not binary and estimator.min_event_rate_diff is not None:
        raise ValueError("min_event_rate_diff needs a binary target")
    if estimator.max_pvalue is not None and not binary:
        if settings.classification:
            raise ValueError("max_pvalue needs a binary target or criterion='squared_error'")
        if settings.criterion == "absolute_error":
            raise ValueError(
                "max_pvalue has no test for medians; use criterion='squared_error' (Welch's "
                "t-test of the means) or leave it None"
            )
    entries, leaf_sizes = column_constraints(
        estimator, settings, columns, kinds, categories, category_sizes, names, labels, binary,
        counts,
    )
    if subset is not None:
        entries, leaf_sizes = [entries[j] for j in subset], [leaf_sizes[j] for j in subset]
        category_sizes = [category_sizes[j] for j in subset]
        labels = [labels[j] for j in subset]
    with engine_errors(labels, settings.criterion):
        return fit_request(
            settings,
            classes,
            leaf_sizes,
            category_sizes=category_sizes,
            max_leaf_nodes=estimator.max_prebins,
            constraints=entries,
            event_class=1 if pos_index is None else pos_index,
        )


def warn_relaxed(models: list[dict], labels: list[str]) -> None:
    """Warns, naming the column, for every constraint a constrained fit dropped."""
    for label, model in zip(labels, models):
        for constraint in model["relaxed"]:
            warnings.warn(
                f"column {label}: no binning of its prebins meets {constraint} together with "
                f"the constraints tried before it; {constraint} is dropped for this column and "
                "its bins are optimal under the others",
                DiscretizerWarning,
                stacklevel=3,
            )

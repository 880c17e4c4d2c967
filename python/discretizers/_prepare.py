"""Turning table columns into the engine's column arguments, with the per-column checks
that need the data: row counts for fractional bin sizes and float32 rounding warnings."""

from __future__ import annotations

import math
import warnings
from fractions import Fraction

import numpy as np

from ._columns import Table, category_codes, codes_for

FLOAT32_MAX = float(np.finfo(np.float32).max)
# Integers above 2**24 are not all representable in float32.
FLOAT32_EXACT_INTEGERS = 2.0**24
# The core never separates two float32 values closer than this (values[i] + 1e-7 >= values[j]).
TIE_TOLERANCE = 1e-7
# Fewer distinct cut positions than this in a column's range is worth a warning.
FEW_CUT_POSITIONS = 100


class DiscretizerWarning(UserWarning):
    """A column that is binned, but not as well as it could be."""


def finite_range(x: np.ndarray) -> tuple[float, float, int]:
    """Smallest and largest finite value and the number of values finite in float32."""
    lo, hi = float(np.fmin.reduce(x)), float(np.fmax.reduce(x))
    if math.isfinite(lo) and math.isfinite(hi) and max(-lo, hi) <= FLOAT32_MAX:
        return lo, hi, int(np.count_nonzero(np.isfinite(x)))
    with np.errstate(over="ignore"):
        finite = x[np.isfinite(x.astype(np.float32))]
    if len(finite) == 0:
        return math.nan, math.nan, 0
    return float(finite.min()), float(finite.max()), len(finite)


def rounding_warning(x: np.ndarray, lo: float, hi: float, label: str) -> None:
    """Warns when float32 rounding (done by the core) merges distinct values or leaves
    few cut positions."""
    if not (hi > lo):
        return
    magnitude = max(abs(lo), abs(hi))
    if magnitude > FLOAT32_EXACT_INTEGERS and x.dtype != np.float32:
        finite = x[np.isfinite(x)]
        if np.any(finite.astype(np.float32).astype(finite.dtype) != finite):
            warnings.warn(
                f"column {label}: values beyond 2**24 in magnitude are rounded to float32, "
                "so distinct values may fall into one bin",
                DiscretizerWarning,
                stacklevel=4,
            )
            return
    resolution = max(TIE_TOLERANCE, float(np.spacing(np.float32(magnitude))))
    if (hi - lo) / resolution < FEW_CUT_POSITIONS:
        warnings.warn(
            f"column {label}: its values span only {hi - lo:.3g}, so the float32 tie "
            f"tolerance ({TIE_TOLERANCE:g}) leaves fewer than {FEW_CUT_POSITIONS} cut positions; "
            "rescale the column",
            DiscretizerWarning,
            stacklevel=4,
        )


def min_leaf_size(min_bin_size: float, n_participating: int) -> int:
    """Rows a bin needs: an int as given; a fraction f of ceil(f * n) rows, f taken as the
    decimal it is written as, so 0.07 * 100 gives 7 and not 8."""
    if isinstance(min_bin_size, (int, np.integer)):
        return int(min_bin_size)
    return max(1, math.ceil(Fraction(repr(float(min_bin_size))) * n_participating))


def fit_columns(table: Table, categorical: np.ndarray, labels: list[str], min_bin_size):
    """Engine columns, per-column minimum leaf sizes and the categories of categorical ones."""
    columns, leaf_sizes, categories = [], [], []
    for j, label in enumerate(labels):
        if categorical[j]:
            codes, seen = category_codes(table.values(j), label)
            columns.append((codes.astype(np.int32, copy=False), len(seen)))
            categories.append(seen)
            participating = int(np.count_nonzero(codes >= 0))
        else:
            x = table.numeric(j, label)
            lo, hi, participating = finite_range(x)
            rounding_warning(x, lo, hi, label)
            columns.append(x)
            categories.append(None)
        leaf_sizes.append(min_leaf_size(min_bin_size, participating))
    return columns, leaf_sizes, categories


def transform_columns(table: Table, kinds: list[str], bin_edges, bin_categories, labels):
    """Engine columns and models for transform."""
    columns, models = [], []
    for j, label in enumerate(labels):
        if kinds[j] == "categorical":
            groups = bin_categories[j]
            known = [category for group in groups for category in group]
            bin_of_code = np.repeat(
                np.arange(len(groups), dtype=np.int64), [len(g) for g in groups]
            )
            codes = codes_for(table.values(j), known, label)
            columns.append((codes.astype(np.int32, copy=False), len(known)))
            models.append((bin_of_code, len(groups)))
        else:
            columns.append(table.numeric(j, label))
            models.append(np.asarray(bin_edges[j], dtype=np.float64))
    return columns, models

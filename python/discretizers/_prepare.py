"""Turning table columns into the engine's column arguments, with the per-column checks
that need the data: row counts for fractional bin sizes and float32 rounding warnings."""

from __future__ import annotations

import math
import warnings
from fractions import Fraction

import numpy as np

from ._columns import Table, category_codes, codes_for
from ._limits import FLOAT32_OVERFLOW

FLOAT32_MAX = float(np.finfo(np.float32).max)
# Integers above 2**24 are not all representable in float32.
FLOAT32_EXACT_INTEGERS = 2.0**24
# The core never separates two float32 values closer than this (values[i] + 1e-7 >= values[j]).
TIE_TOLERANCE = 1e-7
# Fewer distinct cut positions than this in a column's range is worth a warning.
FEW_CUT_POSITIONS = 100


class DiscretizerWarning(UserWarning):
    """A column that is binned, but not as well as it could be."""


def clamp_to_float32(x: np.ndarray) -> tuple[np.ndarray, int]:
    """Finite values that float32 would round to +-inf are values, not missing: they become
    the largest finite float32 of their sign, so they fall in the first or last value bin.
    Returns the column (a copy only when something changed) and how many were clamped."""
    x, count, _ = _clamp_with_extremes(x)
    return x, count


def _clamp_with_extremes(x: np.ndarray) -> tuple[np.ndarray, int, tuple[float, float] | None]:
    """clamp_to_float32, and the column's smallest and largest non-NaN values when the check
    found them and clamped nothing (None otherwise), so that a fit reads the column once less."""
    if x.dtype != np.float64 or len(x) == 0:
        return x, 0, None  # float32 and narrower types cannot hold such values
    lo, hi = float(np.fmin.reduce(x)), float(np.fmax.reduce(x))
    if not (lo <= -FLOAT32_OVERFLOW or hi >= FLOAT32_OVERFLOW):
        return x, 0, (lo, hi)
    beyond = np.isfinite(x) & (np.abs(x) >= FLOAT32_OVERFLOW)
    count = int(np.count_nonzero(beyond))
    if count == 0:
        return x, 0, (lo, hi)
    x = x.copy()
    x[beyond] = np.copysign(FLOAT32_MAX, x[beyond])
    return x, count, None


def warn_clamped(count: int, label: str) -> None:
    if count:
        warnings.warn(
            f"column {label}: {count} finite value{'s' if count > 1 else ''} beyond the float32 "
            f"range binned as +-{FLOAT32_MAX:.8g} (the largest float32 of their sign)",
            DiscretizerWarning,
            stacklevel=4,
        )


def numeric_column(table: Table, j: int, label: str) -> np.ndarray:
    """Column j as the engine bins it: floats, with values beyond float32 clamped."""
    x, clamped = clamp_to_float32(table.numeric(j, label))
    warn_clamped(clamped, label)
    return x


def fit_numeric_column(table: Table, j: int, label: str) -> tuple[np.ndarray, float, float, int]:
    """numeric_column, with its finite_range."""
    x, clamped, extremes = _clamp_with_extremes(table.numeric(j, label))
    warn_clamped(clamped, label)
    return (x, *finite_range(x, extremes))


def finite_range(
    x: np.ndarray, extremes: tuple[float, float] | None = None
) -> tuple[float, float, int]:
    """Smallest and largest finite value and the number of values finite in float32;
    `extremes`, the smallest and largest non-NaN values, when known."""
    if extremes is None:
        extremes = float(np.fmin.reduce(x)), float(np.fmax.reduce(x))
    lo, hi = extremes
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
    top = np.float32(magnitude)
    with np.errstate(over="ignore"):
        spacing = float(np.spacing(top))
    if not math.isfinite(spacing):  # past the largest float32: the gap below it
        spacing = float(top - np.nextafter(top, np.float32(0)))
    resolution = max(TIE_TOLERANCE, spacing)
    if (hi - lo) / resolution < FEW_CUT_POSITIONS:
        warnings.warn(
            f"column {label}: its values span only {hi - lo:.3g}, so the float32 tie "
            f"tolerance ({TIE_TOLERANCE:g}) leaves fewer than {FEW_CUT_POSITIONS} cut positions; "
            "rescale the column",
            DiscretizerWarning,
            stacklevel=4,
        )


def rows_of(size, n_participating: int) -> int:
    """A size parameter in rows: an int as given; a fraction f of ceil(f * n) rows, f taken
    as the decimal it is written as, so 0.07 * 100 gives 7 and not 8."""
    if isinstance(size, (int, np.integer)):
        return int(size)
    return math.ceil(Fraction(repr(float(size))) * n_participating)


def min_leaf_size(min_bin_size: float, n_participating: int) -> int:
    """Rows a bin needs, at least one."""
    return max(1, rows_of(min_bin_size, n_participating))


def fit_columns(
    table: Table, categorical: np.ndarray, labels: list[str], min_bin_size, min_category_size
):
    """Engine columns, per-column minimum leaf sizes, the categories of categorical ones and
    their rare-category sizes in rows (0 for numeric ones)."""
    columns, leaf_sizes, categories, category_sizes = [], [], [], []
    for j, label in enumerate(labels):
        if categorical[j]:
            codes, seen = category_codes(table.values(j), label)
            columns.append((codes.astype(np.int32, copy=False), len(seen)))
            categories.append(seen)
            participating = int(np.count_nonzero(codes >= 0))
            category_sizes.append(rows_of(min_category_size, participating))
        else:
            x, lo, hi, participating = fit_numeric_column(table, j, label)
            rounding_warning(x, lo, hi, label)
            columns.append(x)
            categories.append(None)
            category_sizes.append(0)
        leaf_sizes.append(min_leaf_size(min_bin_size, participating))
    return columns, leaf_sizes, categories, category_sizes


def transform_columns(table: Table, records: list[dict], labels: list[str]) -> list:
    """The engine's columns for transform: numbers, or codes into each record's categories."""
    columns = []
    for j, (label, record) in enumerate(zip(labels, records)):
        if record["kind"] == "categorical":
            codes = codes_for(table.values(j), record["categories"], label)
            columns.append((codes.astype(np.int32, copy=False), len(record["categories"])))
        else:
            columns.append(numeric_column(table, j, label))
    return columns

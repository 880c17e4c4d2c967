"""Reading tables column by column: NumPy arrays, pandas and polars data frames.

A column is numeric (handed to the engine as floats) or categorical (handed as codes
into a list of categories). Nothing here depends on the engine.
"""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np
import pandas as pd
from sklearn.utils import check_array

from ._constraint_params import column_of_key

NUMBERS = ("floating", "integer", "mixed-integer-float", "decimal", "empty")
NUMERIC = "numeric"
# What a category may be: each is saved exactly and read back as itself. Equal values are
# one category whatever their type (1, 1.0 and True), named by the first form seen.
CATEGORY_TYPES = (str, bool, int, float)
CATEGORICAL = "categorical"


def is_polars(X: object) -> bool:
    return type(X).__module__.split(".")[0] == "polars"


def column_label(names: Sequence[str] | None, j: int) -> str:
    """How messages and tables call column j."""
    return repr(str(names[j])) if names is not None else str(j)


class Table:
    """Uniform column access over the accepted input types."""

    def __init__(self, X: object):
        if isinstance(X, pd.DataFrame):
            self._frame, self._kind = X, "pandas"
        elif is_polars(X) and hasattr(X, "get_columns"):
            self._frame, self._kind = X, "polars"
        else:
            # Only dtype=None keeps object columns (strings, booleans) for categorical use.
            self._frame = check_array(
                X, dtype=None, ensure_all_finite=False, input_name="X", estimator=None
            )
            self._kind = "numpy"
        self.n_rows, self.n_columns = self._frame.shape
        if self.n_rows == 0:
            raise ValueError(f"X has 0 rows (shape {self._frame.shape}); at least 1 is required")
        if self.n_columns == 0:
            raise ValueError("X has 0 columns; at least 1 is required")

    def names(self) -> list[str] | None:
        if self._kind == "numpy":
            return None
        return [str(c) for c in self._frame.columns]

    def column(self, j: int):
        if self._kind == "pandas":
            return self._frame.iloc[:, j]
        if self._kind == "polars":
            return self._frame.to_series(j)
        return self._frame[:, j]

    def auto_categorical(self, j: int) -> bool:
        """Whether "auto" treats column j as categorical."""
        column = self.column(j)
        if self._kind == "polars":
            return column.dtype.base_type().__name__ in ("Categorical", "Enum", "String", "Boolean")
        dtype = column.dtype
        if isinstance(dtype, pd.CategoricalDtype) or pd.api.types.is_bool_dtype(dtype):
            return True
        if self._kind == "numpy" and dtype == object:
            # A NumPy object array is often a table of numbers that lost its dtype.
            return pd.api.types.infer_dtype(column, skipna=True) not in NUMBERS
        return dtype == object or pd.api.types.is_string_dtype(dtype)

    def numeric(self, j: int, label: str) -> np.ndarray:
        """Column j as a 1-D float64 or float32 array; missing entries become NaN."""
        column = self.column(j)
        try:
            if self._kind == "polars":
                if not (
                    column.dtype.is_numeric() or column.dtype.base_type().__name__ == "Boolean"
                ):
                    raise TypeError
                return column.cast(float_dtype_of(column)).to_numpy()
            if column.dtype.kind not in "biufO":
                raise TypeError
            if self._kind == "pandas":
                dtype = np.float32 if column.dtype == np.float32 else np.float64
                return column.to_numpy(dtype=dtype, na_value=np.nan)
            return column if column.dtype.kind == "f" else column.astype(np.float64)
        except (TypeError, ValueError, AttributeError, OverflowError):
            raise ValueError(
                f"column {label}: cannot read dtype {column.dtype} as numbers; "
                "list it in categorical_features to bin it by category"
            ) from None

    def values(self, j: int):
        """Column j's raw values for categorical use (None / NaN / null are missing)."""
        column = self.column(j)
        if self._kind == "polars":
            if column.dtype.base_type().__name__ in ("Categorical", "Enum"):
                column = column.cast(str)
            return pd.Series(column.to_list(), dtype=object)
        return column


def float_dtype_of(column):
    """The polars float dtype that keeps a numeric column's precision."""
    import polars  # only reached with polars input, so polars stays optional

    return polars.Float32 if column.dtype == polars.Float32 else polars.Float64


def categorical_mask(table: Table, names: list[str] | None, selection: object) -> np.ndarray:
    """Which columns are categorical under `categorical_features`."""
    n = table.n_columns
    if isinstance(selection, str) and selection == "auto":
        return np.array([table.auto_categorical(j) for j in range(n)], dtype=bool)
    mask = np.zeros(n, dtype=bool)
    if selection is None:
        return mask
    names = None if names is None else list(names)
    items = list(selection.tolist() if isinstance(selection, np.ndarray) else selection)
    if any(isinstance(item, (list, tuple, np.ndarray)) for item in items):
        raise ValueError("categorical_features must be 'auto', None, or a 1-D list")
    if items and all(isinstance(item, (bool, np.bool_)) for item in items):
        if len(items) != n:
            raise ValueError(
                f"categorical_features: a boolean mask needs {n} entries, one per column; "
                f"got {len(items)}"
            )
        return np.array(items, dtype=bool)
    for item in items:
        j = column_of_key(item, names, n)
        if j is None:
            raise ValueError(
                f"categorical_features: {item!r} is neither a column name of X nor an index "
                f"in [-{n}, {n})"
            )
        mask[j] = True
    return mask


def category_codes(values, label: str) -> tuple[np.ndarray, list]:
    """Codes (-1 = missing) and the categories seen, sorted when they can be."""
    try:
        categorical = pd.Categorical(values)
    except TypeError as error:
        raise ValueError(f"column {label}: cannot use its values as categories ({error})") from None
    codes = np.asarray(categorical.codes)
    seen = np.unique(codes[codes >= 0])
    categories = list(categorical.categories)
    if len(seen) < len(categories):
        # Categories of a dtype that no row takes: keep codes dense over the seen ones.
        remap = np.full(len(categories) + 1, -1, dtype=np.int64)
        remap[seen] = np.arange(len(seen))
        codes = remap[codes]
        categories = [categories[c] for c in seen]
    categories = [to_python(c) for c in categories]
    for category in categories:
        if not isinstance(category, CATEGORY_TYPES):
            # scikit-learn reports every bad input value as a ValueError.
            raise ValueError(  # noqa: TRY004
                f"column {label}: category {category!r} is a {type(category).__name__}; "
                "categories must be strings, booleans, integers or floats"
            )
    return codes, categories


def codes_for(values, categories: list, label: str) -> np.ndarray:
    """Codes of `values` into the trained categories; anything else is -1 (missing)."""
    index = pd.Index(categories, dtype=object)
    try:
        if isinstance(getattr(values, "dtype", None), pd.CategoricalDtype):
            # Look up each distinct category once, not each row.
            series = pd.Series(values)
            lookup = np.append(index.get_indexer(series.cat.categories), -1)
            return lookup[series.cat.codes.to_numpy()]
        return index.get_indexer(pd.Index(values, dtype=object))
    except TypeError as error:
        raise ValueError(f"column {label}: cannot use its values as categories ({error})") from None


def to_python(value):
    """NumPy scalars as the Python scalars JSON and users expect."""
    return value.item() if isinstance(value, np.generic) else value

"""The scorecard constraint parameters of TreeDiscretizer: their checks and per-column values.

Dict parameters name columns by name or index; in a saved document a dict is written as
``{"by_column": [[key, value], ...]}``, since JSON object keys are strings only.
"""

from __future__ import annotations

import math
import numbers

import numpy as np

from ._limits import FLOAT32_OVERFLOW, MAX_COUNT, MAX_ROWS
from ._plain import plain
from ._schema import BY_COLUMN

CONSTRAINTS = (
    "monotonic_trend", "max_bin_size", "min_bin_n_event", "min_bin_n_nonevent", "user_splits",
    "special_values", "max_pvalue", "min_event_rate_diff",
)  # fmt: skip
PARAMS = (*CONSTRAINTS, "max_prebins", "min_prebin_size")
TRENDS = ("ascending", "descending", "auto", "peak", "valley", "auto_shape")


def constrained(estimator) -> bool:
    return any(getattr(estimator, name) is not None for name in CONSTRAINTS)


def is_int(value) -> bool:
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def _is_real(value) -> bool:
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def is_finite_real(value) -> bool:
    """A real number that is finite as a float (2**64 is; 10**400 is not)."""
    try:
        return _is_real(value) and math.isfinite(float(value))
    except OverflowError:
        return False


def is_float32_value(value) -> bool:
    """A real number that float32 holds as a finite value: a cut or a code beyond that
    range could never lie beyond the values, which are clamped to it."""
    return is_finite_real(value) and abs(float(value)) < FLOAT32_OVERFLOW


def _check_trend(value, name: str) -> None:
    if value is not None and value not in TRENDS:
        raise ValueError(
            f"{name} must be None or one of {', '.join(map(repr, TRENDS))}; got {value!r}"
        )


def special_groups(value, name: str) -> list[list[float]]:
    """Special codes as groups: a number is a group of its own, a list of numbers one group."""
    if not isinstance(value, (list, tuple, np.ndarray)):
        # scikit-learn reports every bad parameter value as a ValueError.
        raise ValueError(  # noqa: TRY004
            f"{name} must be a list of codes or of lists of codes; got {value!r}"
        )
    groups = []
    for item in value:
        codes = list(item) if isinstance(item, (list, tuple, np.ndarray)) else [item]
        if not codes or not all(is_float32_value(c) for c in codes):
            raise ValueError(
                f"{name}: each special code must be a number in the float32 range; got {item!r}"
            )
        groups.append([float(c) for c in codes])
    seen = [np.float32(c) for group in groups for c in group]
    if len(set(seen)) != len(seen):
        raise ValueError(f"{name}: a code appears twice (codes are compared as float32)")
    return groups


def special_categories(value, name: str) -> list[list]:
    """A categorical column's special values as groups: a category is a group of its own, a
    list of categories one group; categories are strings, booleans or finite numbers."""
    if not isinstance(value, (list, tuple, np.ndarray)):
        raise ValueError(  # noqa: TRY004
            f"{name} must be a list of categories or of lists of categories; got {value!r}"
        )
    groups = []
    for item in value:
        group = [
            plain(c) for c in (item if isinstance(item, (list, tuple, np.ndarray)) else [item])
        ]
        if not group or not all(_is_category(c) for c in group):
            raise ValueError(
                f"{name}: each special category must be a string, boolean or finite number; "
                f"got {item!r}"
            )
        groups.append(group)
    seen = [c for group in groups for c in group]
    if len(set(seen)) != len(seen):
        raise ValueError(f"{name}: a category appears twice")
    return groups


def _is_category(value) -> bool:
    return isinstance(value, (str, bool)) or (
        isinstance(value, numbers.Real) and math.isfinite(value)
    )


def user_splits(value, name: str) -> list[float]:
    if not isinstance(value, (list, tuple, np.ndarray)) or not all(
        is_float32_value(c) for c in value
    ):
        raise ValueError(f"{name} must be a list of numbers in the float32 range; got {value!r}")
    return [float(c) for c in value]


def _check_size(value, name: str, allow_one: bool) -> None:
    if value is None or (is_int(value) and 1 <= value <= MAX_ROWS):
        return
    if _is_real(value) and 0.0 < float(value) < 1.0 + allow_one * 1e-12 and not is_int(value):
        return
    upper = "]" if allow_one else ")"
    raise ValueError(
        f"{name} must be an int >= 1 (rows, at most 2**62) or a float in (0, 1{upper}; "
        f"got {value!r}"
    )


def check_constraints(estimator) -> None:
    """One-line errors naming the parameter; per-column dicts are checked entry by entry."""
    for name in ("monotonic_trend", "user_splits", "special_values"):
        value = getattr(estimator, name)
        entries = value.items() if isinstance(value, dict) else [(None, value)]
        for key, item in entries:
            where = name if key is None else f"{name}[{key!r}]"
            if name == "monotonic_trend":
                _check_trend(item, where)
            elif item is not None and name == "user_splits":
                user_splits(item, where)
            elif item is not None:
                # A column's own entry may name categories; whether it must hold numbers is
                # known once the column's kind is.
                (special_groups if key is None else special_categories)(item, where)
    _check_size(estimator.max_bin_size, "max_bin_size", allow_one=True)
    for name in ("min_bin_n_event", "min_bin_n_nonevent"):
        value = getattr(estimator, name)
        if value is not None and not (is_finite_real(value) and value >= 0):
            raise ValueError(f"{name} must be None or a finite number >= 0; got {value!r}")
    max_pvalue = estimator.max_pvalue
    if max_pvalue is not None and not (is_finite_real(max_pvalue) and 0 < max_pvalue <= 1):
        raise ValueError(f"max_pvalue must be None or a number in (0, 1]; got {max_pvalue!r}")
    diff = estimator.min_event_rate_diff
    if diff is not None and not (is_finite_real(diff) and 0 <= diff <= 1):
        raise ValueError(f"min_event_rate_diff must be None or a number in [0, 1]; got {diff!r}")
    if not (is_int(estimator.max_prebins) and estimator.max_prebins >= 2):
        raise ValueError(f"max_prebins must be an int >= 2; got {estimator.max_prebins!r}")
    if estimator.max_prebins > MAX_COUNT:
        raise ValueError(f"max_prebins must be at most {MAX_COUNT}; got {estimator.max_prebins!r}")
    if estimator.min_prebin_size is None:
        raise ValueError(
            "min_prebin_size must be an int >= 1 (rows) or a float in (0, 1); got None"
        )
    _check_size(estimator.min_prebin_size, "min_prebin_size", allow_one=False)


def column_of_key(key, names, n_columns: int) -> int | None:
    """The column a per-column key names: a string is a name, an int a position (negative
    from the end, as Python indexes). A pandas column named by an int has no name here
    (scikit-learn keeps string names only), so its int key is its position."""
    if isinstance(key, str):
        if names is not None and key in names:
            return list(names).index(key)
        return None
    if is_int(key) and -n_columns <= key < n_columns:
        return int(key) % n_columns
    return None


def per_column(value, j: int, names, n_columns: int) -> object:
    """The entry of a per-column dict for column j, else value itself."""
    if not isinstance(value, dict):
        return value
    for key, item in value.items():
        if column_of_key(key, names, n_columns) == j:
            return item
    return None


def check_dict_keys(estimator, names, n_columns: int) -> None:
    names = None if names is None else [str(n) for n in names]
    for name in ("monotonic_trend", "user_splits", "special_values"):
        value = getattr(estimator, name)
        seen: dict[int, object] = {}
        for key in value if isinstance(value, dict) else ():
            j = column_of_key(key, names, n_columns)
            if j is None:
                raise ValueError(f"{name}: {key!r} is neither a column name nor an index")
            if j in seen:
                raise ValueError(f"{name}: {seen[j]!r} and {key!r} name the same column")
            seen[j] = key


def param_document(value):
    """A constraint parameter as JSON keeps it: dicts (keyed by names or indices) as pairs."""
    if isinstance(value, dict):
        return {BY_COLUMN: [[plain(k), plain(v)] for k, v in value.items()]}
    return plain(value)


def param_from_document(value):
    if isinstance(value, dict) and list(value) == [BY_COLUMN]:
        return {k: v for k, v in value[BY_COLUMN]}
    return value

"""The strict check of a saved TreeDiscretizer (JSON document or pickled state).

Every check names the first bad field by its path, e.g. "columns[2].cuts[4]". Nothing in
a document is executed or imported; only plain scalars, lists and dicts are read.
"""

from __future__ import annotations

import itertools
import math
import re

FORMAT = "discretizers.TreeDiscretizer"
# Version 2 added the scorecard constraint parameters and special bins; a version 1
# document reads as one without constraints. Version 3 added the grouping of categories
# by rate; earlier documents were fitted by chains and read as such.
VERSION = 3
READABLE_VERSIONS = (1, 2, 3)
PARAMS_V1 = (
    "criterion", "max_bins", "min_bin_size", "min_gain", "max_depth",
    "categorical_features", "encode", "pos_label", "n_jobs", "dtype",
)  # fmt: skip
# Parameters added after the first documents were written; absent means the default.
OPTIONAL_PARAMS = (
    "method", "max_hist_bins", "categorical_method", "min_category_size", "max_pvalue",
    "min_event_rate_diff", "cv", "split_digits",
)  # fmt: skip
# What an absent optional parameter means in a document written before it existed.
LEGACY_DEFAULTS = {"categorical_method": "chain"}
CONSTRAINT_DEFAULTS = {
    "monotonic_trend": None, "max_bin_size": None, "min_bin_n_event": None,
    "min_bin_n_nonevent": None, "user_splits": None, "special_values": None,
    "max_prebins": 20, "min_prebin_size": 0.05,
}  # fmt: skip
PARAMS = (*PARAMS_V1, *CONSTRAINT_DEFAULTS)
TOP_KEYS = ("format", "version", "params", "output", "fitted")
FITTED_KEYS = (
    "n_features_in", "feature_names_in", "classes", "classes_dtype", "overall_prediction",
    "columns",
)  # fmt: skip
COMMON_KEYS = ("kind", "count", "weight", "prediction", "stats")
# A dict parameter in a document: JSON object keys are strings, column indices are not.
BY_COLUMN = "by_column"
CLASSES_DTYPE = re.compile(r"[<>|=]?(b1|[iu][1248]|f[248]|[US]\d+|O)")
OUTPUTS = (None, "default", "pandas", "polars")


# JSON has no infinity: a category that is an infinite float is written as {"float": "inf"}.
NON_FINITE_CATEGORIES = {"inf": math.inf, "-inf": -math.inf}
FLOAT_TAG = "float"


def category_to_document(category):
    if isinstance(category, float) and not math.isfinite(category):
        return {FLOAT_TAG: "inf" if category > 0 else "-inf"}
    return category


def category_from_document(item):
    if isinstance(item, dict):
        return NON_FINITE_CATEGORIES[item[FLOAT_TAG]]
    return item


def is_tagged_category(item) -> bool:
    return (
        isinstance(item, dict)
        and list(item) == [FLOAT_TAG]
        and isinstance(item[FLOAT_TAG], str)
        and item[FLOAT_TAG] in NON_FINITE_CATEGORIES
    )


class SchemaError(ValueError):
    """A saved TreeDiscretizer that does not follow the schema."""


def fail(path: str, problem: str):
    raise SchemaError(f"invalid TreeDiscretizer document: {path}: {problem}")


def is_int(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)


def is_number(value) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def is_scalar(value) -> bool:
    """What JSON keeps exactly: strings, booleans, integers and finite floats."""
    return isinstance(value, (str, bool, int)) or (
        isinstance(value, float) and math.isfinite(value)
    )


def check_keys(value, keys, path: str) -> dict:
    if not isinstance(value, dict):
        fail(path, f"expected an object, got {type(value).__name__}")
    for key in keys:
        if key not in value:
            fail(path, f"missing key {key!r}")
    for key in value:
        if key not in keys:
            fail(path, f"unknown key {key!r}")
    return value


def check_list(value, path: str, length: int | None = None) -> list:
    if not isinstance(value, list):
        fail(path, f"expected a list, got {type(value).__name__}")
    if length is not None and len(value) != length:
        fail(path, f"expected {length} entries, got {len(value)}")
    return value


def is_finite_number(value, ints: bool = False) -> bool:
    """A finite number; integers within int64 when ``ints`` (counts and class indices)."""
    if ints:
        return is_int(value) and -(2**63) <= value < 2**63
    try:
        return is_number(value) and math.isfinite(float(value))
    except OverflowError:
        return False


def check_numbers(value, path: str, length: int, minimum: float | None = None, ints=False):
    for i, item in enumerate(check_list(value, path, length)):
        if not is_finite_number(item, ints):
            fail(
                f"{path}[{i}]", f"expected a finite {'integer' if ints else 'number'}, got {item!r}"
            )
        if minimum is not None and item < minimum:
            fail(f"{path}[{i}]", f"must be >= {minimum}, got {item!r}")
    return value


def check_header(document) -> dict:
    check_keys(document, TOP_KEYS, "document")
    if document["format"] != FORMAT:
        fail("format", f"expected {FORMAT!r}, got {document['format']!r}")
    version = document["version"]
    if not is_int(version) or version not in READABLE_VERSIONS:
        fail("version", f"this release reads versions {READABLE_VERSIONS}, got {version!r}")
    given = document["params"]
    if isinstance(given, dict):
        given = {k: v for k, v in given.items() if k not in OPTIONAL_PARAMS}
    params = check_keys(given, PARAMS if version >= 2 else PARAMS_V1, "params")
    for name in ("criterion", "encode", "dtype"):
        if not isinstance(params[name], str):
            fail(f"params.{name}", f"expected a string, got {params[name]!r}")
    for name in ("max_bins", "max_depth", "n_jobs"):
        if params[name] is not None and not is_int(params[name]):
            fail(f"params.{name}", f"expected an integer or null, got {params[name]!r}")
    for name in ("min_bin_size", "min_gain"):
        if not is_finite_number(params[name]):
            fail(f"params.{name}", f"expected a finite number, got {params[name]!r}")
    check_optional_params(document["params"])
    if version >= 2:
        check_constraint_params(params)
    features = params["categorical_features"]
    if not (features is None or features == "auto" or isinstance(features, list)):
        fail("params.categorical_features", f"expected 'auto', null or a list, got {features!r}")
    for i, item in enumerate(features if isinstance(features, list) else []):
        if not isinstance(item, (str, int)):
            fail(
                f"params.categorical_features[{i}]", f"expected a name, index or flag, got {item!r}"
            )
    if params["pos_label"] is not None and not is_scalar(params["pos_label"]):
        fail("params.pos_label", f"expected a label, got {params['pos_label']!r}")
    if document["output"] not in OUTPUTS:
        fail("output", f"expected one of {OUTPUTS}, got {document['output']!r}")
    return document


def check_optional_params(params: dict) -> None:
    if "method" in params and not isinstance(params["method"], str):
        fail("params.method", f"expected a string, got {params['method']!r}")
    if "max_hist_bins" in params and not is_int(params["max_hist_bins"]):
        fail("params.max_hist_bins", f"expected an integer, got {params['max_hist_bins']!r}")
    if "categorical_method" in params and not isinstance(params["categorical_method"], str):
        fail(
            "params.categorical_method",
            f"expected a string, got {params['categorical_method']!r}",
        )
    for name in ("cv", "split_digits"):
        if params.get(name) is not None and not is_int(params[name]):
            fail(f"params.{name}", f"expected an integer or null, got {params[name]!r}")
    for name in ("max_pvalue", "min_event_rate_diff"):
        if params.get(name) is not None and not is_finite_number(params[name]):
            fail(f"params.{name}", f"expected a finite number or null, got {params[name]!r}")
    if "min_category_size" in params and not is_finite_number(params["min_category_size"]):
        fail(
            "params.min_category_size",
            f"expected a finite number, got {params['min_category_size']!r}",
        )


def _by_column(value, path: str, check_entry) -> None:
    """A per-column parameter: ``{"by_column": [[name or index, entry], ...]}``."""
    pairs = check_list(check_keys(value, (BY_COLUMN,), path)[BY_COLUMN], f"{path}.{BY_COLUMN}")
    for i, pair in enumerate(pairs):
        where = f"{path}.{BY_COLUMN}[{i}]"
        key, entry = check_list(pair, where, 2)
        if not (isinstance(key, str) or is_finite_number(key, ints=True)):
            fail(f"{where}[0]", f"expected a column name or index, got {key!r}")
        if entry is not None:
            check_entry(entry, f"{where}[1]")


def _per_column(value, path: str, check_entry) -> None:
    if isinstance(value, dict):
        _by_column(value, path, check_entry)
    elif value is not None:
        check_entry(value, path)


def _check_trend(value, path: str) -> None:
    if not isinstance(value, str):
        fail(path, f"expected a trend name, got {value!r}")


def _check_splits(value, path: str) -> None:
    check_numbers(value, path, None)


def _check_specials(value, path: str) -> None:
    # Codes of numeric columns, or categories of categorical ones.
    for i, item in enumerate(check_list(value, path)):
        for j, code in enumerate(item if isinstance(item, list) else [item]):
            if not (isinstance(code, str) or is_finite_number(code)):
                where = f"{path}[{i}][{j}]" if isinstance(item, list) else f"{path}[{i}]"
                fail(where, f"expected a code or a list of codes, got {code!r}")


def check_constraint_params(params: dict) -> None:
    """Types only, so that the estimator's own checks see what they can read."""
    _per_column(params["monotonic_trend"], "params.monotonic_trend", _check_trend)
    _per_column(params["user_splits"], "params.user_splits", _check_splits)
    _per_column(params["special_values"], "params.special_values", _check_specials)
    for name in ("max_bin_size", "min_bin_n_event", "min_bin_n_nonevent"):
        if params[name] is not None and not is_finite_number(params[name]):
            fail(f"params.{name}", f"expected a finite number or null, got {params[name]!r}")
    if not is_int(params["max_prebins"]):
        fail("params.max_prebins", f"expected an integer, got {params['max_prebins']!r}")
    if not is_finite_number(params["min_prebin_size"]):
        fail(
            "params.min_prebin_size", f"expected a finite number, got {params['min_prebin_size']!r}"
        )


def check_fitted(fitted, n_classes: int | None, any_scalars: bool) -> dict:
    """Checks the fitted part; n_classes is None for a regression criterion."""
    check_keys(fitted, FITTED_KEYS, "fitted")
    n_features = fitted["n_features_in"]
    if not is_int(n_features) or n_features < 1:
        fail("fitted.n_features_in", f"expected an integer >= 1, got {n_features!r}")
    names = fitted["feature_names_in"]
    if names is not None:
        for i, name in enumerate(check_list(names, "fitted.feature_names_in", n_features)):
            if not isinstance(name, str):
                fail(f"fitted.feature_names_in[{i}]", f"expected a string, got {name!r}")
    if n_classes is None:
        for key in ("classes", "classes_dtype"):
            if fitted[key] is not None:
                fail(f"fitted.{key}", "must be null for a regression criterion")
        if not is_number(fitted["overall_prediction"]) or not math.isfinite(
            fitted["overall_prediction"]
        ):
            fail(
                "fitted.overall_prediction",
                f"expected a finite number, got {fitted['overall_prediction']!r}",
            )
    else:
        check_classes(fitted["classes"], fitted["classes_dtype"], any_scalars)
        overall = fitted["overall_prediction"]
        if not is_int(overall) or not 0 <= overall < len(fitted["classes"]):
            fail("fitted.overall_prediction", f"expected a class index, got {overall!r}")
    columns = check_list(fitted["columns"], "fitted.columns", n_features)
    n_stats = 2 if n_classes is None else len(fitted["classes"])
    rows = None
    for j, record in enumerate(columns):
        total = check_column(record, f"fitted.columns[{j}]", n_stats, n_classes, any_scalars)
        if rows is not None and total != rows:
            fail(f"fitted.columns[{j}].count", f"sums to {total} rows, columns[0] to {rows}")
        rows = total
    return fitted


def check_classes(classes, dtype, any_scalars: bool) -> None:
    check_list(classes, "fitted.classes")
    if len(classes) < 2:
        fail("fitted.classes", f"expected at least 2 classes, got {len(classes)}")
    for i, label in enumerate(classes):
        if not any_scalars and not is_scalar(label):
            fail(f"fitted.classes[{i}]", f"expected a string, boolean or number, got {label!r}")
    if not isinstance(dtype, str) or not CLASSES_DTYPE.fullmatch(dtype):
        fail("fitted.classes_dtype", f"expected a NumPy dtype of labels, got {dtype!r}")
    try:
        ordered = sorted(classes)
    except TypeError:
        fail("fitted.classes", "labels cannot be ordered")
    if ordered != classes or any(a == b for a, b in itertools.pairwise(classes)):
        fail("fitted.classes", "labels must be sorted and distinct")


def check_category(category, where: str, seen: set, any_scalars: bool) -> None:
    """One category of a column's groups: a scalar (or tagged float) seen nowhere before."""
    if is_tagged_category(category):
        category = category_from_document(category)
    elif isinstance(category, (dict, list)) or not (
        is_scalar(category) or (any_scalars and category is not None)
    ):
        fail(
            where,
            f'expected a string, boolean, number or {{"float": "inf" or "-inf"}}, got {category!r}',
        )
    try:
        if category in seen:
            fail(where, f"category {category!r} appears twice")
        seen.add(category)
    except TypeError:
        fail(where, f"category {category!r} is not hashable")


def check_column(record, path: str, n_stats: int, n_classes: int | None, any_scalars: bool) -> int:
    """Checks one column model and returns its number of rows."""
    if not isinstance(record, dict):
        fail(path, f"expected an object, got {type(record).__name__}")
    kind = record.get("kind")
    if kind not in ("numeric", "categorical"):
        fail(f"{path}.kind", f"expected 'numeric' or 'categorical', got {kind!r}")
    if kind == "numeric":
        specials = record.get("specials", [])
        check_keys(
            record, (*COMMON_KEYS, "cuts", *(("specials",) if "specials" in record else ())), path
        )
        cuts = check_numbers(record["cuts"], f"{path}.cuts", None)
        for i in range(1, len(cuts)):
            if not cuts[i - 1] < cuts[i]:
                fail(f"{path}.cuts[{i}]", "cuts must be strictly ascending")
        for g, group in enumerate(check_list(specials, f"{path}.specials")):
            check_numbers(group, f"{path}.specials[{g}]", None)
        n_bins = len(cuts) + 2 + len(specials)
    else:
        check_keys(
            record, (*COMMON_KEYS, "groups", *(("specials",) if "specials" in record else ())), path
        )
        groups = check_list(record["groups"], f"{path}.groups")
        if not groups:
            fail(f"{path}.groups", "expected at least one value bin")
        specials = check_list(record.get("specials", []), f"{path}.specials")
        seen = set()
        for key, lists in (("groups", groups), ("specials", specials)):
            for g, group in enumerate(lists):
                for i, category in enumerate(check_list(group, f"{path}.{key}[{g}]")):
                    check_category(category, f"{path}.{key}[{g}][{i}]", seen, any_scalars)
        n_bins = len(groups) + 1 + len(specials)
    count = check_numbers(record["count"], f"{path}.count", n_bins, minimum=0, ints=True)
    check_numbers(record["weight"], f"{path}.weight", n_bins, minimum=0)
    if n_classes is None:
        check_numbers(record["prediction"], f"{path}.prediction", n_bins)
    else:
        for b, index in enumerate(
            check_numbers(record["prediction"], f"{path}.prediction", n_bins, 0, True)
        ):
            if index >= n_classes:
                fail(f"{path}.prediction[{b}]", f"class index {index} >= {n_classes} classes")
    for b, row in enumerate(check_list(record["stats"], f"{path}.stats", n_bins)):
        check_numbers(row, f"{path}.stats[{b}]", n_stats)
    return sum(count)

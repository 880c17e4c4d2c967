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
# document reads as one without constraints.
VERSION = 2
READABLE_VERSIONS = (1, 2)
PARAMS_V1 = (
    "criterion", "max_bins", "min_bin_size", "min_gain", "max_depth",
    "categorical_features", "encode", "pos_label", "n_jobs", "dtype",
)  # fmt: skip
# Parameters added after the first documents were written; absent means the default.
OPTIONAL_PARAMS = ("method", "max_hist_bins")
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
CLASSES_DTYPE = re.compile(r"[<>|=]?(b1|[iu][1248]|f[248]|[US]\d+|O)")
OUTPUTS = (None, "default", "pandas", "polars")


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


def check_numbers(value, path: str, length: int, minimum: float | None = None, ints=False):
    for i, item in enumerate(check_list(value, path, length)):
        if not (is_int(item) if ints else is_number(item)) or not math.isfinite(item):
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
        if not is_number(params[name]):
            fail(f"params.{name}", f"expected a number, got {params[name]!r}")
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
        check_keys(record, (*COMMON_KEYS, "groups"), path)
        groups = check_list(record["groups"], f"{path}.groups")
        if not groups:
            fail(f"{path}.groups", "expected at least one value bin")
        seen = set()
        for g, group in enumerate(groups):
            for i, category in enumerate(check_list(group, f"{path}.groups[{g}]")):
                where = f"{path}.groups[{g}][{i}]"
                if not (is_scalar(category) or (any_scalars and category is not None)):
                    fail(where, f"expected a string, boolean or number, got {category!r}")
                try:
                    if category in seen:
                        fail(where, f"category {category!r} appears twice")
                    seen.add(category)
                except TypeError:
                    fail(where, f"category {category!r} is not hashable")
        n_bins = len(groups) + 1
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

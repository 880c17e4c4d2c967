"""A TreeDiscretizer as a document of plain values, and back.

The same document is the JSON text of `to_json` and the pickled state, so both are read
through the one check in `_schema`. Floats are written with `repr`, which Python reads
back to the same float64.
"""

from __future__ import annotations

import json

import numpy as np

from . import _schema
from ._columns import to_python
from ._constraint_params import PARAMS as CONSTRAINT_PARAMS
from ._constraint_params import param_document, param_from_document
from ._params import check_criterion, check_settings
from ._plain import plain
from ._state import coded_groups, column_record, fitted_state, group_categories

DTYPE_NAMES = {"float64": np.float64, "float32": np.float32}


# Written only when they differ from these defaults, so a default estimator's document
# is the one the first release wrote and reads.
OPTIONAL_DEFAULTS = {
    "method": "exact",
    "max_hist_bins": 4096,
    "categorical_method": "auto",
    "min_category_size": 20,
    "max_pvalue": None,
    "min_event_rate_diff": None,
    "cv": None,
    "split_digits": None,
}


def params_document(params: dict) -> dict:
    params = {name: plain(value) for name, value in params.items()}
    for key, default in OPTIONAL_DEFAULTS.items():
        if key not in params:
            continue
        value = params[key]
        at_default = (
            value is None
            if default is None
            else (
                isinstance(value, (str, int)) and not isinstance(value, bool) and value == default
            )
        )
        if at_default:
            del params[key]
    params["dtype"] = np.dtype(params["dtype"]).name if params["dtype"] is not None else None
    features = params["categorical_features"]
    if features is not None and not isinstance(features, str):
        params["categorical_features"] = list(features)
    for name in CONSTRAINT_PARAMS:
        if name in params:
            params[name] = param_document(params[name])
    return params


def record_document(record: dict) -> dict:
    document: dict = {"kind": record["kind"]}
    if record["kind"] == "numeric":
        document["cuts"] = record["cuts"].tolist()
        if record.get("specials"):
            document["specials"] = [list(group) for group in record["specials"]]
    else:
        for key in ("groups", "specials"):
            if key == "groups" or record.get(key):
                document[key] = [
                    [_schema.category_to_document(to_python(c)) for c in group]
                    for group in group_categories(record, key)
                ]
    for key in ("count", "weight", "prediction", "stats"):
        document[key] = record[key].tolist()
    return document


def to_document(estimator) -> dict:
    output = getattr(estimator, "_sklearn_output_config", {}).get("transform")
    document = {
        "format": _schema.FORMAT,
        "version": _schema.VERSION,
        "params": params_document(estimator.get_params(deep=False)),
        "output": output,
        "fitted": None,
    }
    if hasattr(estimator, "_column_models"):
        classes = getattr(estimator, "classes_", None)
        names = getattr(estimator, "feature_names_in_", None)
        document["fitted"] = {
            "n_features_in": int(estimator.n_features_in_),
            "feature_names_in": None if names is None else [str(n) for n in names],
            "classes": None if classes is None else [to_python(c) for c in classes],
            "classes_dtype": None if classes is None else classes.dtype.str,
            "overall_prediction": to_python(estimator._overall),
            "columns": [record_document(r) for r in estimator._column_models],
        }
    return document


def check_document(cls, document, any_scalars: bool) -> dict:
    """Checks a whole document; returns the constructor parameters it holds."""
    _schema.check_header(document)
    legacy = _schema.LEGACY_DEFAULTS if document["version"] < 3 else {}
    params = {**_schema.CONSTRAINT_DEFAULTS, **legacy, **document["params"]}
    for name in CONSTRAINT_PARAMS:
        if name in params:  # absent from documents written before it existed: the default
            params[name] = param_from_document(params[name])
    if params["dtype"] not in DTYPE_NAMES:
        _schema.fail("params.dtype", f"expected 'float64' or 'float32', got {params['dtype']!r}")
    params["dtype"] = DTYPE_NAMES[params["dtype"]]
    try:
        _, classification = check_criterion(params["criterion"])
    except ValueError as error:
        _schema.fail("params.criterion", str(error))
    try:
        check_settings(cls(**params))
    except ValueError as error:
        _schema.fail("params", str(error))
    fitted = document["fitted"]
    if fitted is not None:
        classes = _schema.check_keys(fitted, _schema.FITTED_KEYS, "fitted")["classes"]
        if classification and not isinstance(classes, list):
            _schema.fail(
                "fitted.classes", "expected a list of labels for a classification criterion"
            )
        _schema.check_fitted(fitted, len(classes) if classification else None, any_scalars)
    return params


def restore(estimator, document, any_scalars: bool) -> None:
    """Checks `document` whole, then makes `estimator` the estimator it describes."""
    try:
        params = check_document(type(estimator), document, any_scalars)
        state = {} if document["fitted"] is None else document_state(document["fitted"], params)
    except _schema.SchemaError:
        raise
    except (TypeError, KeyError, IndexError, AttributeError, OverflowError, RecursionError) as e:
        # The checks above name the field of every fault they know; this is the backstop
        # for one they do not, so that a damaged document still fails as a ValueError.
        _schema.fail("document", f"cannot be read ({type(e).__name__}: {e})".splitlines()[0])
    estimator.__dict__.clear()
    estimator.__dict__.update(type(estimator)(**params).__dict__)
    if document["output"] is not None:
        estimator.set_output(transform=document["output"])
    estimator.__dict__.update(state)


def to_json_text(estimator, indent) -> str:
    """The JSON text of `estimator`, refused when it holds what JSON cannot keep exactly."""
    document = to_document(estimator)
    try:
        check_document(type(estimator), document, any_scalars=False)
    except _schema.SchemaError as error:
        problem = str(error).removeprefix("invalid TreeDiscretizer document: ")
        raise ValueError(f"cannot write this TreeDiscretizer as JSON: {problem}") from None
    return json.dumps(document, indent=indent, allow_nan=False)


def document_state(fitted: dict, params: dict) -> dict:
    """The fitted state a document describes, checked for what no fit can make."""
    classes = None
    if fitted["classes"] is not None:
        classes = np.empty(len(fitted["classes"]), dtype=np.dtype(fitted["classes_dtype"]))
        classes[:] = fitted["classes"]
    records = []
    for column in fitted["columns"]:
        value_groups = column.get("groups", [])
        special_groups = column.get("specials", []) if column["kind"] == "categorical" else []
        groups, categories = coded_groups(
            [
                [_schema.category_from_document(c) for c in group]
                for group in [*value_groups, *special_groups]
            ]
        )
        model = column
        if column["kind"] == "categorical":
            model = {**column, "groups": groups[: len(value_groups)]}
            model["specials"] = groups[len(value_groups) :]
        dtype = np.float64 if classes is None else np.int64
        records.append(column_record(model, categories, prediction_dtype=dtype))
    pos_index = None
    if classes is not None:
        try:
            pos_index = event_index(classes, params["pos_label"])
        except ValueError as error:
            _schema.fail("params.pos_label", str(error))
    state = fitted_state(records, classes, pos_index, fitted["overall_prediction"])
    state["n_features_in_"] = fitted["n_features_in"]
    if fitted["feature_names_in"] is not None:
        state["feature_names_in_"] = np.asarray(fitted["feature_names_in"], dtype=object)
    check_derived(records, state, classes is None)
    return state


def check_derived(records: list[dict], state: dict, regression: bool) -> None:
    """Refuses statistics no fit can make that would give non-finite outputs (a subnormal
    weight under a large sum, say): a fit's float32 inputs keep every ratio finite."""
    float32_max = float(np.finfo(np.float32).max)
    if regression and not abs(state["overall_prediction_"]) <= float32_max:
        _schema.fail("fitted.overall_prediction", "beyond the float32 range of predictions")
    for j, record in enumerate(records):
        path = f"fitted.columns[{j}]"
        if regression and not np.all(np.abs(record["prediction"]) <= float32_max):
            _schema.fail(f"{path}.prediction", "beyond the float32 range of predictions")
        weight = record["weight"][:, None]
        with np.errstate(all="ignore"):
            ratios = np.where(weight > 0, record["stats"] / np.where(weight > 0, weight, 1), 0)
        if not np.all(np.isfinite(ratios)):
            _schema.fail(f"{path}.stats", "a bin's rate or mean target is not finite")
        if "bin_woe_" in state and not (
            np.all(np.isfinite(state["bin_woe_"][j]))
            and np.all(np.isfinite(state["information_value_"][j]))
        ):
            _schema.fail(f"{path}.stats", "gives a WoE or IV that is not finite")


def event_index(classes: np.ndarray, pos_label) -> int | None:
    """Index of the event class of a binary target; None for more classes."""
    if len(classes) != 2:
        if pos_label is not None:
            raise ValueError(f"pos_label is for a binary target; y has {len(classes)} classes")
        return None
    if pos_label is None:
        return 1
    matches = [i for i, c in enumerate(classes.tolist()) if c == pos_label]
    if not matches:
        raise ValueError(f"pos_label={pos_label!r} is not one of the classes {classes.tolist()!r}")
    return matches[0]

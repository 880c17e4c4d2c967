"""Hand-built fitted documents: the state a fit would leave, written out by hand so the
tables, WoE and encodings can be checked against values worked out on paper."""

import copy
import json
import math

# Ten rows, binary target (classes 0 and 1, event = 1). Per bin: class weights.
#   age:  (-inf, 30.5] 3/1, (30.5, 50] 1/2, (50, inf) 0/2, missing 1/0
#   city: {a, b} 4/1, {c} 1/4, missing empty
BINARY = {
    "format": "discretizers.TreeDiscretizer",
    "version": 3,
    "params": {
        "criterion": "gini", "max_bins": 10, "min_bin_size": 1, "min_gain": 1e-07,
        "max_depth": None, "categorical_features": "auto", "encode": "woe",
        "pos_label": None, "n_jobs": None, "dtype": "float64",
        "monotonic_trend": None, "max_bin_size": None, "min_bin_n_event": None,
        "min_bin_n_nonevent": None, "user_splits": None, "special_values": None,
        "max_prebins": 20, "min_prebin_size": 0.05,
    },
    "output": None,
    "fitted": {
        "n_features_in": 2,
        "feature_names_in": ["age", "city"],
        "classes": [0, 1],
        "classes_dtype": "<i8",
        "overall_prediction": 0,
        "columns": [
            {
                "kind": "numeric", "cuts": [30.5, 50.0],
                "count": [4, 3, 2, 1], "weight": [4.0, 3.0, 2.0, 1.0],
                "prediction": [0, 1, 1, 0],
                "stats": [[3.0, 1.0], [1.0, 2.0], [0.0, 2.0], [1.0, 0.0]],
            },
            {
                "kind": "categorical", "groups": [["a", "b"], ["c"]],
                "count": [5, 5, 0], "weight": [5.0, 5.0, 0.0],
                "prediction": [0, 1, 0],
                "stats": [[4.0, 1.0], [1.0, 4.0], [0.0, 0.0]],
            },
        ],
    },
}  # fmt: skip

# Six rows, squared error; y per bin: {1, 3} | {10, 10, 10} | missing {4}.
REGRESSION = {
    **copy.deepcopy(BINARY),
    "fitted": {
        "n_features_in": 1,
        "feature_names_in": None,
        "classes": None,
        "classes_dtype": None,
        "overall_prediction": 7.5,
        "columns": [
            {
                "kind": "numeric", "cuts": [2.5],
                "count": [2, 3, 1], "weight": [2.0, 3.0, 1.0],
                "prediction": [2.0, 10.0, 4.0],
                "stats": [[4.0, 10.0], [30.0, 300.0], [4.0, 16.0]],
            },
        ],
    },
}  # fmt: skip
REGRESSION["params"] = {**BINARY["params"], "criterion": "squared_error", "encode": "ordinal"}

# Per-bin WoE of "age", worked out by hand (smoothed bins marked).
AGE_WOE = [math.log(1 / 3), math.log(2), math.log(2.5 / 0.5), math.log(0.5 / 1.5)]
AGE_IV = [0.4 * math.log(3), 0.2 * math.log(2), 0.4 * math.log(5), 0.2 * math.log(3)]


def document(base=BINARY, **changes):
    """A deep copy of `base` with fields replaced by dotted path."""
    result = copy.deepcopy(base)
    for path, value in changes.items():
        *parents, last = path.split(".")
        target = result
        for key in parents:
            target = target[int(key)] if key.isdigit() else target[key]
        target[int(last) if last.isdigit() else last] = value
    return result


def load(base=BINARY, **changes):
    from discretizers._tree_discretizer import TreeDiscretizer

    return TreeDiscretizer.from_json(json.dumps(document(base, **changes)))

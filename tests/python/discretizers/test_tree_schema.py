import json
import math
import pickle

import numpy as np
import pytest
from discretizers._tree_discretizer import TreeDiscretizer
from tree_documents import BINARY, REGRESSION, document, load

BAD_DOCUMENTS = [
    # (dotted path -> value, or a whole document), the field the message must name
    ({"version": 4}, r"version: this release reads versions \(1, 2, 3\), got 4"),
    ({"version": "1"}, r"version: this release reads versions \(1, 2, 3\)"),
    ({"format": "pickle"}, "format: expected"),
    ({"params.criterion": "gain"}, "params.criterion: criterion must be one of"),
    ({"params.encode": "woe", "params.criterion": "squared_error"}, "params: encode='woe'"),
    ({"params.max_bins": 1.5}, "params.max_bins: expected an integer or null"),
    ({"params.dtype": "int8"}, "params.dtype: expected 'float64' or 'float32'"),
    ({"params.monotonic_trend": "up"}, "params: monotonic_trend must be None or one of"),
    (
        {"fitted.columns.0.specials": [[-999.0]]},
        "fitted.columns[0].count: expected 5 entries, got 4",
    ),
    ({"params.pos_label": 7}, "params.pos_label: pos_label=7 is not one of the classes"),
    ({"output": "arrow"}, "output: expected one of"),
    ({"fitted.n_features_in": 3}, "fitted.feature_names_in: expected 3 entries, got 2"),
    ({"fitted.classes": [1, 0]}, "fitted.classes: labels must be sorted and distinct"),
    ({"fitted.classes": [0, 0]}, "fitted.classes: labels must be sorted and distinct"),
    ({"fitted.classes_dtype": "V8"}, "fitted.classes_dtype: expected a NumPy dtype"),
    ({"fitted.overall_prediction": 2}, "fitted.overall_prediction: expected a class index"),
    ({"fitted.columns.0.cuts": [50.0, 30.5]}, "fitted.columns[0].cuts[1]: cuts must be strictly"),
    ({"fitted.columns.0.cuts": [30.5, 30.5]}, "fitted.columns[0].cuts[1]: cuts must be strictly"),
    (
        {"fitted.columns.0.cuts": [30.5, "50"]},
        "fitted.columns[0].cuts[1]: expected a finite number",
    ),
    ({"fitted.columns.0.cuts": [30.5]}, "fitted.columns[0].count: expected 3 entries, got 4"),
    (
        {"fitted.columns.0.count": [4, 3, 2, 2]},
        "fitted.columns[1].count: sums to 10 rows, columns[0] to 11",
    ),
    ({"fitted.columns.0.count": [4, 3, 2, -1]}, "fitted.columns[0].count[3]: must be >= 0"),
    (
        {"fitted.columns.0.count": [4, 3, 2, 1.0]},
        "fitted.columns[0].count[3]: expected a finite integer",
    ),
    (
        {"fitted.columns.0.count": [4, 3, 2, True]},
        "fitted.columns[0].count[3]: expected a finite integer",
    ),
    (
        {"fitted.columns.0.weight": [4.0, 3.0, 2.0, -1.0]},
        "fitted.columns[0].weight[3]: must be >= 0",
    ),
    (
        {"fitted.columns.0.prediction": [0, 1, 2, 0]},
        "fitted.columns[0].prediction[2]: class index 2 >= 2",
    ),
    (
        {"fitted.columns.0.stats": [[3.0, 1.0]] * 4 + [[0.0, 0.0]]},
        "fitted.columns[0].stats: expected 4 entries",
    ),
    ({"fitted.columns.0.stats.1": [1.0]}, "fitted.columns[0].stats[1]: expected 2 entries, got 1"),
    (
        {"fitted.columns.0.kind": "date"},
        "fitted.columns[0].kind: expected 'numeric' or 'categorical'",
    ),
    (
        {"fitted.columns.1.groups": [["a", "b"], ["b"]]},
        "fitted.columns[1].groups[1][0]: category 'b' appears twice",
    ),
    (
        {"fitted.columns.1.groups": [["a", None], ["c"]]},
        "fitted.columns[1].groups[0][1]: expected a string",
    ),
    ({"fitted.columns.1.groups": []}, "fitted.columns[1].groups: expected at least one value bin"),
    ({"fitted.columns.1.cuts": [1.0]}, "fitted.columns[1]: unknown key 'cuts'"),
    ({"fitted.columns.0.extra": 1}, "fitted.columns[0]: unknown key 'extra'"),
    ({"fitted.columns": [1, 2]}, "fitted.columns[0]: expected an object, got int"),
    ({"fitted.classes": None}, "fitted.classes: expected a list of labels"),
    # Wrong types deep inside the parameters: each names its field, none is a TypeError.
    (
        {"params.special_values": {"by_column": 7}},
        "params.special_values.by_column: expected a list",
    ),
    (
        {"params.special_values": {"by_column": [[[0], [1.0]]]}},
        "params.special_values.by_column[0][0]: expected a column name or index",
    ),
    ({"params.special_values": [[[1.0]]]}, "params.special_values[0][0]: expected a code or a"),
    ({"params.user_splits": [1.0, -math.inf]}, "params.user_splits[1]: expected a finite number"),
    (
        {"params.user_splits": [1e39]},
        "params: user_splits must be a list of numbers in the float32",
    ),
    ({"params.min_gain": 10**400}, "params.min_gain: expected a finite number"),
    ({"params.max_bins": 2**64}, "params: max_bins must be at most 2147483647"),
    ({"params.max_prebins": "20"}, "params.max_prebins: expected an integer"),
    (
        {"params.monotonic_trend": {"by_column": [["age", 1]]}},
        "params.monotonic_trend.by_column[0][1]",
    ),
    ({"fitted.columns.0.count": [4, 3, 2, 2**70]}, "fitted.columns[0].count[3]: expected a finite"),
    (
        {"fitted.columns.1.groups": [["a", {"float": "nan"}], ["c"]]},
        "fitted.columns[1].groups[0][1]",
    ),
    ({"fitted.columns.1.groups": [["a", ["b"]], ["c"]]}, "fitted.columns[1].groups[0][1]"),
    # Statistics no fit makes, that would give an infinite WoE or rate.
    ({"fitted.columns.0.stats.2": [5e-324, 2.0]}, "fitted.columns[0].stats: gives a WoE or IV"),
    (
        {"fitted.columns.0.stats.0": [3.0, 1e308], "fitted.columns.0.weight.0": 5e-324},
        "fitted.columns[0].stats: a bin's rate or mean target is not finite",
    ),
]


def _nested(depth: int) -> list:
    value: list = []
    for _ in range(depth):
        value = [value]
    return value


@pytest.mark.parametrize(("changes", "message"), BAD_DOCUMENTS, ids=[m for _, m in BAD_DOCUMENTS])
def test_bad_document_names_first_bad_field(changes, message):
    text = json.dumps(document(**changes))
    with pytest.raises(ValueError, match=message.replace("[", r"\[").replace("]", r"\]")) as error:
        TreeDiscretizer.from_json(text)
    assert "\n" not in str(error.value)
    assert type(error.value).__name__ == "SchemaError"


@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("{", "not a TreeDiscretizer JSON document"),
        ("[]", "document: expected an object, got list"),
        (json.dumps({k: v for k, v in BINARY.items() if k != "params"}), "missing key 'params'"),
        (
            json.dumps(document(REGRESSION, **{"fitted.classes": [0, 1]})),
            "fitted.classes: must be null",
        ),
        (
            json.dumps(document(**{"fitted.columns.0.cuts": [30.5, 1e400]})),
            "cuts[1]: expected a finite",
        ),
        ("[" * 100_000 + "]" * 100_000, "not a TreeDiscretizer JSON document: nested too deeply"),
        (
            json.dumps(document(**{"params.user_splits": _nested(500)})),
            "params.user_splits[0]: expected a finite number",
        ),
    ],
)
def test_unreadable_documents(text, message):
    with pytest.raises(ValueError, match=message.replace("[", r"\[").replace("]", r"\]")):
        TreeDiscretizer.from_json(text)


@pytest.mark.parametrize("base", [BINARY, REGRESSION], ids=["binary", "regression"])
def test_round_trips_are_exact(base):
    awkward = document(base, **{"fitted.columns.0.weight.0": 0.1 + 0.2})
    text = json.dumps(awkward)
    estimator = TreeDiscretizer.from_json(text)
    assert json.loads(estimator.to_json()) == awkward
    again = pickle.loads(pickle.dumps(estimator))
    assert again.to_json() == estimator.to_json()
    assert again.bin_weights_[0][0] == 0.1 + 0.2


def test_pickle_state_goes_through_the_schema_check():
    estimator = load()
    state = estimator.__getstate__()
    state["fitted"]["columns"][0]["cuts"] = [50.0, 30.5]
    with pytest.raises(ValueError, match=r"fitted.columns\[0\].cuts\[1\]"):
        TreeDiscretizer.__new__(TreeDiscretizer).__setstate__(state)


def test_labels_of_other_types_survive():
    estimator = load(**{"fitted.classes": ["bad", "good"], "fitted.classes_dtype": "<U4",
                        "params.pos_label": "bad"})  # fmt: skip
    assert estimator.classes_.dtype == np.dtype("<U4") and estimator.pos_label_ == "bad"
    assert estimator.bin_predictions_[0].tolist() == ["bad", "good", "good", "bad"]
    assert TreeDiscretizer.from_json(estimator.to_json()).classes_.dtype == np.dtype("<U4")


def test_unfitted_and_set_output_round_trip():
    estimator = TreeDiscretizer(max_bins=None, categorical_features=np.array([True, False]))
    estimator.set_output(transform="pandas")
    loaded = TreeDiscretizer.from_json(estimator.to_json())
    assert loaded.get_params()["categorical_features"] == [True, False]
    mixed = TreeDiscretizer(categorical_features=("city", 3))
    assert TreeDiscretizer.from_json(mixed.to_json()).categorical_features == ["city", 3]
    assert loaded.get_params()["max_bins"] is None
    assert loaded._sklearn_output_config == {"transform": "pandas"}
    assert not hasattr(loaded, "n_bins_")


@pytest.mark.parametrize(("version", "method"), [(2, "chain"), (3, "auto")])
def test_documents_before_rate_order_read_as_fitted_by_chains(version, method):
    assert load(version=version).categorical_method == method
    assert load(version=version, **{"params.categorical_method": "rate"}).categorical_method == (
        "rate"
    )

import re
import warnings

import numpy as np
import pandas as pd
import polars as pl
import pytest
from discretizers._columns import Table, categorical_mask, category_codes, codes_for
from discretizers._params import check_settings
from discretizers._prepare import (
    DiscretizerWarning,
    finite_range,
    min_leaf_size,
    rounding_warning,
)
from discretizers._target import check_sample_weight, encode_classes, regression_target
from discretizers._tree_discretizer import TreeDiscretizer

BAD_PARAMETERS = [
    (
        {"criterion": "mse"},
        "criterion must be one of 'gini', 'entropy', 'log_loss', 'squared_error'",
    ),
    ({"criterion": None}, "criterion must be one of"),
    ({"max_bins": 1}, "max_bins must be None or an int >= 2; got 1"),
    ({"max_bins": 2.0}, "max_bins must be None or an int >= 2; got 2.0"),
    ({"min_bin_size": 0}, "min_bin_size must be >= 1 as a row count; got 0"),
    ({"min_bin_size": 1.0}, "min_bin_size must be an int >= 1 .* or a float in \\(0, 1\\)"),
    ({"min_bin_size": True}, "min_bin_size must be an int"),
    ({"min_gain": -0.1}, "min_gain must be a finite float >= 0"),
    ({"min_gain": float("nan")}, "min_gain must be a finite float >= 0"),
    ({"max_depth": 0}, "max_depth must be None or an int >= 1; got 0"),
    ({"encode": "onehot_dense"}, "encode must be one of 'ordinal', 'onehot', 'onehot-dense'"),
    ({"encode": "woe", "criterion": "squared_error"}, "encode='woe' needs a classification"),
    ({"n_jobs": 0}, "n_jobs must be None, -1 or a non-zero int; got 0"),
    ({"dtype": np.int64}, "dtype must be np.float64 or np.float32"),
    ({"dtype": None}, "dtype must be np.float64 or np.float32; got None"),
]


@pytest.mark.parametrize(
    ("params", "message"), BAD_PARAMETERS, ids=[m[:40] for _, m in BAD_PARAMETERS]
)
def test_bad_parameters_name_themselves(params, message):
    with pytest.raises(ValueError, match=message):
        check_settings(TreeDiscretizer(**params))


def test_settings_map_to_engine_limits():
    settings = check_settings(TreeDiscretizer(criterion="log_loss", max_bins=None, n_jobs=-1))
    assert (settings.criterion, settings.classification, settings.max_leaf_nodes) == (
        "entropy",
        True,
        0,
    )
    assert settings.n_threads >= 1 and settings.max_depth == 0


def frames():
    data = {"x": [1.5, np.nan, 3.0], "s": ["a", None, "b"], "b": [True, False, True]}
    return [
        pd.DataFrame({**data, "c": pd.Categorical(["u", "v", "u"])}),
        pl.DataFrame({**data, "c": pl.Series(["u", "v", "u"], dtype=pl.Categorical)}),
    ]


@pytest.mark.parametrize("frame", frames(), ids=["pandas", "polars"])
def test_auto_kinds_and_categories(frame):
    table = Table(frame)
    names = table.names()
    assert categorical_mask(table, names, "auto").tolist() == [False, True, True, True]
    assert categorical_mask(table, names, ["x", -1]).tolist() == [True, False, False, True]
    np.testing.assert_array_equal(table.numeric(0, "'x'"), [1.5, np.nan, 3.0])
    codes, categories = category_codes(table.values(1), "'s'")
    assert codes.tolist() == [0, -1, 1] and categories == ["a", "b"]
    assert category_codes(table.values(2), "'b'")[1] == [False, True]
    assert codes_for(table.values(3), ["v"], "'c'").tolist() == [-1, 0, -1]


def test_numpy_kinds_follow_dtype():
    table = Table(np.array([["a", 1.0], ["b", 2.0]], dtype=object))
    assert categorical_mask(table, None, "auto").tolist() == [True, False]
    assert categorical_mask(Table(np.ones((2, 3))), None, "auto").tolist() == [False] * 3
    assert categorical_mask(Table(np.ones((2, 3))), None, [False, True, False]).tolist() == [
        False,
        True,
        False,
    ]


@pytest.mark.parametrize(
    ("selection", "message"),
    [
        (["z"], "categorical_features: 'z' is neither a column name of X nor an index"),
        ([3], "categorical_features: 3 is neither a column name of X nor an index in \\[-3, 3\\)"),
        (
            [True, False],
            "categorical_features: a boolean mask needs 3 entries, one per column; got 2",
        ),
        ([[0]], "categorical_features must be 'auto', None, or a 1-D list"),
    ],
)
def test_bad_categorical_features(selection, message):
    table = Table(pd.DataFrame({"a": [1], "b": [2], "c": [3]}))
    with pytest.raises(ValueError, match=message):
        categorical_mask(table, table.names(), selection)


def test_unreadable_numeric_column_is_named():
    with pytest.raises(ValueError, match="column 's': cannot read dtype str as numbers"):
        Table(pd.DataFrame({"s": ["a", "b"]})).numeric(0, "'s'")


@pytest.mark.parametrize(
    ("min_bin_size", "rows", "leaf"),
    [(5, 1000, 5), (0.05, 569, 29), (0.07, 100, 7), (0.1, 30, 3), (0.05, 0, 1), (0.5, 3, 2)],
)
def test_min_leaf_size_from_min_bin_size(min_bin_size, rows, leaf):
    assert min_leaf_size(min_bin_size, rows) == leaf


@pytest.mark.parametrize(
    ("values", "participating"),
    [([1.0, np.nan, np.inf, -2.0], 2), ([1e39, 1.0], 1), ([np.nan, np.nan], 0)],
)
def test_rows_taking_part_are_finite_in_float32(values, participating):
    assert finite_range(np.array(values))[2] == participating


@pytest.mark.parametrize(
    ("values", "warned"),
    [
        (
            np.array([2**24 + 1, 2**24 + 3, 0], dtype=np.int64).astype(np.float64),
            "beyond 2\\*\\*24",
        ),
        (np.array([1.0, 1.0 + 5e-7, 1.0 + 1e-6]), "fewer than 100 cut positions"),
        (np.array([2**24, 0, 1], dtype=np.float64), None),
        (np.array([0.001, 0.002, 1.0]), None),
    ],
)
def test_float32_rounding_warnings(values, warned):
    lo, hi, _ = finite_range(values)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        rounding_warning(values, lo, hi, "'v'")
    messages = [str(w.message) for w in caught if w.category is DiscretizerWarning]
    if warned is None:
        assert messages == []
    else:
        assert len(messages) == 1 and messages[0].startswith("column 'v': ")
        assert re.search(warned, messages[0])


@pytest.mark.parametrize(
    ("y", "classes", "codes"),
    [
        (["no", "yes", "no"], ["no", "yes"], [0, 1, 0]),
        (np.array([7, -2, 7], dtype=np.int16), [-2, 7], [1, 0, 1]),
        ([True, False, False], [False, True], [1, 0, 0]),
        (pd.Series([2.0, 1.0, 2.0]), [1.0, 2.0], [1, 0, 1]),
        (np.array([10**15, 1, 1]), [1, 10**15], [1, 0, 0]),
    ],
)
def test_labels_of_any_type(y, classes, codes):
    got_classes, got_codes = encode_classes(y, 3)
    assert got_classes.tolist() == classes and got_codes.tolist() == codes


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: encode_classes([1, 1, 1], 3), "y has 1 class \\(1\\); at least 2"),
        (lambda: encode_classes([0.5, 1, 2], 3), "y holds continuous values"),
        (lambda: encode_classes([1.0, np.nan, 0.0], 3), "y contains NaN or infinity"),
        (
            lambda: encode_classes(np.array(["a", None, "b"], dtype=object), 3),
            "y contains None or NaN",
        ),
        (lambda: encode_classes([0, 1], 3), "y has 2 entries but X has 3 rows"),
        (lambda: encode_classes(np.zeros((3, 2)), 3), "y must be 1-D; got shape \\(3, 2\\)"),
        (lambda: regression_target([1.0, np.inf, 0.0], 3), "y contains NaN or infinity"),
        (lambda: regression_target([1.0, 1e39, 0.0], 3), "y has values beyond the float32 range"),
        (lambda: regression_target(["a", "b", "c"], 3), "y must be numeric"),
        (lambda: check_sample_weight([1.0, np.nan, 1.0], 3), "sample_weight contains NaN"),
        (
            lambda: check_sample_weight([1.0, -1.0, 1.0], 3),
            "sample_weight contains negative values",
        ),
        (lambda: check_sample_weight([0.0, 0.0, 0.0], 3), "sample_weight sums to zero"),
        (
            lambda: check_sample_weight([1.0, 1.0], 3),
            "sample_weight has 2 entries but X has 3 rows",
        ),
        (lambda: check_sample_weight([1.0, np.inf, 1.0], 3), "sample_weight has values beyond"),
    ],
)
def test_target_and_weight_errors(call, message):
    with pytest.raises(ValueError, match=message):
        call()

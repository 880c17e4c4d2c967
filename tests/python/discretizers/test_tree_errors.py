"""Every refusal is a one-line ValueError (or NotFittedError) naming the parameter or
column; degenerate columns warn and still get bins."""

import warnings

import numpy as np
import pandas as pd
import pytest
from discretizers import DiscretizerWarning, TreeDiscretizer
from sklearn.exceptions import NotFittedError

X = pd.DataFrame({"a": [0.0, 1.0, 2.0, 3.0, 4.0, 5.0], "b": [5.0, 3.0, 1.0, 0.0, 2.0, np.nan]})
Y = np.array([0, 0, 1, 1, 0, 1])
MULTICLASS = np.array([0, 1, 2, 0, 1, 2])

FIT_ERRORS = [
    ({"criterion": "gain"}, Y, {}, "criterion must be one of 'gini', 'entropy'"),
    ({"encode": "bins"}, Y, {}, "encode must be one of 'ordinal'"),
    ({"encode": "woe", "criterion": "squared_error"}, Y, {},
     "encode='woe' needs a classification criterion"),
    ({"pos_label": 2}, Y, {}, "pos_label=2 is not one of the classes \\[0, 1\\]"),
    ({"pos_label": 1, "criterion": "squared_error"}, Y, {}, "pos_label is for a binary target"),
    ({}, Y[:5], {}, "y has 5 entries but X has 6 rows"),
    ({}, np.array([0, 1, np.nan, 1, 0, 1]), {}, "y contains NaN or infinity"),
    (
        {"criterion": "squared_error"},
        np.array([0, 1, np.inf, 1, 0, 1]),
        {},
        "y contains NaN or infinity",
    ),
    ({}, Y, {"sample_weight": -np.ones(6)}, "sample_weight contains negative values"),
    ({}, Y, {"sample_weight": np.full(6, np.nan)}, "sample_weight contains NaN"),
    ({}, Y, {"sample_weight": np.ones(4)}, "sample_weight has 4 entries but X has 6 rows"),
    ({"min_bin_size": 0}, Y, {}, "min_bin_size must be >= 1 as a row count; got 0"),
    (
        {"categorical_features": ["c"]},
        Y,
        {},
        "categorical_features: 'c' is neither a column name of X nor an index",
    ),
    (
        {"criterion": "squared_error", "min_bin_size": 1},
        np.arange(6.0),
        {"sample_weight": np.array([0, 0, 0, 0, 0, 1.0])},
        "column 'b': a bin of rows whose sample weights are all zero has no squared_error prediction",
    ),
]


@pytest.mark.parametrize(
    ("params", "y", "fit_params", "message"), FIT_ERRORS, ids=[c[3][:50] for c in FIT_ERRORS]
)
def test_fit_errors(params, y, fit_params, message):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DiscretizerWarning)
        with pytest.raises(ValueError, match=message) as error:
            TreeDiscretizer(**params).fit(X, y, **fit_params)
    assert "\n" not in str(error.value) and len(str(error.value)) < 300


def test_transform_errors():
    estimator = TreeDiscretizer(min_bin_size=1).fit(X, Y)
    names_lost = pytest.warns(UserWarning, match="X does not have valid feature names")
    count = pytest.raises(ValueError, match="X has 1 features, but TreeDiscretizer is expecting 2")
    with names_lost, count:
        estimator.transform(X[["a"]].to_numpy())
    # scikit-learn's own message, which its estimator checks require, lists the names below.
    with pytest.raises(
        ValueError, match="The feature names should match those that were passed during fit"
    ):
        estimator.transform(X.rename(columns={"b": "c"}))
    with pytest.raises(ValueError, match="column 'a': cannot read dtype str as numbers"):
        estimator.transform(X.assign(a=list("uvwxyz")))


@pytest.mark.parametrize(
    "call",
    [
        lambda e: e.transform(X),
        lambda e: e.get_feature_names_out(),
        lambda e: e.binning_table("a"),
        lambda e: e.summary(),
        lambda e: e.plot("a"),
    ],
)
def test_not_fitted(call):
    with pytest.raises(NotFittedError, match="This TreeDiscretizer instance is not fitted yet"):
        call(TreeDiscretizer())


@pytest.mark.parametrize(
    ("column", "message"),
    [
        (
            [np.nan] * 6,
            "column 'c': no finite value or category in training; it gets one empty bin",
        ),
        ([1.0] * 6, "column 'c': makes a single bin"),
        (
            np.arange(6) * 3.0 + 2.0**25,
            "column 'c': values beyond 2\\*\\*24 in magnitude are rounded",
        ),
        (1.0 + np.arange(6) * 1e-7, "column 'c': its values span only 5e-07"),
    ],
)
def test_degenerate_columns_warn_and_still_bin(column, message):
    with pytest.warns(DiscretizerWarning, match=message):
        estimator = TreeDiscretizer(min_bin_size=1).fit(X.assign(c=column), Y)
    assert estimator.n_bins_[2] >= 2
    assert estimator.transform(X.assign(c=column)).shape == (6, 3)


def test_empty_missing_bin_predicts_the_overall_class():
    estimator = TreeDiscretizer(min_bin_size=1, encode="prediction").fit(
        X, np.array(list("ppnnpp"))
    )
    assert estimator.bin_counts_[0][-1] == 0 and estimator.overall_prediction_ == "p"
    out = estimator.transform(pd.DataFrame({"a": [np.nan], "b": [np.inf]}))
    assert out.tolist() == [["p", estimator.bin_predictions_[1][-1]]]
    woe = estimator.set_params(encode="woe").transform(pd.DataFrame({"a": [np.nan], "b": [0.0]}))
    assert woe[0, 0] == 0.0


def test_warnings_say_what_a_default_chose_or_overrode():
    X = pd.DataFrame({"a": np.arange(400.0)})
    y = np.where(np.arange(400) % 3 == 0, "bad", "good")
    with pytest.warns(DiscretizerWarning, match=r"pos_label=None takes 'good' \(classes_\[1\]\)"):
        TreeDiscretizer().fit(X, y)
    with pytest.warns(DiscretizerWarning, match=r"min_bin_size \(4 rows\) is below min_prebin_"):
        TreeDiscretizer(min_bin_size=0.01, pos_label="bad").fit(X, y)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # 0/1 labels name their event; equal sizes agree
        TreeDiscretizer(min_bin_size=0.05).fit(X, (y == "bad").astype(int))

"""TreeDiscretizer(method="hist"): the exact fit's bins whenever every distinct value can
have its own prebin, cuts between neighbouring data values otherwise."""

import json
import warnings

import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer

FITTED = ("bin_edges_", "bin_categories_", "bin_counts_", "bin_weights_", "bin_predictions_")


def table(n=3000, seed=0):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame({
        "rounded": np.round(rng.normal(size=n), 2),
        "levels": rng.integers(0, 30, n).astype(float) + np.where(rng.random(n) < 0.2, 1e-7, 0),
        "gaps": np.where(rng.random(n) < 0.1, np.nan, rng.choice([-1e30, 0.0, 1.0, 1e30], n))
        .astype(np.float32),
        "colour": pd.Categorical(rng.choice(["red", "green", "blue", None], n)),
    })  # fmt: skip
    y = (X["rounded"] + rng.normal(size=n) > 0.3).astype(int) + (X["levels"] > 20)
    weights = rng.integers(0, 4, n).astype(float)
    return X, y.to_numpy(), weights


def assert_same_fit(a, b):
    for name in FITTED:
        for left, right in zip(getattr(a, name), getattr(b, name)):
            if left is None or isinstance(left, list):
                assert left == right, name
            else:
                np.testing.assert_array_equal(left, right, err_msg=name)


@pytest.mark.parametrize(
    ("criterion", "params"),
    [("gini", {}), ("entropy", {"max_bins": None, "min_bin_size": 1}),
     ("gini", {"max_depth": 2, "min_bin_size": 0.1}), ("squared_error", {})],
)  # fmt: skip
def test_hist_equals_exact_when_every_value_has_a_prebin(criterion, params):
    X, y, weights = table()
    exact = TreeDiscretizer(criterion=criterion, **params).fit(X, y, sample_weight=weights)
    hist = TreeDiscretizer(criterion=criterion, method="hist", **params)
    hist.fit(X, y, sample_weight=weights)
    assert_same_fit(hist, exact)
    np.testing.assert_array_equal(hist.transform(X), exact.transform(X))


def test_coarse_prebins_cut_between_neighbouring_values():
    rng = np.random.default_rng(4)
    x = rng.normal(size=20000).astype(np.float32)
    y = (x + rng.normal(size=x.size) > 0).astype(int)
    hist = TreeDiscretizer(method="hist", max_hist_bins=16, max_bins=None, min_bin_size=1)
    hist.fit(x.reshape(-1, 1), y)
    distinct = np.unique(x).astype(np.float64)
    midpoints = 0.5 * distinct[:-1] + 0.5 * distinct[1:]
    assert 2 <= len(hist.bin_edges_[0]) <= 16
    assert np.isin(hist.bin_edges_[0], midpoints).all()


@pytest.mark.parametrize(
    ("params", "message"),
    [({"method": "fast"}, "method must be 'exact' or 'hist'"),
     ({"method": "hist", "max_hist_bins": 1}, "max_hist_bins must be an int >= 2"),
     ({"max_hist_bins": 2.5}, "max_hist_bins must be an int >= 2"),
     ({"method": "hist", "criterion": "absolute_error"}, "does not support criterion")],
)  # fmt: skip
def test_bad_hist_parameters(params, message):
    X, y, _ = table(50)
    with pytest.raises(ValueError, match=message):
        TreeDiscretizer(**params).fit(X, y)


def test_hist_parameters_survive_json_and_old_documents_load():
    X, y, _ = table(200)
    hist = TreeDiscretizer(method="hist", max_hist_bins=64).fit(X, y)
    back = TreeDiscretizer.from_json(hist.to_json())
    assert back.get_params()["method"] == "hist" and back.max_hist_bins == 64
    # A default estimator writes the document the first release wrote and reads.
    document = json.loads(TreeDiscretizer().fit(X, y).to_json())
    assert "method" not in document["params"] and "max_hist_bins" not in document["params"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        old = TreeDiscretizer.from_json(json.dumps(document))
    assert old.method == "exact" and old.max_hist_bins == 4096

"""TreeDiscretizer.fit gives each column the bins of the corresponding Discretizers class
trained with the same limits, whatever the input container."""

import math
import re
import warnings

import Discretizers
import numpy as np
import pandas as pd
import polars as pl
import pytest
from discretizers import DiscretizerWarning, TreeDiscretizer
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

CRITERIA = ["gini", "entropy", "squared_error", "absolute_error"]
POOL = np.array([0.0, 1.0, 1.0 + 1e-7, 2.0, -3.5, 1e30, np.nan, np.inf, -np.inf, 4.25])


def reference(values, y, criterion, weights, min_leaf, limits):
    """Discretizers trained on one column, or None when it has no finite value."""
    X = np.asarray(values, np.float32).reshape(-1, 1)
    feature = np.array([0], np.uint64)
    if criterion in ("gini", "entropy"):
        d = Discretizers.UnivariateClassificationDiscretizer(criterion)
        d.Train(X, feature, y.astype(np.uint64), int(y.max()) + 1, minLeafSize=min_leaf,
                sample_weight=weights, **limits)  # fmt: skip
    else:
        d = Discretizers.UnivariateRegressionDiscretizer(criterion)
        d.Train(X, feature, y.astype(np.float32), minLeafSize=min_leaf, sample_weight=weights,
                **limits)  # fmt: skip
    return d if np.isfinite(X).any() else None


def assert_columns_match_discretizers(estimator, X, y, weights):
    criterion = estimator.criterion
    limits = {
        "minGainSplit": estimator.min_gain,
        "maxDepth": estimator.max_depth or 0,
        "maxLeafNodes": estimator.max_bins or 0,
    }
    codes = np.searchsorted(estimator.classes_, y) if criterion in ("gini", "entropy") else y
    bins = estimator.set_params(encode="ordinal").transform(X)
    for j in range(X.shape[1]):
        column = X[:, j].astype(np.float32)
        finite = int(np.isfinite(column).sum())
        size = estimator.min_bin_size
        min_leaf = size if isinstance(size, int) else max(1, math.ceil(size * finite - 1e-9))
        d = reference(X[:, j], codes, criterion, weights, min_leaf, limits)
        if d is None:
            assert estimator.n_bins_[j] == 2 and estimator.bin_counts_[j][0] == 0
            continue
        cuts = estimator.bin_edges_[j].astype(np.float32)
        probe = np.concatenate([column, cuts, np.nextafter(cuts, np.float32(np.inf))])
        expected = d.transform(probe.reshape(-1, 1))
        np.testing.assert_array_equal(bins[:, j], expected[: len(X)])
        np.testing.assert_array_equal(estimator.transform(
            np.repeat(probe[:, None], X.shape[1], axis=1))[:, j], expected)  # fmt: skip
        counts = [len(s) for s in d.getInSampleDiscretizations()]
        np.testing.assert_array_equal(estimator.bin_counts_[j], counts)
        np.testing.assert_allclose(estimator.bin_weights_[j], d.getLeafNodeWeights(), rtol=1e-12)
        predictions = np.asarray(d.getBinPredictions())
        filled = estimator.bin_weights_[j][: len(predictions)] > 0
        got = estimator.bin_predictions_[j][: len(predictions)]
        if criterion in ("gini", "entropy"):
            got = np.searchsorted(estimator.classes_, got)
        np.testing.assert_array_equal(got[filled], predictions[filled].astype(got.dtype))


@st.composite
def tables(draw):
    n = draw(st.integers(2, 60))
    n_columns = draw(st.integers(1, 3))
    picks = draw(
        st.lists(st.integers(0, 2 * len(POOL) - 1), min_size=n * n_columns, max_size=n * n_columns)
    )
    noise = np.random.default_rng(draw(st.integers(0, 2**32 - 1))).normal(size=n * n_columns)
    picks = np.array(picks)
    X = np.where(picks < len(POOL), POOL[picks % len(POOL)], noise).reshape(n, n_columns)
    criterion = draw(st.sampled_from(CRITERIA))
    if criterion in ("gini", "entropy"):
        y = np.array(draw(st.lists(st.integers(0, 2), min_size=n, max_size=n)))
        if len(np.unique(y)) < 2:
            y[0] = 1 - min(y[0], 1)
    else:
        y = np.array(draw(st.lists(st.sampled_from([0.0, 1.0, -2.5, 7.0]), min_size=n, max_size=n)))
    weights = draw(
        st.none() | st.lists(st.sampled_from([0.0, 0.5, 1.0, 3.0]), min_size=n, max_size=n)
    )
    if weights is not None and sum(weights) == 0:
        weights[0] = 1.0
    estimator = TreeDiscretizer(
        criterion=criterion,
        max_bins=draw(st.sampled_from([None, 2, 3, 10])),
        min_bin_size=draw(st.sampled_from([1, 2, 0.05, 0.2])),
        min_gain=draw(st.sampled_from([0.0, 1e-7, 0.01])),
        max_depth=draw(st.sampled_from([None, 1, 3])),
        n_jobs=draw(st.sampled_from([None, 2])),
        monotonic_trend=None,
    )
    return estimator, X, y, None if weights is None else np.array(weights)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tables())
def test_every_column_equals_discretizers(table):
    estimator, X, y, weights = table
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DiscretizerWarning)
            estimator.fit(X, y, sample_weight=weights)
    except ValueError as error:
        # Only the core's refusal of a zero-weight squared-error bin, named by column.
        column = int(
            re.match(r"column (\d+): a bin of rows whose sample weights", str(error)).group(1)
        )
        refusal = "Not possible to have a partition of weight 0"
        with pytest.raises(RuntimeError, match=refusal):
            size = estimator.min_bin_size
            finite = int(np.isfinite(X[:, column].astype(np.float32)).sum())
            min_leaf = size if isinstance(size, int) else max(1, math.ceil(size * finite - 1e-9))
            limits = {"minGainSplit": estimator.min_gain, "maxDepth": estimator.max_depth or 0,
                      "maxLeafNodes": estimator.max_bins or 0}  # fmt: skip
            reference(
                X[:, column], y, estimator.criterion, weights.astype(np.float32), min_leaf, limits
            )
        return
    assert_columns_match_discretizers(
        estimator, X, y, None if weights is None else weights.astype(np.float32)
    )


def breast_cancer_like(n=400, seed=0):
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n, 3))
    X[rng.random(n) < 0.1, 1] = np.nan
    y = (X[:, 0] + 0.5 * np.nan_to_num(X[:, 1]) + rng.normal(size=n) > 0).astype(int)
    return X, y


@pytest.mark.parametrize(
    "convert",
    [
        lambda X: X,
        lambda X: X.astype(np.float32),
        lambda X: pd.DataFrame(X, columns=["a", "b", "c"]),
        lambda X: pl.DataFrame(X, schema=["a", "b", "c"]).with_columns(pl.col("b").fill_nan(None)),
        lambda X: X.tolist(),
    ],
    ids=["numpy", "float32", "pandas", "polars-with-nulls", "lists"],
)
def test_containers_give_the_same_bins(convert):
    X, y = breast_cancer_like()
    expected = TreeDiscretizer().fit(X, y)
    got = TreeDiscretizer().fit(convert(X), ["no" if v == 0 else "yes" for v in y])
    for j in range(3):
        np.testing.assert_array_equal(got.bin_edges_[j], expected.bin_edges_[j])
        np.testing.assert_array_equal(got.bin_counts_[j], expected.bin_counts_[j])
    assert got.classes_.tolist() == ["no", "yes"] and got.pos_label_ == "yes"
    np.testing.assert_array_equal(got.transform(convert(X)), expected.transform(X))


def test_min_bin_size_fraction_counts_each_columns_finite_rows():
    X, y = breast_cancer_like(n=1000)
    estimator = TreeDiscretizer(min_bin_size=0.1, max_bins=None).fit(X, y)
    finite = np.isfinite(X).sum(axis=0)
    for j in range(3):
        assert estimator.bin_counts_[j][:-1].min() >= math.ceil(0.1 * finite[j])
    assert estimator.bin_counts_[1][-1] == 1000 - finite[1]


def test_threads_do_not_change_the_model():
    X, y = breast_cancer_like(n=2000)
    one = TreeDiscretizer(max_bins=None, min_bin_size=5).fit(X, y)
    many = TreeDiscretizer(max_bins=None, min_bin_size=5, n_jobs=-1).fit(X, y)
    assert one.to_json() == many.set_params(n_jobs=None).to_json()


def categorical_reference(indicators, y, criterion, min_leaf, max_bins):
    """Discretizers' categorical class trained on the one-hot matrix of the categories."""
    features = np.arange(indicators.shape[1], dtype=np.uint64)
    if criterion == "gini":
        d = Discretizers.CategoricalClassificationDiscretizer(criterion)
        d.Train(indicators, features, y.astype(np.uint64), int(y.max()) + 1, minLeafSize=min_leaf,
                maxLeafNodes=max_bins)  # fmt: skip
    else:
        d = Discretizers.CategoricalRegressionDiscretizer(criterion)
        d.Train(
            indicators, features, y.astype(np.float32), minLeafSize=min_leaf, maxLeafNodes=max_bins
        )
    return d


@pytest.mark.parametrize("criterion", ["gini", "squared_error"])
@pytest.mark.parametrize("seed", range(5))
def test_categorical_columns_equal_discretizers_on_one_hot(criterion, seed):
    rng = np.random.default_rng(seed)
    n = 300
    names = np.array(["ant", "bee", "cat", "dog", "eel", "fox", None], dtype=object)
    values = names[rng.integers(0, 7, n)]
    effect = {"ant": 0, "bee": 2, "cat": 2, "dog": 1, "eel": 0, "fox": 3, None: 1}
    signal = np.array([effect[v] for v in values]) + rng.normal(size=n)
    y = (signal > 1.2).astype(int) if criterion == "gini" else signal
    frame = pd.DataFrame({"animal": values, "noise": rng.normal(size=n)})
    estimator = TreeDiscretizer(
        criterion=criterion,
        min_bin_size=0.05,
        max_bins=4,
        categorical_method="chain",
        monotonic_trend=None,
    ).fit(frame, y)
    assert estimator.feature_kinds_ == ["categorical", "numeric"]
    seen = sorted({v for v in values if v is not None})
    indicators = np.array([[v == c for c in seen] for v in values], dtype=np.float32)
    d = categorical_reference(indicators, y, criterion, math.ceil(0.05 * (values != None).sum()), 4)
    expected = np.asarray(d.transform(indicators))
    np.testing.assert_array_equal(estimator.transform(frame)[:, 0], expected)
    groups = [
        sorted(set(values[np.flatnonzero(expected == b)])) for b in range(estimator.n_bins_[0] - 1)
    ]
    assert estimator.bin_categories_[0] == groups
    np.testing.assert_array_equal(
        estimator.bin_counts_[0], np.bincount(expected, minlength=estimator.n_bins_[0])
    )


def test_unseen_and_missing_categories_go_to_the_missing_bin():
    frame = pd.DataFrame(
        {"c": pd.Categorical(["a", "b", "a", "b", "c", "c"], categories=["a", "b", "c", "z"])}
    )
    estimator = TreeDiscretizer(min_bin_size=1).fit(frame, [0, 1, 0, 1, 1, 1])
    missing = estimator.n_bins_[0] - 1
    new = pd.DataFrame({"c": ["a", "z", "new", None, "c"]})
    out = estimator.transform(new)[:, 0]
    assert out[1:4].tolist() == [missing] * 3 and out[0] != out[4]
    assert sorted(c for g in estimator.bin_categories_[0] for c in g) == ["a", "b", "c"]


def test_mixed_frame_in_pandas_and_polars():
    rng = np.random.default_rng(3)
    n = 200
    data = {
        "x": rng.normal(size=n),
        "flag": rng.random(n) < 0.5,
        "city": rng.choice(["oslo", "rome", "lima"], n),
        "count": rng.integers(0, 5, n),
    }
    y = (data["x"] + data["flag"] + (data["city"] == "rome") > 1).astype(int)
    from_pandas = TreeDiscretizer(min_bin_size=10).fit(pd.DataFrame(data), y)
    from_polars = TreeDiscretizer(min_bin_size=10).fit(pl.DataFrame(data), y)
    assert from_pandas.feature_kinds_ == ["numeric", "categorical", "categorical", "numeric"]
    assert from_pandas.to_json() == from_polars.to_json()
    np.testing.assert_array_equal(
        from_pandas.transform(pl.DataFrame(data)), from_pandas.transform(pd.DataFrame(data))
    )
    listed = TreeDiscretizer(min_bin_size=10, categorical_features=["city", 3]).fit(
        pd.DataFrame(data), y
    )
    assert listed.feature_kinds_ == ["numeric", "numeric", "categorical", "categorical"]
    assert sorted(c for g in listed.bin_categories_[3] for c in g) == [0, 1, 2, 3, 4]


@pytest.mark.parametrize(("criterion", "trend"), [("gini", None), ("squared_error", "auto_shape")])
def test_split_digits_round_cuts_only_where_no_training_row_moves(criterion, trend):
    rng = np.random.default_rng(3)
    x = rng.lognormal(size=4000)
    # Two rows a hair apart across the best cut: no 2-digit cut fits between them.
    x[:2000] = np.where(rng.random(2000) < 0.5, 1.00011, 1.00042)
    signal = (x > 1.0002) + (x > 2.5) + (x > 4.0)
    y = rng.random(4000) < signal / 4 + 0.1 if criterion == "gini" else signal + rng.normal(size=4000)
    X = x.reshape(-1, 1)
    params = {"criterion": criterion, "monotonic_trend": trend, "min_bin_size": 0.02,
              "min_prebin_size": 0.02}  # fmt: skip
    exact = TreeDiscretizer(**params).fit(X, y)
    moved = 0
    for digits in (2, 5):
        rounded = TreeDiscretizer(split_digits=digits, **params).fit(X, y)
        np.testing.assert_array_equal(rounded.transform(X), exact.transform(X))
        np.testing.assert_array_equal(rounded.bin_counts_[0], exact.bin_counts_[0])
        for cut, exact_cut in zip(rounded.bin_edges_[0], exact.bin_edges_[0], strict=True):
            short = float(f"{exact_cut:.{digits - 1}e}")
            assert cut in (exact_cut, short)
            if cut != exact_cut:
                moved += 1
            else:  # kept: its rounding would move a training row
                lo, hi = sorted((exact_cut, short))
                x32 = x.astype(np.float32)
                assert short == exact_cut or np.any((x32 > lo) & (x32 <= hi))
        kept = [c for c in rounded.bin_edges_[0] if 1.0001 < c < 1.0005]
        assert len(kept) == 1 and (kept[0] == float(f"{kept[0]:.4e}")) == (digits == 5)
    assert moved > 2
    back = TreeDiscretizer.from_json(rounded.to_json())
    assert back.split_digits == 5 and np.array_equal(back.bin_edges_[0], rounded.bin_edges_[0])


@pytest.mark.parametrize("digits", [0, 18, 2.5, True])
def test_split_digits_errors(digits):
    with pytest.raises(ValueError, match="^split_digits must be"):
        TreeDiscretizer(split_digits=digits).fit(np.arange(10.0).reshape(-1, 1), np.arange(10) % 2)

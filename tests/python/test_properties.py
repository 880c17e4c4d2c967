"""Property-based checks of the public API: whatever arrays a user passes, every
call returns or raises one of the documented errors, and a trained object keeps
its invariants."""

import math

import Discretizers as D
import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

KNOWN_MESSAGES = {
    "X must be a 2D numpy array with shape (N_samples, N_features)",
    "features must be a 1D numpy array",
    "y must be a 1D numpy array",
    "y length must match X.shape[0]",
    "sample_weights must be a 1D numpy array",
    "sample_weights length must match X.shape[0]",
    "y length must equal X.n_cols",
    "features(0) must be < X.n_rows",
    "y contains a label >= numClasses",
    "numClasses must be >= 2",
    "feature index out of range for X",
    "sample_weights length must match X.n_cols",
    "sample_weights index out of range for training sample order",
    "Cannot use discretizer outputs without first training it",
    "Trained feature must be an index < X.n_rows",
    "Mat::operator(): index out of bounds",
    "Col::operator(): index out of bounds",
    # Squared error cannot predict a bin whose training weight is zero.
    "Not possible to have a partition of weight 0 for a decision tree",
}
DOCUMENTED = (ValueError, RuntimeError, IndexError)

SETTINGS = settings(
    max_examples=150,
    deadline=None,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large],
)

SPECIAL = [0.0, -0.0, 1e-7, 2e-7, 1.0, np.nextafter(np.float32(1), np.float32(2)), 3e38, -3e38,
           1e-45, np.nan, np.inf, -np.inf]
feature_values = st.one_of(
    st.sampled_from(SPECIAL),
    st.floats(width=32, allow_nan=True, allow_infinity=True, allow_subnormal=True),
    st.integers(-3, 3).map(float),
)
indicator_values = st.sampled_from([0.0, 1.0, 1.0, 0.0, 0.5, 0.49, np.nan, 2.0])
weight_values = st.one_of(st.sampled_from([0.0, 1.0, 1.0, 2.5, -1.0, np.nan]),
                          st.floats(0, 10, width=32))
target_values = st.one_of(st.sampled_from([0.0, 1.0, 2.0, np.nan, 3e38, -1e30]),
                          st.floats(-100, 100, width=32))
LIMITS = st.fixed_dictionaries({
    "minLeafSize": st.integers(0, 5),
    "minGainSplit": st.sampled_from([0.0, 1e-7, 0.01, 0.5, -1.0]),
    "maxDepth": st.integers(0, 4),
    "maxLeafNodes": st.integers(0, 6),
})

CLASSES = [
    (D.UnivariateClassificationDiscretizer, "gini", True, True),
    (D.UnivariateClassificationDiscretizer, "entropy", True, True),
    (D.UnivariateRegressionDiscretizer, "squared_error", False, True),
    (D.UnivariateRegressionDiscretizer, "absolute_error", False, True),
    (D.CategoricalClassificationDiscretizer, "gini", True, False),
    (D.CategoricalClassificationDiscretizer, "entropy", True, False),
    (D.CategoricalRegressionDiscretizer, "squared_error", False, False),
    (D.CategoricalRegressionDiscretizer, "absolute_error", False, False),
]


@st.composite
def training_problem(draw, classification, univariate):
    n = draw(st.integers(0, 30))
    n_features = draw(st.integers(0 if not univariate else 1, 4))
    values = indicator_values if not univariate else feature_values
    pool = draw(st.lists(values, min_size=1, max_size=6))  # few distinct values -> many ties
    cells = draw(st.lists(st.one_of(st.sampled_from(pool), values),
                          min_size=n * n_features, max_size=n * n_features))
    X = np.array(cells, dtype=np.float32).reshape(n, n_features)
    if univariate:
        features = [draw(st.integers(0, n_features))]  # may be out of range
    else:
        features = draw(st.lists(st.integers(0, n_features), max_size=4))
    if classification:
        num_classes = draw(st.integers(0, 4))
        y = np.array(draw(st.lists(st.integers(0, max(num_classes, 1)), min_size=n, max_size=n)),
                     dtype=np.uint64)
    else:
        num_classes = None
        y = np.array(draw(st.lists(target_values, min_size=n, max_size=n)), dtype=np.float32)
    weights = None
    if draw(st.booleans()):
        weights = np.array(draw(st.lists(weight_values, min_size=n, max_size=n)), dtype=np.float32)
    return X, np.array(features, dtype=np.uint64), y, num_classes, weights, draw(LIMITS)


def train(d, problem, X=None):
    X0, features, y, num_classes, weights, limits = problem
    args = (X if X is not None else X0, features, y)
    if num_classes is not None:
        args = args + (num_classes,)
    d.Train(*args, sample_weight=weights, **limits)


def outputs(d):
    """Everything a trained object answers, or the error it answers with."""
    try:
        return ("ok", d.numLeaves, [a.tolist() for a in d.getInSampleDiscretizations()],
                d.getLeafNodeWeights(), d.getBinPredictions().tolist())
    except DOCUMENTED as e:
        return ("error", type(e).__name__, str(e))


def same(a, b):
    """Equality that treats NaN as equal to NaN (weights may be NaN)."""
    if isinstance(a, float) and isinstance(b, float):
        return a == b or (math.isnan(a) and math.isnan(b))
    if isinstance(a, (list, tuple)) and isinstance(b, (list, tuple)):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    return a == b


def check_trained_invariants(d, problem, univariate):
    X, features, _, _, _, _ = problem
    n = X.shape[0]
    bins = d.getInSampleDiscretizations()
    weights = d.getLeafNodeWeights()
    predictions = d.getBinPredictions()
    leaves = d.numLeaves
    assert len(bins) == leaves + 1 and len(weights) == leaves + 1
    assert len(predictions) == (leaves if univariate else leaves + 1)
    assert all(b.dtype == np.uint64 for b in bins)
    everything = np.sort(np.concatenate(bins)) if bins else np.array([])
    assert everything.tolist() == list(range(n)), "bins must partition the training samples"

    assigned = d.transform(X)
    assert assigned.dtype == np.uint64 and assigned.shape == (n,)
    assert np.all(assigned <= leaves)
    in_sample = np.empty(n, dtype=np.uint64)
    for b, members in enumerate(bins):
        in_sample[members] = b
    if univariate:
        column = X[:, features[0]].astype(np.float64)
        finite = np.isfinite(column)
        assert np.array_equal(assigned[finite], in_sample[finite])
        assert np.all(assigned[~finite] == leaves)
        order = np.argsort(column[finite], kind="stable")
        assert np.all(np.diff(assigned[finite][order].astype(np.int64)) >= 0), "bins follow values"
    else:
        # Rows without a trained indicator are missing in training too, so every
        # training row is routed to the bin that holds it.
        assert np.array_equal(assigned, in_sample)
        rows = X[:, list(features)] if len(features) else np.zeros((n, 0), np.float32)
        has_category = np.any(rows >= 0.5, axis=1)
        assert np.all(assigned[~has_category] == leaves)


@pytest.mark.parametrize("cls,criterion,classification,univariate", CLASSES,
                         ids=[f"{c.__name__}-{k}" for c, k, _, _ in CLASSES])
@SETTINGS
@given(data=st.data())
def test_any_input_returns_or_raises_a_documented_error(cls, criterion, classification,
                                                       univariate, data):
    problem = data.draw(training_problem(classification, univariate))
    d = cls(criterion)
    try:
        train(d, problem)
    except DOCUMENTED as e:
        assert str(e) in KNOWN_MESSAGES, str(e)
        return
    if d.numLeaves == 0:  # univariate feature without a finite value: stays untrained
        with pytest.raises(RuntimeError):
            d.getInSampleDiscretizations()
        return
    check_trained_invariants(d, problem, univariate)

    # Memory order and dtype of the inputs do not change the result.
    X = problem[0]
    for variant in (np.asfortranarray(X), X.astype(np.float64), X[::-1][::-1].copy(order="F")):
        other = cls(criterion)
        train(other, problem, X=variant)
        assert same(outputs(other), outputs(d))

    # A failed training leaves a trained object answering exactly as before.
    before = outputs(d)
    bad = list(problem)
    bad[2] = np.concatenate([problem[2], problem[2][:1]]) if len(problem[2]) else problem[2][:0]
    with pytest.raises(ValueError):
        if len(problem[2]):
            train(d, bad)
        else:
            d.Train(np.zeros((1, 1), np.float32), problem[1], problem[2],
                    *([2] if classification else []))
    assert same(outputs(d), before)

import functools

import numpy as np
import pytest
from discretizer_cases import (
    CATEGORICAL_CLASSIFICATION,
    CATEGORICAL_REGRESSION,
    NAN,
    UNIVARIATE_CLASSIFICATION,
    UNIVARIATE_REGRESSION,
    case_id,
    class_id,
    every_class_and_criterion,
    fit,
    is_categorical,
    is_classification,
    snapshot,
    step_data,
    trained_on_step_data,
)

UNTRAINED = "Cannot use discretizer outputs without first training it"


def expected_step_result(cls):
    """Bins of the step data, derived by hand: one cut (univariate: between 3
    and 4; categorical: category a against the rest), pure leaves, and the
    missing-value bin last (univariate: the NaN sample; categorical: empty)."""
    _, _, _, _, probe_bins = step_data(cls)
    if is_categorical(cls):
        bins, predictions, weights = [[0, 1], [2, 3, 4, 5], []], [0, 1, 0], [2.0, 4.0, 0.0]
    else:
        bins, predictions, weights = [[0, 1, 2], [3, 4, 5], [6]], [0, 1], [3.0, 3.0, 1.0]
    return {
        "numLeaves": 2,
        "predictions": predictions,
        "bins": bins,
        "weights": weights,
        "transform": probe_bins,
    }


@pytest.mark.parametrize(
    "cls, criterion", every_class_and_criterion(), ids=case_id
)
def test_every_class_and_criterion_trains_and_transforms(cls, criterion):
    discretizer = trained_on_step_data(cls, criterion)
    _, _, _, probe, _ = step_data(cls)

    assert snapshot(discretizer, probe) == expected_step_result(cls)
    expected_dtype = np.uint64 if is_classification(cls) else np.float32
    assert discretizer.getBinPredictions().dtype == expected_dtype
    assert discretizer.transform(probe).dtype == np.uint64
    assert all(a.dtype == np.uint64 for a in discretizer.getInSampleDiscretizations())


def random_training_set(cls, seed):
    rng = np.random.default_rng(seed)
    n = 200
    if is_categorical(cls):
        categories = rng.integers(0, 5, n)
        X = np.zeros((n, 6), dtype=np.float32)
        X[np.arange(n), categories + 1] = 1.0
        X[:, 0] = rng.normal(size=n)
        features = np.arange(1, 6, dtype=np.uint64)
        signal = categories.astype(np.float64)
    else:
        X = rng.normal(size=(n, 3)).astype(np.float32)
        X[rng.random(n) < 0.1, 2] = NAN
        X[rng.random(n) < 0.05, 2] = np.inf
        features = np.array([2], dtype=np.uint64)
        signal = np.nan_to_num(X[:, 2].astype(np.float64), posinf=3.0)
    noisy = signal + rng.normal(scale=1.0, size=n)
    if is_classification(cls):
        y = (noisy > np.median(noisy)).astype(np.uint64)
    else:
        y = noisy.astype(np.float32)
    weights = rng.uniform(0.5, 2.0, n).astype(np.float32)
    return X, features, y, weights


@pytest.mark.parametrize(
    "cls, criterion", every_class_and_criterion(), ids=case_id
)
@pytest.mark.parametrize("max_leaf_nodes", [0, 4])
def test_transform_of_training_data_reproduces_in_sample_bins(cls, criterion, max_leaf_nodes):
    X, features, y, weights = random_training_set(cls, seed=7)
    discretizer = fit(cls(criterion), X, features, y, minLeafSize=5,
                      maxLeafNodes=max_leaf_nodes, sample_weight=weights)

    bins = discretizer.getInSampleDiscretizations()
    all_indices = np.sort(np.concatenate(bins))
    assert all_indices.tolist() == list(range(len(X)))
    expected = np.empty(len(X), dtype=np.uint64)
    for b, indices in enumerate(bins):
        expected[indices] = b
    np.testing.assert_array_equal(discretizer.transform(X), expected)

    # Bin weights are the sums of the training weights that fell in each bin.
    expected_weights = [float(np.sum(weights[indices].astype(np.float64))) for indices in bins]
    np.testing.assert_allclose(discretizer.getLeafNodeWeights(), expected_weights, rtol=1e-12)
    if max_leaf_nodes:
        assert discretizer.numLeaves <= max_leaf_nodes


@pytest.mark.parametrize("cls", [UNIVARIATE_CLASSIFICATION, CATEGORICAL_CLASSIFICATION],
                         ids=class_id)
@pytest.mark.parametrize("labels", [[0, 0, 2], [0, 5, 1], [-1, 0, 1]],
                         ids=["equal_to_numClasses", "far_above", "negative_wraps_around"])
def test_label_not_below_num_classes_is_refused(cls, labels):
    X = np.array([[1, 1, 0], [2, 0, 1], [3, 1, 0]], dtype=np.float32)
    features = [0] if not is_categorical(cls) else [1, 2]
    y = np.array(labels, dtype=np.int64)
    with pytest.raises(ValueError) as error:
        cls().Train(X, features, y, 2)
    assert str(error.value) == "y contains a label >= numClasses"


@pytest.mark.parametrize("cls", [UNIVARIATE_CLASSIFICATION, UNIVARIATE_REGRESSION], ids=class_id)
def test_univariate_training_on_an_all_missing_feature_leaves_the_object_untrained(cls):
    X_missing = np.array([[NAN], [np.inf], [-np.inf]], dtype=np.float32)
    y = np.array([0, 1, 1], dtype=np.uint64 if is_classification(cls) else np.float32)
    fresh = fit(cls(), X_missing, [0], y)
    retrained = fit(trained_on_step_data(cls), X_missing, [0], y)

    for discretizer in (fresh, retrained):
        for output in (discretizer.getBinPredictions, discretizer.getInSampleDiscretizations,
                       discretizer.getLeafNodeWeights,
                       functools.partial(discretizer.transform, X_missing)):
            with pytest.raises(RuntimeError, match=UNTRAINED):
                output()


@pytest.mark.parametrize("cls", [CATEGORICAL_CLASSIFICATION, CATEGORICAL_REGRESSION], ids=class_id)
def test_categorical_training_without_samples_gives_one_empty_leaf(cls):
    X = np.zeros((0, 3), dtype=np.float32)
    y = np.zeros(0, dtype=np.uint64 if is_classification(cls) else np.float32)
    discretizer = fit(cls(), X, [0, 1, 2], y)

    assert discretizer.numLeaves == 1
    assert [a.tolist() for a in discretizer.getInSampleDiscretizations()] == [[], []]
    assert discretizer.getLeafNodeWeights() == [0.0, 0.0]
    assert discretizer.getBinPredictions().tolist() == [0, 0]
    assert discretizer.transform(X).shape == (0,)
    assert discretizer.transform(np.ones((2, 3))).tolist() == [0, 0]


@pytest.mark.parametrize("cls", [UNIVARIATE_CLASSIFICATION, UNIVARIATE_REGRESSION], ids=class_id)
def test_univariate_uses_only_the_first_feature(cls):
    X, _, y, probe, probe_bins = step_data(cls)
    discretizer = fit(cls(), X, [1, 0], y, minGainSplit=0.0)
    assert discretizer.transform(probe).tolist() == probe_bins


@pytest.mark.parametrize("cls", [UNIVARIATE_REGRESSION, CATEGORICAL_REGRESSION], ids=class_id)
@pytest.mark.parametrize("criterion, prediction", [("squared_error", 2.0), ("absolute_error", 1.0)])
def test_regression_leaf_predicts_mean_or_weighted_median(cls, criterion, prediction):
    # One leaf over targets 1, 1, 4 with unit weights: mean 2, median 1.
    X = np.array([[1.0, 1.0], [2.0, 1.0], [3.0, 1.0]], dtype=np.float32)
    features = [1] if is_categorical(cls) else [0]
    discretizer = fit(cls(criterion), X, features, [1.0, 1.0, 4.0], maxLeafNodes=1)
    assert discretizer.getBinPredictions()[0] == pytest.approx(prediction)


def test_sample_weights_move_the_classification_majority():
    X = np.array([[1.0], [2.0], [3.0]], dtype=np.float32)
    y = np.array([0, 1, 1], dtype=np.uint64)
    heavy_first = fit(UNIVARIATE_CLASSIFICATION(), X, [0], y, maxLeafNodes=1,
                      sample_weight=[5.0, 1.0, 1.0])
    unweighted = fit(UNIVARIATE_CLASSIFICATION(), X, [0], y, maxLeafNodes=1)

    assert heavy_first.getBinPredictions().tolist() == [0]
    assert heavy_first.getLeafNodeWeights() == [7.0, 0.0]
    assert unweighted.getBinPredictions().tolist() == [1]
    assert unweighted.getLeafNodeWeights() == [3.0, 0.0]


@pytest.mark.parametrize(
    "cls, criterion", [c for c in every_class_and_criterion() if is_categorical(c[0])], ids=case_id
)
def test_categorical_rows_without_a_category_are_missing_in_training(cls, criterion):
    # One-hot of a column with missing entries, as pandas.get_dummies gives it:
    # the two all-zero rows belong in the missing bin, in training as in transform.
    X = np.array([[1, 0], [1, 0], [0, 1], [0, 1], [0, 0], [0, 0]], dtype=np.float32)
    y = [0, 0, 1, 1, 1, 1]
    discretizer = fit(cls(criterion), X, [0, 1], y)

    assert [a.tolist() for a in discretizer.getInSampleDiscretizations()] == [[0, 1], [2, 3], [4, 5]]
    assert discretizer.transform(X).tolist() == [0, 0, 1, 1, 2, 2]
    assert discretizer.getBinPredictions().tolist() == [0, 1, 1]
    assert discretizer.getLeafNodeWeights() == [2.0, 2.0, 2.0]

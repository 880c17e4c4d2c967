"""Shared tables and helpers of the Python suite: the four classes, their
criteria, two small data sets whose bins are derived by hand, and a snapshot
of everything a trained object answers."""

import Discretizers
import numpy as np

NAN = np.nan
INF = np.inf

UNIVARIATE_CLASSIFICATION = Discretizers.UnivariateClassificationDiscretizer
UNIVARIATE_REGRESSION = Discretizers.UnivariateRegressionDiscretizer
CATEGORICAL_CLASSIFICATION = Discretizers.CategoricalClassificationDiscretizer
CATEGORICAL_REGRESSION = Discretizers.CategoricalRegressionDiscretizer

ALL_CLASSES = [
    UNIVARIATE_CLASSIFICATION,
    UNIVARIATE_REGRESSION,
    CATEGORICAL_CLASSIFICATION,
    CATEGORICAL_REGRESSION,
]
CLASSIFICATION_CLASSES = (UNIVARIATE_CLASSIFICATION, CATEGORICAL_CLASSIFICATION)
CATEGORICAL_CLASSES = (CATEGORICAL_CLASSIFICATION, CATEGORICAL_REGRESSION)

CLASSIFICATION_CRITERIA = ["gini", "entropy", "log_loss"]
REGRESSION_CRITERIA = ["squared_error", "mse", "absolute_error", "mae"]

NUM_CLASSES = 2


def class_id(cls):
    return cls.__name__


def case_id(value):
    """Test id of a parameter that is either a class or a criterion name."""
    return value if isinstance(value, str) else class_id(value)


def criteria_of(cls):
    return CLASSIFICATION_CRITERIA if is_classification(cls) else REGRESSION_CRITERIA


def every_class_and_criterion():
    return [(cls, criterion) for cls in ALL_CLASSES for criterion in criteria_of(cls)]


def is_classification(cls_or_object):
    cls = cls_or_object if isinstance(cls_or_object, type) else type(cls_or_object)
    return issubclass(cls, CLASSIFICATION_CLASSES)


def is_categorical(cls_or_object):
    cls = cls_or_object if isinstance(cls_or_object, type) else type(cls_or_object)
    return issubclass(cls, CATEGORICAL_CLASSES)


def fit(discretizer, X, features, y, numClasses=NUM_CLASSES, **options):
    """Calls Train with numClasses only where the class takes it."""
    if is_classification(discretizer):
        discretizer.Train(X, features, y, numClasses, **options)
    else:
        discretizer.Train(X, features, y, **options)
    return discretizer


# Univariate: column 1 is the feature (column 0 runs the other way, so a
# transposed matrix or a wrong row would give other bins). Labels switch
# between 3 and 4; the last sample is missing.
UNIVARIATE_X = np.array(
    [[9, 1], [8, 2], [7, 3], [6, 4], [5, 5], [4, 6], [3, NAN]], dtype=np.float32
)
UNIVARIATE_FEATURES = np.array([1], dtype=np.uint64)
UNIVARIATE_PROBE = np.array(
    [[0, 3], [0, 4], [0, -1000], [0, 1000], [0, NAN], [0, INF], [0, -INF]], dtype=np.float32
)
UNIVARIATE_PROBE_BINS = [0, 1, 0, 1, 2, 2, 2]

# Categorical: columns 1 to 3 one-hot encode the categories a, a, b, b, c, c;
# column 0 is noise outside the trained indicators. Category a alone carries
# label 0, so one split on column 1 leaves two pure bins.
CATEGORICAL_X = np.array(
    [[5, 1, 0, 0], [4, 1, 0, 0], [3, 0, 1, 0], [2, 0, 1, 0], [1, 0, 0, 1], [0, 0, 0, 1]],
    dtype=np.float32,
)
CATEGORICAL_FEATURES = np.array([1, 2, 3], dtype=np.uint64)
CATEGORICAL_PROBE = np.array(
    [[9, 1, 0, 0], [9, 0, 1, 0], [9, 0, 0, 1], [9, 0, 0, 0], [NAN] * 4, [9, 1, 0, 1]],
    dtype=np.float32,
)
CATEGORICAL_PROBE_BINS = [0, 1, 1, 2, 2, 0]

UNIVARIATE_LABELS = np.array([0, 0, 0, 1, 1, 1, 1], dtype=np.uint64)
CATEGORICAL_LABELS = np.array([0, 0, 1, 1, 1, 1], dtype=np.uint64)


def step_data(cls):
    """(X, features, y, probe, probe bins) of the hand-derived data set of cls."""
    if is_categorical(cls):
        X, features, y, probe, bins = (CATEGORICAL_X, CATEGORICAL_FEATURES, CATEGORICAL_LABELS,
                                       CATEGORICAL_PROBE, CATEGORICAL_PROBE_BINS)
    else:
        X, features, y, probe, bins = (UNIVARIATE_X, UNIVARIATE_FEATURES, UNIVARIATE_LABELS,
                                       UNIVARIATE_PROBE, UNIVARIATE_PROBE_BINS)
    if not is_classification(cls):
        y = y.astype(np.float32)
    return X, features, y, probe, bins


def trained_on_step_data(cls, criterion=None):
    discretizer = cls() if criterion is None else cls(criterion)
    X, features, y, _, _ = step_data(cls)
    return fit(discretizer, X, features, y, minGainSplit=0.0)


def snapshot(discretizer, probe):
    """Everything a trained object answers, as plain Python values."""
    return {
        "numLeaves": discretizer.numLeaves,
        "predictions": discretizer.getBinPredictions().tolist(),
        "bins": [a.tolist() for a in discretizer.getInSampleDiscretizations()],
        "weights": discretizer.getLeafNodeWeights(),
        "transform": discretizer.transform(probe).tolist(),
    }

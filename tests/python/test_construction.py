import Discretizers
import numpy as np
import pytest
from discretizer_cases import (
    ALL_CLASSES,
    CATEGORICAL_CLASSIFICATION,
    CATEGORICAL_REGRESSION,
    UNIVARIATE_CLASSIFICATION,
    UNIVARIATE_REGRESSION,
    case_id,
    class_id,
    fit,
    is_categorical,
    is_classification,
)

CLASSIFICATION_PREFIX = "criterion must be 'gini', 'entropy', or 'log_loss' (got '"
REGRESSION_PREFIX = "criterion must be 'squared_error' or 'absolute_error' (got '"

# Label sequences (by ascending value) and one-hot category counts on which a
# single Gini split and a single entropy split differ (gains worked out by hand):
# univariate, Gini cuts after the first sample and entropy after the fourth;
# categorical, Gini splits off category 1 and entropy category 2.
UNIVARIATE_TIEBREAK_LABELS = [1, 0, 0, 1, 0, 2, 0, 0]
CATEGORY_CLASS_COUNTS = [[2, 0, 1], [1, 0, 3], [3, 2, 1]]


def which_criterion(discretizer):
    """Names the criterion a fresh object was built with, from how it trains."""
    if is_classification(discretizer):
        return classification_kind(discretizer)
    return regression_kind(discretizer)


def classification_kind(discretizer):
    if is_categorical(discretizer):
        labels = [c for counts in CATEGORY_CLASS_COUNTS for c, k in enumerate(counts)
                  for _ in range(k)]
        categories = [g for g, counts in enumerate(CATEGORY_CLASS_COUNTS)
                      for _ in range(sum(counts))]
        X = np.eye(3, dtype=np.float32)[categories]
        fit(discretizer, X, [0, 1, 2], labels, numClasses=3, maxLeafNodes=2)
        category_1_bin = discretizer.transform(np.eye(3, dtype=np.float32)[1:2])[0]
        return "gini" if category_1_bin == 0 else "entropy"
    X = np.arange(1, 9, dtype=np.float32)[:, None]
    fit(discretizer, X, [0], UNIVARIATE_TIEBREAK_LABELS, numClasses=3, maxLeafNodes=2)
    return "gini" if discretizer.transform([[2.0]])[0] == 1 else "entropy"


def regression_kind(discretizer):
    # One leaf over targets 1, 1, 4: the mean is 2, the median 1.
    X = np.ones((3, 1), dtype=np.float32)
    fit(discretizer, X, [0], [1.0, 1.0, 4.0], maxLeafNodes=1)
    return "squared_error" if discretizer.getBinPredictions()[0] == 2.0 else "absolute_error"


ACCEPTED_CRITERIA = [
    ("gini", "gini"),
    ("entropy", "entropy"),
    ("log_loss", "entropy"),
    ("  LOG_LOSS\n", "entropy"),
    ("\t\v\f\rGiNi \r\n", "gini"),
    (b"gini", "gini"),
    (bytearray(b" Entropy "), "entropy"),
]
ACCEPTED_REGRESSION_CRITERIA = [
    ("squared_error", "squared_error"),
    ("MSE", "squared_error"),
    ("absolute_error", "absolute_error"),
    ("MAE", "absolute_error"),
    (" Absolute_Error\t", "absolute_error"),
    (b"mae", "absolute_error"),
    (bytearray(b"mse"), "squared_error"),
]


@pytest.mark.parametrize("cls", [UNIVARIATE_CLASSIFICATION, CATEGORICAL_CLASSIFICATION],
                         ids=class_id)
@pytest.mark.parametrize("criterion, kind", ACCEPTED_CRITERIA, ids=repr)
def test_classification_criteria_select_the_splitter(cls, criterion, kind):
    assert which_criterion(cls(criterion)) == kind


@pytest.mark.parametrize("cls", [UNIVARIATE_REGRESSION, CATEGORICAL_REGRESSION], ids=class_id)
@pytest.mark.parametrize("criterion, kind", ACCEPTED_REGRESSION_CRITERIA, ids=repr)
def test_regression_criteria_select_the_splitter(cls, criterion, kind):
    assert which_criterion(cls(criterion)) == kind


@pytest.mark.parametrize("cls, kind", [
    (UNIVARIATE_CLASSIFICATION, "gini"), (CATEGORICAL_CLASSIFICATION, "gini"),
    (UNIVARIATE_REGRESSION, "squared_error"), (CATEGORICAL_REGRESSION, "squared_error"),
], ids=case_id)
def test_default_criterion(cls, kind):
    assert which_criterion(cls()) == kind
    assert which_criterion(cls(criterion=kind)) == kind


REJECTED_CRITERIA = [
    (CATEGORICAL_CLASSIFICATION, "Gin", "gin"),
    (UNIVARIATE_CLASSIFICATION, "log loss", "log loss"),
    (UNIVARIATE_CLASSIFICATION, "", ""),
    (CATEGORICAL_CLASSIFICATION, " \t\n", ""),
    (UNIVARIATE_CLASSIFICATION, "squared_error", "squared_error"),
    (CATEGORICAL_REGRESSION, "  Huber  ", "huber"),
    (UNIVARIATE_REGRESSION, "gini", "gini"),
    (UNIVARIATE_REGRESSION, "MAE2", "mae2"),
    # Only the bytes A-Z are lowered: the UTF-8 bytes of the capital E-acute stay.
    (CATEGORICAL_REGRESSION, "\u00c9MSE", "\u00c9mse"),
]


@pytest.mark.parametrize("cls, criterion, normalized", REJECTED_CRITERIA,
                         ids=[f"{c.__name__}-{v!r}" for c, v, _ in REJECTED_CRITERIA])
def test_unknown_criterion_is_refused_with_the_normalised_name(cls, criterion, normalized):
    prefix = CLASSIFICATION_PREFIX if is_classification(cls) else REGRESSION_PREFIX
    with pytest.raises(ValueError) as error:
        cls(criterion)
    assert str(error.value) == prefix + normalized + "')"


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("criterion", [None, 1, ["gini"]], ids=repr)
def test_criterion_that_is_not_text_raises_type_error(cls, criterion):
    with pytest.raises(TypeError):
        cls(criterion)


TRAIN_CLASSIFICATION = (
    "X: numpy.ndarray[numpy.float32], features: numpy.ndarray[numpy.uint64], "
    "y: numpy.ndarray[numpy.uint64], numClasses: int, minLeafSize: int = 1, "
    "minGainSplit: float = 1e-07, maxDepth: int = 0, maxLeafNodes: int = 0, "
    "sample_weight: object = None) -> None")
TRAIN_REGRESSION = (
    "X: numpy.ndarray[numpy.float32], features: numpy.ndarray[numpy.uint64], "
    "y: numpy.ndarray[numpy.float32], minLeafSize: int = 1, "
    "minGainSplit: float = 1e-07, maxDepth: int = 0, maxLeafNodes: int = 0, "
    "sample_weight: object = None) -> None")


def expected_signatures(cls):
    classification = is_classification(cls)
    predictions = "numpy.uint64" if classification else "numpy.float32"
    return {
        "__init__": "criterion: str = '{}') -> None".format(
            "gini" if classification else "squared_error"),
        "Train": TRAIN_CLASSIFICATION if classification else TRAIN_REGRESSION,
        "getLeafNodeWeights": ") -> list",
        "transform": "X: numpy.ndarray[numpy.float32]) -> numpy.ndarray[numpy.uint64]",
        "getInSampleDiscretizations": ") -> list",
        "getBinPredictions": f") -> numpy.ndarray[{predictions}]",
    }


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_rendered_signatures_and_member_order(cls):
    name = cls.__name__
    self_part = f"(self: Discretizers.{name}"
    for member, rest in expected_signatures(cls).items():
        separator = ")" if rest.startswith(")") else ", "
        expected = member + self_part + (rest if separator == ")" else ", " + rest)
        assert getattr(cls, member).__doc__.splitlines()[0] == expected
    members = [m for m in vars(cls) if not m.startswith("__") or m == "__init__"]
    assert [m for m in members if m != "_pybind11_conduit_v1_"] == [
        "__init__", "Train", "getLeafNodeWeights", "transform",
        "getInSampleDiscretizations", "getBinPredictions", "numLeaves"]
    assert cls.__module__ == "Discretizers"
    assert cls.__qualname__ == name
    assert isinstance(vars(cls)["numLeaves"], property)


def test_module_exposes_exactly_the_four_classes():
    public = [name for name in dir(Discretizers) if not name.startswith("__")]
    assert public == sorted(cls.__name__ for cls in ALL_CLASSES)
    assert Discretizers.__doc__ is None


def test_training_keywords_are_accepted_by_name():
    discretizer = UNIVARIATE_REGRESSION("mse")
    discretizer.Train(X=np.array([[1.0], [2.0]]), features=[0], y=[1.0, 3.0], minLeafSize=1,
                      minGainSplit=0.0, maxDepth=0, maxLeafNodes=0, sample_weight=[1.0, 1.0])
    assert discretizer.getBinPredictions().tolist() == [1.0, 3.0]

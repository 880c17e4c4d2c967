import numpy as np
import pytest
from discretizer_cases import (
    ALL_CLASSES,
    CATEGORICAL_CLASSIFICATION,
    CATEGORICAL_REGRESSION,
    UNIVARIATE_CLASSIFICATION,
    UNIVARIATE_REGRESSION,
    class_id,
    fit,
    is_classification,
    snapshot,
    step_data,
    trained_on_step_data,
)

X_MESSAGE = "X must be a 2D numpy array with shape (N_samples, N_features)"
FEATURES_MESSAGE = "features must be a 1D numpy array"
Y_MESSAGE = "y must be a 1D numpy array"
Y_LENGTH_MESSAGE = "y length must match X.shape[0]"
WEIGHTS_MESSAGE = "sample_weights must be a 1D numpy array"
WEIGHTS_LENGTH_MESSAGE = "sample_weights length must match X.shape[0]"
UNTRAINED = "Cannot use discretizer outputs without first training it"


def good_arguments(cls):
    X, features, y, _, _ = step_data(cls)
    return {"X": X, "features": features, "y": y, "sample_weight": None}


# Each case replaces some arguments of a valid call; with several bad
# arguments the check that runs first decides the message.
BAD_ARGUMENTS = {
    "X_one_dimensional": ({"X": lambda a: a["X"][:, 0]}, X_MESSAGE),
    "X_three_dimensional": ({"X": lambda a: a["X"][:, :, None]}, X_MESSAGE),
    "X_one_dimensional_and_y_two_dimensional": (
        {"X": lambda a: a["X"][:, 0], "y": lambda a: a["y"][:, None]}, X_MESSAGE),
    "features_two_dimensional": ({"features": lambda a: np.array([[1]])}, FEATURES_MESSAGE),
    "features_two_dimensional_and_y_too_long": (
        {"features": lambda a: np.array([[1]]), "y": lambda a: np.append(a["y"], a["y"][:1])},
        FEATURES_MESSAGE),
    "y_two_dimensional": ({"y": lambda a: a["y"][:, None]}, Y_MESSAGE),
    "y_too_long": ({"y": lambda a: np.append(a["y"], a["y"][:1])}, Y_LENGTH_MESSAGE),
    "y_too_short": ({"y": lambda a: a["y"][:-1]}, Y_LENGTH_MESSAGE),
    "y_too_short_and_weights_two_dimensional": (
        {"y": lambda a: a["y"][:-1], "sample_weight": lambda a: np.ones((len(a["X"]), 1))},
        Y_LENGTH_MESSAGE),
    "weights_two_dimensional": (
        {"sample_weight": lambda a: np.ones((len(a["X"]), 1))}, WEIGHTS_MESSAGE),
    "weights_scalar": ({"sample_weight": lambda a: 2.0}, WEIGHTS_MESSAGE),
    "weights_too_long": (
        {"sample_weight": lambda a: [1.0] * (len(a["X"]) + 1)}, WEIGHTS_LENGTH_MESSAGE),
    "weights_too_short": (
        {"sample_weight": lambda a: np.ones(len(a["X"]) - 1)}, WEIGHTS_LENGTH_MESSAGE),
}


def call_train(discretizer, arguments, **options):
    return fit(discretizer, arguments["X"], arguments["features"], arguments["y"],
               sample_weight=arguments["sample_weight"], **options)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("case", BAD_ARGUMENTS.keys())
def test_bad_arguments_raise_the_earliest_message_and_change_nothing(cls, case):
    replacements, message = BAD_ARGUMENTS[case]
    arguments = good_arguments(cls)
    arguments.update({name: make(arguments) for name, make in replacements.items()})
    discretizer = trained_on_step_data(cls)
    probe = step_data(cls)[3]
    before = snapshot(discretizer, probe)

    with pytest.raises(ValueError) as error:
        call_train(discretizer, arguments)

    assert str(error.value) == message
    assert snapshot(discretizer, probe) == before


# Failures raised by the discretizers themselves, after the arguments passed
# the binding's checks. A trained object must still answer as before.
LIBRARY_FAILURES = [
    (UNIVARIATE_CLASSIFICATION, {"features": [2]}, ValueError, "features(0) must be < X.n_rows"),
    (UNIVARIATE_REGRESSION, {"features": [2]}, ValueError, "features(0) must be < X.n_rows"),
    (UNIVARIATE_CLASSIFICATION, {"features": np.array([], dtype=np.uint64)}, IndexError,
     "index out of bounds"),
    (UNIVARIATE_CLASSIFICATION, {"numClasses": 1}, ValueError,
     "y contains a label >= numClasses"),
    (CATEGORICAL_CLASSIFICATION, {"features": [1, 4]}, ValueError,
     "feature index out of range for X"),
    (CATEGORICAL_REGRESSION, {"features": [4]}, ValueError, "feature index out of range for X"),
    (CATEGORICAL_CLASSIFICATION, {"numClasses": 1}, ValueError, "numClasses must be >= 2"),
    (CATEGORICAL_CLASSIFICATION, {"y": [0, 0, 1, 1, 1, 2]}, ValueError,
     "y contains a label >= numClasses"),
]


@pytest.mark.parametrize(
    "cls, replacements, exception, message", LIBRARY_FAILURES,
    ids=[f"{cls.__name__}-{r}" for cls, r, _, _ in LIBRARY_FAILURES])
def test_failed_training_keeps_the_previous_model(cls, replacements, exception, message):
    arguments = good_arguments(cls)
    options = {}
    for name, value in replacements.items():
        (options if name == "numClasses" else arguments)[name] = value
    discretizer = trained_on_step_data(cls)
    probe = step_data(cls)[3]
    before = snapshot(discretizer, probe)

    with pytest.raises(exception) as error:
        call_train(discretizer, arguments, **options)

    assert message in str(error.value)
    assert snapshot(discretizer, probe) == before


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize(
    "options",
    [{"minLeafSize": -1}, {"maxDepth": 2.0}, {"maxLeafNodes": 2**64}, {"maxDepth": "3"},
     {"minGainSplit": "0.1"}, {"minLeafSize": None}],
    ids=["negative", "float", "too_large", "string", "string_gain", "none"])
def test_limits_of_the_wrong_kind_raise_type_error(cls, options):
    arguments = good_arguments(cls)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call_train(cls(), arguments, **options)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("name, value", [("X", {"a": 1}), ("X", None), ("X", "text"),
                                         ("features", [-1]), ("y", "labels")], ids=repr)
def test_arrays_that_do_not_convert_are_refused(cls, name, value):
    arguments = good_arguments(cls)
    arguments[name] = value
    with pytest.raises((TypeError, ValueError)):
        call_train(cls(), arguments)


@pytest.mark.parametrize("cls", [UNIVARIATE_CLASSIFICATION, CATEGORICAL_CLASSIFICATION],
                         ids=class_id)
def test_num_classes_must_be_a_non_negative_int(cls):
    X, features, y, _, _ = step_data(cls)
    for bad in (-1, 2.0, 2**64):
        with pytest.raises(TypeError):
            cls().Train(X, features, y, bad)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_integer_like_limits_are_accepted(cls):
    X, features, y, probe, probe_bins = step_data(cls)
    # numClasses and maxDepth as NumPy integers, minGainSplit as a Python int.
    discretizer = fit(cls(), X, features, y, numClasses=np.uint64(2), minGainSplit=0,
                      maxDepth=np.int64(3), maxLeafNodes=np.uint8(5))
    assert discretizer.transform(probe).tolist() == probe_bins


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("sample_weight", [{"a": 1.0}, "heavy", [[1.0, 2.0], [3.0]]],
                         ids=["dict", "string", "ragged"])
def test_sample_weight_numpy_cannot_convert_is_refused_before_training(cls, sample_weight):
    discretizer = cls()
    arguments = good_arguments(cls)
    arguments["sample_weight"] = sample_weight
    with pytest.raises((TypeError, ValueError)):
        call_train(discretizer, arguments)
    with pytest.raises(RuntimeError, match=UNTRAINED):
        discretizer.getLeafNodeWeights()


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_outputs_of_an_untrained_object(cls):
    discretizer = cls()
    probe = step_data(cls)[3]
    assert discretizer.numLeaves == 0
    for output in (discretizer.getBinPredictions, discretizer.getInSampleDiscretizations,
                   discretizer.getLeafNodeWeights, lambda: discretizer.transform(probe)):
        with pytest.raises(RuntimeError) as error:
            output()
        assert str(error.value) == UNTRAINED
    # The shape of X is checked before the training state.
    with pytest.raises(ValueError) as error:
        discretizer.transform(probe[0])
    assert str(error.value) == X_MESSAGE


TOO_FEW_FEATURES = {
    UNIVARIATE_CLASSIFICATION: (ValueError, "Trained feature must be an index < X.n_rows"),
    UNIVARIATE_REGRESSION: (ValueError, "Trained feature must be an index < X.n_rows"),
    CATEGORICAL_CLASSIFICATION: (IndexError, "index out of bounds"),
    CATEGORICAL_REGRESSION: (IndexError, "index out of bounds"),
}


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_transform_refuses_non_matrix_input_and_too_few_features(cls):
    discretizer = trained_on_step_data(cls)
    probe = step_data(cls)[3]
    for bad in (probe[0], probe[None]):
        with pytest.raises(ValueError) as error:
            discretizer.transform(bad)
        assert str(error.value) == X_MESSAGE
    exception, message = TOO_FEW_FEATURES[cls]
    with pytest.raises(exception, match=message):
        discretizer.transform(probe[:, :1])


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_num_leaves_is_writable_and_changes_nothing_else(cls):
    discretizer = trained_on_step_data(cls)
    probe = step_data(cls)[3]
    before = snapshot(discretizer, probe)

    discretizer.numLeaves = 7

    assert discretizer.numLeaves == 7
    assert snapshot(discretizer, probe) == dict(before, numLeaves=7)
    for bad in (-1, 1.5, 2**64):
        with pytest.raises(TypeError):
            discretizer.numLeaves = bad
    with pytest.raises(AttributeError):
        del discretizer.numLeaves
    # Retraining sets it anew.
    X, features, y, _, _ = step_data(cls)
    fit(discretizer, X, features, y, minGainSplit=0.0)
    assert discretizer.numLeaves == 2


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_instances_take_no_new_attributes_but_classes_can_be_subclassed(cls):
    discretizer = cls()
    with pytest.raises(AttributeError):
        discretizer.criterion = "gini"
    with pytest.raises(AttributeError):
        discretizer.__dict__  # noqa: B018 - the attribute access is what must fail

    class Derived(cls):
        pass

    derived = Derived()
    X, features, y, probe, probe_bins = step_data(cls)
    fit(derived, X, features, y, minGainSplit=0.0)
    assert derived.transform(probe).tolist() == probe_bins


def test_classification_training_checks_labels_only_against_num_classes():
    # Labels far above the classes in use are fine as long as numClasses covers them.
    X, features, _, _, _ = step_data(UNIVARIATE_CLASSIFICATION)
    y = np.array([0, 0, 0, 4, 4, 4, 4], dtype=np.uint64)
    discretizer = fit(UNIVARIATE_CLASSIFICATION(), X, features, y, numClasses=5, minGainSplit=0.0)
    assert discretizer.getBinPredictions().tolist() == [0, 4]
    assert is_classification(discretizer)

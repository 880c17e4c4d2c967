import numpy as np
import pytest
from discretizer_cases import (
    ALL_CLASSES,
    UNIVARIATE_CLASSIFICATION,
    class_id,
    fit,
    is_classification,
    snapshot,
    step_data,
)


def unaligned(a):
    """A float32 copy of a whose data starts one byte into its buffer."""
    a = np.ascontiguousarray(a, dtype=np.float32)
    buffer = np.zeros(a.nbytes + 1, dtype=np.uint8)
    view = np.frombuffer(buffer.data, dtype=np.float32, count=a.size, offset=1).reshape(a.shape)
    view[...] = a
    assert not view.flags.aligned
    return view


def read_only(a):
    a = np.array(a)
    a.setflags(write=False)
    return a


def negative_strides(a):
    view = np.ascontiguousarray(a[::-1, ::-1])[::-1, ::-1]
    assert all(s < 0 for s in view.strides)
    return view


def every_other_row_and_column(a):
    wide = np.full((2 * a.shape[0], 2 * a.shape[1]), -7.0, dtype=a.dtype)
    wide[::2, ::2] = a
    return wide[::2, ::2]


def every_other_entry(v):
    wide = np.repeat(np.asarray(v), 2)
    wide[1::2] = 0
    return wide[::2]


# Each layout must train and transform exactly as the C-ordered float32 array.
MATRIX_LAYOUTS = {
    "list_of_lists": lambda a: a.tolist(),
    "float64": lambda a: a.astype(np.float64),
    "fortran_order": np.asfortranarray,
    "strided_view": every_other_row_and_column,
    "negative_strides": negative_strides,
    "read_only": read_only,
    "unaligned": unaligned,
    "big_endian": lambda a: a.astype(">f4"),
}
VECTOR_LAYOUTS = {
    "list": lambda v: np.asarray(v).tolist(),
    "other_dtype": lambda v: np.asarray(v).astype(
        np.int32 if np.issubdtype(np.asarray(v).dtype, np.integer) else np.float64),
    "strided_view": every_other_entry,
    "reversed_twice": lambda v: np.asarray(v)[::-1].copy()[::-1],
    "read_only": read_only,
}


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("layout", MATRIX_LAYOUTS.keys())
def test_feature_matrix_layouts_give_identical_results(cls, layout):
    X, features, y, probe, _ = step_data(cls)
    convert = MATRIX_LAYOUTS[layout]
    expected = fit(cls(), X, features, y, minGainSplit=0.0)
    converted = fit(cls(), convert(X), features, y, minGainSplit=0.0)

    assert snapshot(converted, probe) == snapshot(expected, probe)
    np.testing.assert_array_equal(converted.transform(convert(probe)), expected.transform(probe))


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
@pytest.mark.parametrize("layout", VECTOR_LAYOUTS.keys())
def test_vector_layouts_give_identical_results(cls, layout):
    X, features, y, probe, _ = step_data(cls)
    weights = np.linspace(0.5, 2.0, len(X)).astype(np.float32)
    if not is_classification(cls):
        y = y * np.float32(1.5)
    convert = VECTOR_LAYOUTS[layout]
    expected = fit(cls(), X, features, y, minGainSplit=0.0, sample_weight=weights)
    converted = fit(cls(), X, convert(features), convert(y), minGainSplit=0.0,
                    sample_weight=convert(weights))

    assert snapshot(converted, probe) == snapshot(expected, probe)


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_nothing_is_shared_with_the_callers_arrays(cls):
    X, features, y, probe, _ = step_data(cls)
    X, features, y, probe = X.copy(), features.copy(), y.copy(), probe.copy()
    weights = np.ones(len(X), dtype=np.float32)
    discretizer = fit(cls(), X, features, y, minGainSplit=0.0, sample_weight=weights)
    before = snapshot(discretizer, probe)

    for array in (X, features, y, weights):
        array[...] = 0
    assert snapshot(discretizer, probe) == before


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_results_are_fresh_copies(cls):
    X, features, y, probe, _ = step_data(cls)
    discretizer = fit(cls(), X, features, y, minGainSplit=0.0)
    before = snapshot(discretizer, probe)

    predictions = discretizer.getBinPredictions()
    predictions[:] = 9
    bins = discretizer.getInSampleDiscretizations()
    bins[0][:] = 99
    bins.append(np.zeros(1, dtype=np.uint64))
    weights = discretizer.getLeafNodeWeights()
    weights[0] = -1.0
    weights.append(5.0)
    discretizer.transform(probe)[:] = 42

    assert snapshot(discretizer, probe) == before
    assert discretizer.getBinPredictions() is not discretizer.getBinPredictions()
    for array in [discretizer.getBinPredictions(), *discretizer.getInSampleDiscretizations()]:
        assert array.flags.owndata and array.flags.writeable and array.flags.c_contiguous


def test_samples_are_rows_and_features_are_columns():
    # Rows (1, 2), (3, 4), (5, 6): feature 0 holds 1, 3, 5 (cut at 4) and
    # feature 1 holds 2, 4, 6 (cut at 5).
    X = np.arange(1, 7, dtype=np.float32).reshape(3, 2)
    y = np.array([0, 0, 1], dtype=np.uint64)
    on_first = fit(UNIVARIATE_CLASSIFICATION(), X, [0], y, minGainSplit=0.0)
    on_second = fit(UNIVARIATE_CLASSIFICATION(), X, [1], y, minGainSplit=0.0)
    probe = np.array([[2.0, 2.0], [4.5, 4.5], [6.0, 6.0]], dtype=np.float32)

    assert on_first.transform(probe).tolist() == [0, 1, 1]
    assert on_second.transform(probe).tolist() == [0, 0, 1]


@pytest.mark.parametrize("cls", ALL_CLASSES, ids=class_id)
def test_matrices_without_samples_or_features(cls):
    X, features, y, _probe, _ = step_data(cls)
    discretizer = fit(cls(), X, features, y, minGainSplit=0.0)

    no_samples = discretizer.transform(np.zeros((0, X.shape[1]), dtype=np.float32))
    assert no_samples.shape == (0,) and no_samples.dtype == np.uint64
    with pytest.raises((ValueError, IndexError)):
        discretizer.transform(np.zeros((3, 0), dtype=np.float32))

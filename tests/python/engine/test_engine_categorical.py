"""The engine's categorical fit on codes equals the categorical classes of
`Discretizers` on the equivalent one-hot matrix, and transforms alike."""

import numpy as np
from discretizers import _engine
from engine_reference import (
    CLASSIFICATION,
    CRITERIA,
    N_CLASSES,
    categorical_reference,
    core_limits,
    engine_limits,
    expected_stats,
    one_hot,
)
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st


@st.composite
def coded_columns(draw):
    n = draw(st.integers(1, 50))
    used = draw(st.integers(1, 12))
    n_categories = used + draw(st.integers(0, 3))
    codes = np.array(draw(st.lists(st.integers(-1, used - 1), min_size=n, max_size=n)),
                     draw(st.sampled_from([np.int8, np.int16, np.int32, np.int64])))
    if draw(st.booleans()) and (codes >= 0).all():
        codes = codes.astype(draw(st.sampled_from([np.uint8, np.uint16, np.uint32, np.uint64])))
    criterion = draw(st.sampled_from(CRITERIA))
    if criterion in CLASSIFICATION:
        y = np.array(draw(st.lists(st.integers(0, N_CLASSES - 1), min_size=n, max_size=n)))
    else:
        y = np.array(draw(st.lists(st.sampled_from([0.0, 1.0, -2.5, 7.0, 0.1]), min_size=n,
                                   max_size=n)), np.float32)
    weights = draw(st.none() | st.lists(st.sampled_from([0.0, 0.5, 1.0, 3.0, 0.3]), min_size=n,
                                        max_size=n).map(lambda w: np.array(w, np.float32)))
    limits = (draw(st.integers(1, 4)), draw(st.sampled_from([0.0, 1e-7, 0.01])),
              draw(st.integers(0, 3)), draw(st.sampled_from([0, 2, 3, 5])))
    return codes, n_categories, y, criterion, weights, limits


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(coded_columns())
def test_categorical_fit_equals_discretizers_on_one_hot(column):
    codes, n_categories, y, criterion, weights, limits = column
    request = _engine.FitRequest(criterion, n_classes=N_CLASSES, **engine_limits(*limits))
    model = _engine.fit([(codes, n_categories)], y, request, sample_weight=weights)[0]
    seen = np.unique(codes[codes >= 0])
    X = one_hot(codes, seen)
    d = categorical_reference(X, y, criterion, weights, core_limits(*limits))
    in_sample = d.getInSampleDiscretizations()
    groups = model["groups"]
    assert model["kind"] == "categorical"
    assert len(groups) == len(in_sample) - 1
    assert sorted(code for group in groups for code in group) == list(seen)
    for b, samples in enumerate(in_sample[:-1]):
        assert groups[b] == sorted(set(codes[samples].tolist()))
    np.testing.assert_array_equal(model["count"], [len(b) for b in in_sample])
    assert model["missing_count"] == (codes < 0).sum()
    np.testing.assert_array_equal(model["weight"], d.getLeafNodeWeights())
    np.testing.assert_array_equal(model["prediction"],
                                  d.getBinPredictions().astype(model["prediction"].dtype))
    bins = np.empty(len(codes), np.int64)
    for b, samples in enumerate(in_sample):
        bins[samples] = b
    np.testing.assert_allclose(model["stats"],
                               expected_stats(bins, y, weights, criterion, len(in_sample)),
                               rtol=1e-9, atol=1e-9)

    # Transform: every code of the range, -1 and beyond, against the one-hot rows.
    probe = np.arange(-1, n_categories + 2, dtype=np.int64)
    out = np.empty((len(probe), 1), np.uint8)
    _engine.transform([(probe, n_categories)], [model], out)
    expected = d.transform(one_hot(probe, seen)) if len(seen) else np.full(len(probe), 1)
    np.testing.assert_array_equal(out[:, 0], expected)

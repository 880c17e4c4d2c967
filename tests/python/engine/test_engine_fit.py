"""The engine's fit equals `Discretizers` column by column, for any number of
threads and from concurrent Python threads."""

import threading

import numpy as np
import pytest
from discretizers import _engine
from engine_reference import (
    CLASSIFICATION,
    CRITERIA,
    N_CLASSES,
    core_limits,
    engine_limits,
    expected_stats,
    numeric_reference,
    values_around,
)
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

# Ties, values 1e-7 apart, missing values of every kind, and spread-out values.
POOL = np.array([0.0, 1.0, 1.0 + 1e-7, 1.0 + 2e-7, 2.0, -3.5, 1e-7, -0.0, 1e30, -1e30,
                 np.nan, np.inf, -np.inf], np.float32)


@st.composite
def tables(draw):
    n = draw(st.integers(1, 40))
    n_columns = draw(st.integers(1, 3))
    picks = draw(st.lists(st.integers(0, 2 * len(POOL) - 1), min_size=n * n_columns,
                          max_size=n * n_columns))
    noise = np.random.default_rng(draw(st.integers(0, 2**32 - 1))).normal(size=n * n_columns)
    values = np.where(np.array(picks) < len(POOL), POOL[np.array(picks) % len(POOL)], noise)
    X = values.reshape(n, n_columns).astype(np.float32)
    criterion = draw(st.sampled_from(CRITERIA))
    if criterion in CLASSIFICATION:
        y = np.array(draw(st.lists(st.integers(0, N_CLASSES - 1), min_size=n, max_size=n)))
    else:
        y = np.array(draw(st.lists(st.sampled_from([0.0, 1.0, -2.5, 7.0, 0.1]), min_size=n,
                                   max_size=n)), np.float32)
    weights = draw(st.none() | st.lists(st.sampled_from([0.0, 0.5, 1.0, 3.0]), min_size=n,
                                        max_size=n).map(lambda w: np.array(w, np.float32)))
    limits = (draw(st.integers(1, 4)), draw(st.sampled_from([0.0, 1e-7, 0.01])),
              draw(st.integers(0, 3)), draw(st.sampled_from([0, 2, 3, 5])))
    return X, y, criterion, weights, limits


def engine_fit(X, y, criterion, weights, limits, n_threads=1, columns=None):
    columns = [X[:, c] for c in range(X.shape[1])] if columns is None else columns
    request = _engine.FitRequest(criterion, n_classes=N_CLASSES, **engine_limits(*limits))
    return _engine.fit(columns, y, request, sample_weight=weights, n_threads=n_threads)


def engine_bins(values, cuts):
    out = np.empty((len(values), 1), np.uint64)
    _engine.transform([values], [{"kind": "numeric", "cuts": cuts}], out)
    return out[:, 0]


def assert_models_equal(a, b):
    assert len(a) == len(b)
    for left, right in zip(a, b):
        assert left.keys() == right.keys()
        for key in left:
            if isinstance(left[key], np.ndarray):
                np.testing.assert_array_equal(left[key], right[key], err_msg=key)
                assert left[key].dtype == right[key].dtype, key
            else:
                assert left[key] == right[key], key


def check_numeric_column(model, X, c, y, criterion, weights, limits):
    reference = numeric_reference(X, c, y, criterion, weights, core_limits(*limits))
    count = model["count"]
    if isinstance(reference, Exception):
        pytest.fail(f"Discretizers raised {reference!r}, the engine did not")
    cuts = model["cuts"]
    assert model["kind"] == "numeric"
    assert np.all(np.diff(cuts) > 0)
    n_bins = len(cuts) + 2
    assert len(count) == n_bins == len(model["weight"]) == len(model["prediction"])
    assert model["stats"].shape == (n_bins, N_CLASSES if criterion in CLASSIFICATION else 2)
    assert model["missing_count"] == count[-1]
    missing = ~np.isfinite(X[:, c])
    assert count[-1] == missing.sum()
    try:
        in_sample = reference.getInSampleDiscretizations()
    except RuntimeError:
        # No finite value: Discretizers stays untrained; the engine has one empty value bin.
        assert missing.all() and len(cuts) == 0 and count[0] == 0
        return
    assert [len(b) for b in in_sample] == list(count)
    np.testing.assert_array_equal(model["weight"], reference.getLeafNodeWeights())
    np.testing.assert_array_equal(model["prediction"][:-1],
                                  reference.getBinPredictions().astype(np.float64))
    # Equal bins for the training values and for the floats at and beside every cut.
    probe = np.concatenate([X[:, c], values_around(cuts)]).astype(np.float32)
    np.testing.assert_array_equal(engine_bins(probe, cuts),
                                  reference.transform(probe.reshape(-1, 1)) if X.shape[1] == 1
                                  else reference.transform(np.repeat(probe[:, None], X.shape[1],
                                                                     axis=1)))
    bins = engine_bins(X[:, c], cuts).astype(np.int64)
    for b, samples in enumerate(in_sample):
        np.testing.assert_array_equal(np.sort(samples), np.flatnonzero(bins == b))
    np.testing.assert_allclose(model["stats"], expected_stats(bins, y, weights, criterion, n_bins),
                               rtol=1e-9, atol=1e-9)


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(tables())
def test_numeric_fit_equals_discretizers(table):
    X, y, criterion, weights, limits = table
    try:
        models = engine_fit(X, y, criterion, weights, limits)
    except RuntimeError as error:
        # Only the core's own refusal (a zero-weight leaf under squared error) may stop a fit.
        assert "partition of weight 0" in str(error)
        failing = int(str(error).split("[")[1].split("]")[0])
        reference = numeric_reference(X, failing, y, criterion, weights, core_limits(*limits))
        assert isinstance(reference, RuntimeError) and str(reference) in str(error)
        return
    for c, model in enumerate(models):
        check_numeric_column(model, X, c, y, criterion, weights, limits)


@settings(max_examples=50, deadline=None)
@given(tables())
def test_float64_and_strided_columns_equal_their_float32_copy(table):
    X, y, criterion, weights, limits = table
    if criterion == "squared_error":
        weights = None  # keeps every leaf weighted
    wide = np.asfortranarray(X.astype(np.float64) * (1 + 1e-12))
    base = engine_fit(X, y, criterion, weights, limits,
                      columns=[np.ascontiguousarray(X[:, c]) for c in range(X.shape[1])])
    assert_models_equal(base, engine_fit(X, y, criterion, weights, limits))
    assert_models_equal(
        base,
        engine_fit(X, y, criterion, weights, limits,
                   columns=[wide[:, c] for c in range(X.shape[1])]))
    reversed_columns = [np.ascontiguousarray(X[::-1, c])[::-1] for c in range(X.shape[1])]
    assert_models_equal(base, engine_fit(X, y, criterion, weights, limits,
                                         columns=reversed_columns))


def big_table(seed, n=20_000, n_columns=6):
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n, n_columns)).astype(np.float32)
    X[rng.random(X.shape) < 0.05] = np.nan
    X[:, 1] = np.round(X[:, 1] * 3)  # many ties
    y = (X[:, 0] + rng.normal(size=n) > 0).astype(np.int64) + (rng.random(n) < 0.2)
    return X, y


@pytest.mark.parametrize("criterion", CRITERIA)
def test_models_do_not_depend_on_the_thread_count(criterion):
    X, y = big_table(1)
    if criterion not in CLASSIFICATION:
        y = (y + X[:, 2]).astype(np.float32)
        y[np.isnan(y)] = 0
    weights = np.random.default_rng(2).integers(0, 3, len(y)).astype(np.float32)
    if criterion == "squared_error":
        weights += 1
    limits = ([1, 5, 20, 1, 100, 2], 1e-7, 0, 0)
    one = engine_fit(X, y, criterion, weights, limits)
    for n_threads in (2, 4, -1):
        assert_models_equal(one, engine_fit(X, y, criterion, weights, limits, n_threads))


def test_python_threads_fitting_concurrently_get_their_own_results():
    tables_ = [big_table(seed, n=5_000) for seed in range(4)]
    expected = [engine_fit(X, y, "entropy", None, (1, 1e-7, 0, 0)) for X, y in tables_]
    results = {}

    def work(k):
        X, y = tables_[k]
        for _ in range(3):
            results.setdefault(k, []).append(
                engine_fit(X, y, "entropy", None, (1, 1e-7, 0, 0), n_threads=2))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(tables_))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k, runs in results.items():
        assert len(runs) == 3
        for run in runs:
            assert_models_equal(expected[k], run)


def test_a_failing_column_is_named_and_the_others_stop_cleanly():
    X, y = big_table(3, n=2_000)
    y = y.astype(np.float32)
    weights = np.ones(len(y), np.float32)
    # Column 4 has its only finite values on zero-weight rows: squared error refuses its leaf.
    X[:, 4] = np.nan
    X[:10, 4] = 1.0
    weights[:10] = 0.0
    for n_threads in (1, 2, 4):
        with pytest.raises(RuntimeError, match=r"^columns\[4\]: Not possible to have a partition"):
            engine_fit(X, y, "squared_error", weights, (1, 1e-7, 0, 0), n_threads)

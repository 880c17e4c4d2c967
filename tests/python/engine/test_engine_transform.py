"""The engine's transform equals `Discretizers.transform` for every kind of
float32 value, into every output dtype and layout."""

import Discretizers
import numpy as np
import pytest
from discretizers import _engine
from engine_reference import values_around

TINY = np.float32(np.finfo(np.float32).smallest_subnormal)
BIG = np.finfo(np.float32).max


def trained(X, y, max_leaf_nodes=0):
    d = Discretizers.UnivariateClassificationDiscretizer("gini")
    d.Train(X, np.array([0], np.uint64), y, 2, maxLeafNodes=max_leaf_nodes)
    return d


def adversarial(cuts):
    specials = np.array([0.0, -0.0, TINY, -TINY, 2 * TINY, 1e-38, -1e-38, BIG, -BIG, np.inf,
                         -np.inf, np.nan, -np.nan], np.float32)
    return np.concatenate([specials, values_around(cuts)])


# Training values whose midpoints land on a subnormal, on ±0, between neighbouring floats
# and far apart; few cuts (a count over every cut) and many (a search).
@pytest.mark.parametrize("values", [
    np.array([-TINY, TINY, 0.0, 1.0, np.nextafter(np.float32(1), np.float32(2)), 2.0]),
    np.array([-2 * TINY, -TINY, 3 * TINY, -BIG, BIG, 1e-30]),
    np.linspace(-5, 5, 301),
    np.concatenate([np.linspace(-1e-30, 1e-30, 90), np.linspace(1e20, 1e21, 90)]),
], ids=["subnormal-and-neighbours", "extremes", "many-cuts", "tiny-and-huge"])
def test_equals_discretizers_on_adversarial_float32(values):
    X = np.asarray(values, np.float32).reshape(-1, 1)
    y = (np.arange(len(X)) % 2).astype(np.uint64)
    d = trained(X, y)
    model = _engine.fit([X[:, 0]], y.astype(np.int64), _engine.FitRequest("gini", n_classes=2))[0]
    cuts = model["cuts"]
    probe = np.concatenate([X[:, 0], adversarial(cuts)])
    expected = d.transform(probe.reshape(-1, 1))
    for dtype in (np.uint16, np.uint64, np.int64):
        out = np.empty((len(probe), 1), dtype)
        _engine.transform([probe], [model], out)
        np.testing.assert_array_equal(out[:, 0], expected, err_msg=str(dtype))
    # float64 input is rounded to float32 first, as Discretizers rounds it.
    wide = probe.astype(np.float64) + np.where(np.isfinite(probe), 1e-12 * np.abs(probe), 0)
    out = np.empty((len(probe), 1), np.uint32)
    _engine.transform([wide], [model], out)
    np.testing.assert_array_equal(out[:, 0], d.transform(wide.astype(np.float32).reshape(-1, 1)))


def test_many_columns_into_any_layout_and_thread_count():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(200_000, 3)).astype(np.float32)
    X[rng.random(X.shape) < 0.01] = np.nan
    columns = [X[:, 0], X[:, 1].astype(np.float64), np.nan_to_num(X[:, 2] * 4).astype(np.int16)]
    columns[2] = (columns[2] - columns[2].min(), int(columns[2].max() - columns[2].min() + 1))
    # Code 0 is never seen in bin_of_code: it and codes past the table go to the missing bin.
    bin_of_code = np.arange(columns[2][1], dtype=np.int64) % 3
    bin_of_code[0] = 3
    cuts = [np.array([-0.5, 0.0, 0.5]), np.array([0.0])]
    groups = [np.flatnonzero(bin_of_code == b).tolist() for b in range(3)]
    models = [{"kind": "numeric", "cuts": c} for c in cuts] + [
        {"kind": "categorical", "groups": groups}]
    expected = np.stack([
        np.searchsorted(cuts[0], X[:, 0], side="left"),
        np.searchsorted(cuts[1], columns[1].astype(np.float32), side="left"),
        bin_of_code[columns[2][0]],
    ], axis=1)
    expected[np.isnan(X[:, 0]), 0] = 4
    expected[np.isnan(X[:, 1]), 1] = 2
    for n_threads in (1, 2, 4):
        for order in ("C", "F"):
            out = np.zeros((len(X), 3), np.uint8, order=order)
            _engine.transform(columns, models, out, n_threads=n_threads)
            np.testing.assert_array_equal(out, expected)
    wide = np.zeros((len(X), 6), np.uint16)
    _engine.transform(columns, models, wide[:, ::2])
    np.testing.assert_array_equal(wide[:, ::2], expected)
    assert not wide[:, 1::2].any()


def test_codes_outside_the_table_are_missing():
    codes = np.array([0, 1, 2, -1, -7, 3, 100], np.int8)
    out = np.empty((7, 1), np.int64)
    model = {"kind": "categorical", "groups": [[1], [0, 2]]}
    _engine.transform([(codes, 3)], [model], out)
    np.testing.assert_array_equal(out[:, 0], [1, 0, 1, 2, 2, 2, 2])
    unsigned = np.array([0, 1, 2, 3, 2**64 - 1], np.uint64)
    out = np.empty((5, 1), np.uint8)
    _engine.transform([(unsigned, 3)], [model], out)
    np.testing.assert_array_equal(out[:, 0], [1, 0, 1, 2, 2])


# Byte output under many cuts takes a table of its own once a column is long enough: its bins
# must still be NumPy's, in either layout, for cuts clustered among neighbouring floats as for
# spread ones.
@pytest.mark.parametrize("cuts", [
    np.sort(np.random.default_rng(1).normal(size=249)),
    np.concatenate([[-1e300, -0.0, float(TINY)],
                    np.nextafter(np.float32(1), np.float32(2)) * np.ones(1, np.float32)
                    + np.arange(200, dtype=np.float32) * np.float32(2**-23),
                    [1e300]]),
], ids=["spread", "clustered"])
def test_byte_output_under_many_cuts_equals_searchsorted(cuts):
    rng = np.random.default_rng(3)
    with np.errstate(over="ignore"):  # cuts beyond the float range round to ±inf
        probe = adversarial(cuts)
    x = np.concatenate([probe, rng.normal(size=70_000).astype(np.float32)])
    x = rng.permutation(np.resize(x, 100_003))
    expected = np.searchsorted(cuts, x.astype(np.float64), side="left")
    expected[~np.isfinite(x)] = len(cuts) + 1
    model = {"kind": "numeric", "cuts": cuts}
    for order in ("C", "F"):
        out = np.zeros((len(x), 2), np.uint8, order=order)
        _engine.transform([x, x], [model, model], out)
        np.testing.assert_array_equal(out, np.stack([expected, expected], axis=1), err_msg=order)

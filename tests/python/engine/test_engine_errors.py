"""Bad arguments give one-line ValueErrors naming the argument, before any work."""

import re

import numpy as np
import pytest
from discretizers import _engine

N = 6
X0 = np.arange(N, dtype=np.float32)
LABELS = np.array([0, 1, 0, 1, 1, 0])
TARGETS = np.linspace(0, 1, N).astype(np.float32)


REQUEST = ("criterion", "n_classes", "min_leaf_size", "min_gain", "max_depth", "max_leaf_nodes",
           "max_hist_bins", "constraints", "event_class")


def fit(columns=(X0,), y=LABELS, **options):
    columns = list(columns) if isinstance(columns, tuple) else columns
    request = {"criterion": "gini", "n_classes": 2}
    request.update({key: options.pop(key) for key in REQUEST if key in options})
    return _engine.fit(columns, y, _engine.FitRequest(**request), **options)


FIT_ERRORS = [
    ("unknown criterion", {"criterion": "variance"},
     "criterion must be 'gini', 'entropy', 'squared_error' or 'absolute_error' (got 'variance')"),
    ("one class", {"n_classes": 1}, "n_classes must be >= 2 for criterion 'gini' (got 1)"),
    ("y of floats for classes", {"y": LABELS.astype(np.float32)},
     "y: class indices must have an integer dtype, not float32"),
    ("y of ints for regression", {"criterion": "squared_error"},
     "y: regression targets must be float32 or float64, not int64"),
    ("y 2-D", {"y": LABELS.reshape(2, 3)}, "y: expected a 1-D array, got 2 dimensions"),
    ("class out of range", {"y": np.array([0, 1, 2, 0, 0, 0])},
     "y: class index out of range [0, 2)"),
    ("negative class", {"y": np.array([0, -1, 1, 0, 0, 0], np.int8)},
     "y: class index out of range [0, 2)"),
    ("columns not a list", {"columns": None}, "columns: expected a list of arrays"),
    ("column not an array", {"columns": [[1.0] * N]}, "columns[0]: expected a NumPy array, got list"),
    ("column 2-D", {"columns": [X0, X0.reshape(2, 3)]},
     "columns[1]: expected a 1-D array, got 2 dimensions"),
    ("integer numeric column", {"columns": [X0.astype(np.int32)]},
     ("columns[0]: numeric columns must be float32 or float64, not int32 (pass (codes, n_categories) "
     "for codes)")),
    ("short column", {"columns": [X0, X0[:-1]]}, "columns[1]: length 5 does not match len(y) = 6"),
    ("float codes", {"columns": [(X0, 3)]},
     "columns[0]: codes must have an integer dtype, not float32"),
    ("tuple of three", {"columns": [(LABELS, 2, 0)]},
     "columns[0]: expected a tuple (codes, n_categories)"),
    ("negative category count", {"columns": [(LABELS, -1)]},
     "columns[0]: n_categories must be >= 0"),
    ("weights of the wrong length", {"sample_weight": np.ones(5, np.float32)},
     "sample_weight: length 5 does not match len(y) = 6"),
    ("integer weights", {"sample_weight": np.ones(N, np.int64)},
     "sample_weight: must be float32 or float64, not int64"),
    ("negative leaf size", {"min_leaf_size": -1}, "min_leaf_size must be >= 0 (got -1)"),
    ("fractional leaf size", {"min_leaf_size": 0.5}, "min_leaf_size must be an integer"),
    ("leaf sizes per column", {"min_leaf_size": [1, 2]},
     "min_leaf_size: 2 entries for 1 columns"),
    ("negative leaf size of a column", {"columns": [X0, X0], "min_leaf_size": [1, -3]},
     "min_leaf_size[1] must be >= 0 (got -3)"),
    ("negative depth", {"max_depth": -1}, "max_depth must be >= 0 (got -1)"),
    ("negative leaf count", {"max_leaf_nodes": -2}, "max_leaf_nodes must be >= 0 (got -2)"),
    ("no threads", {"n_threads": 0}, "n_threads must be >= 1 or -1 (got 0)"),
    ("one prebin", {"max_hist_bins": 1}, "max_hist_bins must be 0 (exact) or >= 2 (got 1)"),
    ("median of prebins", {"criterion": "absolute_error", "y": TARGETS, "max_hist_bins": 8},
     ("criterion 'absolute_error' has no histogram fit (a median is not a sum of prebin "
      "statistics); use the exact fit")),
]


def test_the_request_is_checked_as_an_argument():
    with pytest.raises(ValueError, match=r"^request: expected a FitRequest, not dict$"):
        _engine.fit([X0], LABELS, {"criterion": "gini"})


@pytest.mark.parametrize("options,message", [case[1:] for case in FIT_ERRORS],
                         ids=[case[0] for case in FIT_ERRORS])
def test_fit_errors(options, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        fit(**options)


CUTS = np.array([2.5])
MODEL = {"kind": "numeric", "cuts": CUTS}
CODES = {"kind": "categorical", "groups": [[0], [1]]}


def numeric(cuts, **more):
    return {"kind": "numeric", "cuts": cuts, **more}


def transform(columns=(X0,), models=(MODEL,), out=None, **options):
    out = np.empty((N, len(columns)), np.uint8) if out is None else out
    return _engine.transform(list(columns), list(models), out, **options)


READ_ONLY = np.empty((N, 1), np.uint8)
READ_ONLY.flags.writeable = False

TRANSFORM_ERRORS = [
    ("model count", {"models": []}, "models: 0 models for 1 columns"),
    ("cuts alone", {"models": [CUTS]}, "models[0]: expected a model dict as fit returns"),
    ("no kind", {"models": [{"cuts": CUTS}]}, "models[0]: no 'kind'"),
    ("cuts of float32", {"models": [numeric(np.array([1.0], np.float32))]},
     "models[0]: cuts must be float64, not float32"),
    ("NaN cut", {"models": [numeric(np.array([1.0, np.nan]))]}, "models[0]: cuts must not be NaN"),
    ("descending cuts", {"models": [numeric(np.array([2.0, 1.0]))]},
     "models[0]: cuts must be ascending"),
    ("special code twice", {"models": [numeric(CUTS, specials=[[1.0], [1.0]])]},
     "models[0]: special_values: a code appears twice"),
    ("groups for a numeric column", {"models": [CODES]},
     "models[0]: a categorical model for a numeric column"),
    ("cuts for codes", {"columns": [(LABELS, 2)]},
     "models[0]: a numeric model for a categorical column"),
    ("code beyond the categories", {"columns": [(LABELS, 2)],
                                    "models": [{"kind": "categorical", "groups": [[0], [2]]}]},
     "models[0]: category code 2 outside [0, 2)"),
    ("negative code", {"columns": [(LABELS, 2)],
                       "models": [{"kind": "categorical", "groups": [[-1]]}]},
     "models[0]: category code -1 outside [0, 2)"),
    ("float output", {"out": np.empty((N, 1), np.float32)},
     "out: dtype must be uint8, uint16, uint32, uint64 or int64, not float32"),
    ("output of the wrong shape", {"out": np.empty((N, 2), np.uint8)},
     "out: expected shape (n, 1)"),
    ("read-only output", {"out": READ_ONLY}, "out: array is read-only"),
    ("short column", {"columns": [X0[:-1]]}, "columns[0]: length 5 does not match out.shape[0] = 6"),
    ("bins beyond the dtype", {"models": [numeric(np.arange(300, dtype=np.float64))]},
     "out: dtype uint8 cannot hold bin 301 of models[0]"),
    ("no threads", {"n_threads": -2}, "n_threads must be >= 1 or -1 (got -2)"),
]


@pytest.mark.parametrize("options,message", [case[1:] for case in TRANSFORM_ERRORS],
                         ids=[case[0] for case in TRANSFORM_ERRORS])
def test_transform_errors(options, message):
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        transform(**options)


def test_read_only_and_strided_inputs_are_read_in_place():
    values = np.repeat(X0, 3)[::3]
    values.flags.writeable = False
    model = fit(columns=[values])[0]
    out = np.empty((N, 1), np.uint8)
    transform(columns=[values], models=[model], out=out)
    np.testing.assert_array_equal(out[:, 0], [0, 0, 0, 0, 0, 0] if len(model["cuts"]) == 0
                                  else np.searchsorted(model["cuts"], X0))


@pytest.mark.parametrize(
    ("bins", "n_bins", "y", "message"),
    [
        (np.zeros((N, 2)), [2], LABELS, "n_bins: 1 entries for 2 columns"),
        (np.array([[0], [1], [2], [0], [0], [3]]), [3], LABELS,
         "bins[0]: a bin index outside [0, 3)"),
        (np.zeros(N), [1], LABELS, "bins: expected a 2-D array of bin indices"),
        (np.zeros((N - 1, 1)), [1], LABELS, "y: 6 entries for 5 rows of bins"),
    ],
)  # fmt: skip
def test_bin_table_errors(bins, n_bins, y, message):
    request = _engine.FitRequest("gini", n_classes=2)
    with pytest.raises(ValueError, match=f"^{re.escape(message)}$"):
        _engine.bin_tables(bins, y, request, n_bins)


def test_a_long_target_is_converted_and_checked_alike_on_any_thread_count():
    # Long enough that the copies and checks of y and the weights run in parts; the one bad
    # entry sits at either end or where the second part begins.
    n = 2**20
    x = np.random.default_rng(4).random(n).astype(np.float32)
    request = _engine.FitRequest("gini", n_classes=2, min_leaf_size=n // 50, max_leaf_nodes=8)
    for row in (0, n // 2 - 1, n // 2, n - 1):
        for bad in (2, -1):
            y = (x > 0.5).astype(np.int64)
            y[row] = bad
            for n_threads in (1, 2, 3):
                with pytest.raises(ValueError, match=r"^y: class index out of range \[0, 2\)$"):
                    _engine.fit([x], y, request, n_threads=n_threads)
    y = (x > 0.5).astype(np.uint8)
    weights = np.arange(n, dtype=np.float64) % 3
    one = _engine.fit([x], y, request, sample_weight=weights, n_threads=1)
    for n_threads in (2, 3):
        assert repr(_engine.fit([x], y, request, sample_weight=weights,
                                n_threads=n_threads)) == repr(one)

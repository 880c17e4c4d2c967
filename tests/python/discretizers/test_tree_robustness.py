"""Faults a careful user or a fuzzer finds: NumPy parameters, sizes, values beyond float32,
awkward categories, column selection, and allocation failures."""

import copy
import pickle
import subprocess
import sys
import textwrap
import warnings

import joblib
import numpy as np
import pandas as pd
import pytest
from discretizers import DiscretizerWarning, TreeDiscretizer
from sklearn.base import clone
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import make_pipeline

FLOAT32_MAX = float(np.finfo(np.float32).max)


def _table(n=300, seed=0):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(
        {
            "a": rng.normal(size=n),
            "b": rng.integers(0, 20, n).astype(float),
            "c": rng.normal(size=n),
        }
    )
    y = (X["a"] + rng.normal(scale=0.5, size=n) > 0).astype(int)
    return X, y


NUMPY_PARAMS = {
    "max_bins": np.int64(4),
    "max_depth": np.int32(3),
    "n_jobs": np.int32(2),
    "min_bin_size": np.float32(0.05),
    "min_gain": np.float32(1e-7),
    "max_hist_bins": np.int16(64),
    "max_prebins": np.int64(8),
    "max_bin_size": np.float64(0.9),
    "min_bin_n_event": np.float32(1.0),
    "user_splits": {np.int64(2): np.array([0.5, 1.5], dtype=np.float32)},
    "special_values": {"b": [np.float32(3.0)]},
    "monotonic_trend": {np.int64(0): "ascending"},
}


def test_numpy_parameters_fit_save_and_reload_as_plain_values():
    X, y = _table()
    plain = {k: (v.item() if isinstance(v, np.generic) else v) for k, v in NUMPY_PARAMS.items()}
    plain["min_bin_size"], plain["min_gain"] = 0.05, 1e-7  # what a float32 means, as written
    plain["user_splits"] = {2: [0.5, 1.5]}
    plain["special_values"] = {"b": [3.0]}
    plain["monotonic_trend"] = {0: "ascending"}
    numpy_model = TreeDiscretizer(method="hist", **NUMPY_PARAMS).fit(X, y)
    plain_model = TreeDiscretizer(method="hist", **plain).fit(X, y)
    assert numpy_model.get_params()["max_bins"] is NUMPY_PARAMS["max_bins"]  # never rewritten
    expected = plain_model.transform(X)
    copies = [
        pickle.loads(pickle.dumps(numpy_model)),
        copy.deepcopy(numpy_model),
        TreeDiscretizer.from_json(numpy_model.to_json()),
    ]
    np.testing.assert_array_equal(numpy_model.transform(X), expected)
    for loaded in copies:
        assert loaded.get_params() == {**numpy_model.get_params(), **plain}
        np.testing.assert_array_equal(loaded.transform(X), expected)
    assert clone(numpy_model).get_params()["max_bins"] is NUMPY_PARAMS["max_bins"]


def test_grid_search_over_numpy_ranges_gives_a_model_that_reloads(tmp_path):
    X, y = _table()
    pipeline = make_pipeline(TreeDiscretizer(encode="woe"), LogisticRegression())
    grid = {"treediscretizer__max_bins": np.arange(3, 6)}
    search = GridSearchCV(pipeline, grid, cv=2).fit(X, y)
    joblib.dump(search.best_estimator_, tmp_path / "best.joblib")
    loaded = joblib.load(tmp_path / "best.joblib")
    assert type(loaded[0].max_bins) is int
    np.testing.assert_array_equal(loaded.predict_proba(X), search.predict_proba(X))


@pytest.mark.parametrize(
    ("params", "message"),
    [
        ({"max_bins": np.bool_(True)}, "max_bins must be None or an int"),
        ({"max_bins": True}, "max_bins must be None or an int"),
        ({"min_gain": np.bool_(False)}, "min_gain must be a finite float"),
        ({"max_bins": 2**31}, "max_bins must be at most 2147483647"),
        ({"max_depth": 10**30}, "max_depth must be at most 2147483647"),
        ({"max_hist_bins": 2**24 + 1}, "max_hist_bins must be at most 16777216"),
        ({"max_prebins": 2**40}, "max_prebins must be at most 2147483647"),
        ({"min_bin_size": 2**63}, r"min_bin_size must be at most 2\*\*62 rows"),
        ({"min_gain": 10**400}, "min_gain must be a finite float"),
        ({"n_jobs": 2**40}, "n_jobs must be None"),
        ({"user_splits": [1e39]}, "user_splits must be a list of numbers in the float32 range"),
        ({"special_values": [-3.5e38]}, "special_values: each special code must be a number in"),
    ],
)
def test_parameter_limits(params, message):
    X, y = _table(50)
    with pytest.raises(ValueError, match=message):
        TreeDiscretizer(**params).fit(X, y)


def test_huge_histogram_limit_costs_what_the_rows_cost():
    X, y = _table(500)
    exact = TreeDiscretizer().fit(X, y)
    # 2**24 prebins for 500 rows: the summary is sized by the rows, not by the limit.
    hist = TreeDiscretizer(method="hist", max_hist_bins=2**24).fit(X, y)
    for a, b in zip(exact.bin_edges_, hist.bin_edges_):
        np.testing.assert_array_equal(a, b)


def test_dense_onehot_refuses_outputs_beyond_its_cell_limit(monkeypatch):
    X, y = _table(100)
    binner = TreeDiscretizer(encode="onehot-dense").fit(X, y)
    monkeypatch.setattr("discretizers._encode.MAX_DENSE_CELLS", 100)
    with pytest.raises(
        ValueError, match="encode='onehot-dense' would make 100 x .* use encode='onehot'"
    ):
        binner.transform(X)
    assert binner.set_params(encode="onehot").transform(X).shape[0] == 100


def test_values_beyond_float32_are_clamped_into_the_end_bins():
    X, y = _table(400)
    huge = X.copy()
    huge.loc[:4, "a"] = [3.5e38, 1e300, -1e300, -3.5e38, 3.4e38]
    clamped = huge.copy()
    clamped.loc[:4, "a"] = [FLOAT32_MAX, FLOAT32_MAX, -FLOAT32_MAX, -FLOAT32_MAX, 3.4e38]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        binner = TreeDiscretizer().fit(huge, y)
        bins = binner.transform(huge)
    messages = [str(w.message) for w in caught if "beyond the float32 range" in str(w.message)]
    assert (
        messages
        == [
            (
                "column 'a': 4 finite values beyond the float32 range binned as "
                "+-3.4028235e+38 (the largest float32 of their sign)"
            )
        ]
        * 2
    ), messages
    reference = TreeDiscretizer().fit(clamped, y)
    np.testing.assert_array_equal(bins, reference.transform(clamped))
    assert bins[0, 0] == bins[1, 0] == len(binner.bin_edges_[0])  # the last value bin
    assert bins[2, 0] == bins[3, 0] == 0
    assert binner.bin_counts_[0][-1] == 0  # nothing went to the missing bin


def test_no_numpy_warning_leaks_from_fit_or_transform():
    X = pd.DataFrame({"x": [3.4028235e38, 3.40282356e38, -1e300, np.inf, np.nan, 1.0] * 20})
    y = np.tile([0, 1, 0, 1, 1, 0], 20)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        warnings.simplefilter("ignore", DiscretizerWarning)
        binner = TreeDiscretizer(min_bin_size=1).fit(X, y)
        binner.transform(X)
        TreeDiscretizer(min_bin_size=1, special_values=[1.0]).fit(X, y).transform(X)


def test_awkward_categories_round_trip_and_others_are_refused():
    values = [np.inf, -np.inf, -0.0, 1, "a", True, 2.5, np.int64(7), np.float32(0.25)] * 30
    X = pd.DataFrame({"c": pd.Series(values, dtype=object)})
    y = np.arange(len(values)) % 3 == 0
    binner = TreeDiscretizer(min_bin_size=1, max_bins=None, categorical_features=[0]).fit(X, y)
    categories = [c for group in binner.bin_categories_[0] for c in group]
    # 1 and True are one category, named by the first form seen; -0.0 keeps its sign.
    assert sorted(map(repr, categories)) == sorted(
        map(repr, [np.inf, -np.inf, -0.0, 1, "a", 2.5, 7, 0.25])
    )
    assert '{"float": "inf"}' in binner.to_json()
    expected = binner.transform(X)
    for loaded in (TreeDiscretizer.from_json(binner.to_json()), pickle.loads(pickle.dumps(binner))):
        assert loaded.bin_categories_ == binner.bin_categories_
        np.testing.assert_array_equal(loaded.transform(X), expected)
    unseen = pd.DataFrame({"c": pd.Series([True, 1.0, 0.0, "b"], dtype=object)})
    out = binner.transform(unseen)
    assert out[0, 0] == out[1, 0] == binner.transform(X.iloc[[3]])[0, 0]
    assert out[3, 0] == binner.n_bins_[0] - 1  # unseen: the missing bin

    dates = pd.DataFrame({"d": pd.Series(pd.to_datetime(["2020-01-01", "2021-01-01"] * 5))})
    with pytest.raises(ValueError, match="column 'd': category Timestamp.* is a Timestamp; categ"):
        TreeDiscretizer(categorical_features=["d"]).fit(dates, np.arange(10) % 2)


def test_column_keys_follow_python_indexing_and_may_not_repeat():
    X, y = _table()
    by_name = TreeDiscretizer(monotonic_trend={"a": "descending"}, max_bins=4).fit(X, y)
    by_index = TreeDiscretizer(monotonic_trend={-3: "descending"}, max_bins=4).fit(X, y)
    np.testing.assert_array_equal(by_name.transform(X), by_index.transform(X))
    for key in (-1, 2, "c"):
        assert by_name.binning_table(key).equals(by_name.binning_table("c"))
    with pytest.raises(ValueError, match="monotonic_trend: 'a' and -3 name the same column"):
        TreeDiscretizer(monotonic_trend={"a": "descending", -3: "ascending"}).fit(X, y)
    negative = TreeDiscretizer(categorical_features=[-2]).fit(X, y)
    assert negative.feature_kinds_ == ["numeric", "categorical", "numeric"]
    # Integer column names are not names to scikit-learn: an int key is a position.
    numbered = X.set_axis([-1, 5, 0], axis=1)
    fitted = TreeDiscretizer(categorical_features=[-1]).fit(numbered, y)
    assert fitted.feature_kinds_ == ["numeric", "numeric", "categorical"]


@pytest.mark.child_interpreter
@pytest.mark.skipif(sys.platform != "linux", reason="RLIMIT_AS and /proc")
def test_engine_allocation_failure_is_a_memory_error_naming_the_column():
    script = textwrap.dedent(
        """
        import resource, numpy as np
        from discretizers import TreeDiscretizer, _engine
        engine_fit = _engine.fit

        def fit_with_little_memory(*args, **kwargs):
            # Room for what is mapped already, not for the engine's working arrays.
            with open("/proc/self/statm") as f:
                size = int(f.read().split()[0]) * resource.getpagesize()
            resource.setrlimit(resource.RLIMIT_AS, (size + 2**20, resource.RLIM_INFINITY))
            return engine_fit(*args, **kwargs)

        _engine.fit = fit_with_little_memory
        rng = np.random.default_rng(0)
        X = rng.normal(size=(4_000_000, 1))
        try:
            TreeDiscretizer().fit(X, rng.integers(0, 2, len(X)))
        except MemoryError as error:
            print("MemoryError:", error)
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script], check=False, capture_output=True, text=True, timeout=300
    )
    assert result.stdout.startswith("MemoryError: column 0: not enough memory"), (
        result.stdout + result.stderr
    )

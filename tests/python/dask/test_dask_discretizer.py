"""discretizers.dask on a LocalCluster of two worker processes: the models of the in-memory
histogram fit, transform partition by partition, and the in-memory errors and warnings."""

import os
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest
from discretizers import DiscretizerWarning, TreeDiscretizer
from fitted_models import assert_same_model
from sklearn.base import clone

pytestmark = pytest.mark.child_interpreter  # the cluster's workers are processes
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
ddask = pytest.importorskip("discretizers.dask")

@pytest.fixture(scope="module")
def client():
    with (
        distributed.LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
        ) as cluster,
        distributed.Client(cluster) as client,
    ):
        yield client


def frame(n=4000, seed=1):
    rng = np.random.default_rng(seed)
    df = pd.DataFrame({
        "age": rng.integers(18, 90, n).astype(float),
        "score": np.where(rng.random(n) < 0.05, np.nan, np.round(rng.normal(size=n), 2)),
        "city": rng.choice(["rome", "oslo", "lima", "kyiv"], n).astype(object),
        "kind": pd.Categorical(rng.choice(["b", "a", "c"], n), categories=["c", "b", "a"]),
    })  # fmt: skip
    df["target"] = (df["score"].fillna(0) + (df["age"] > 50) + rng.normal(size=n)) > 0.8
    df["target"] = df["target"].astype(int)
    df["w"] = rng.integers(0, 3, n).astype(float)
    return df




@pytest.mark.parametrize("criterion", ["gini", "squared_error"])
def test_fit_equals_in_memory_hist_for_every_partitioning(client, criterion):
    df = frame()
    X = df.drop(columns=["target", "w"])
    expected = TreeDiscretizer(criterion=criterion, method="hist", max_bins=6)
    expected.fit(X, df["target"], sample_weight=df["w"])
    estimator = TreeDiscretizer(criterion=criterion, max_bins=6)
    for partitions in (1, 3, 8):
        fitted = ddask.fit(estimator, dd.from_pandas(df, npartitions=partitions), "target", "w")
        assert_same_model(fitted, expected)
        assert fitted.method == "hist" and estimator.method == "exact"
    # Categories Dask does not know up front keep the dtype's order the partitions carry.
    ddf = dd.from_pandas(df, npartitions=3)
    unknown = ddf.assign(kind=ddf["kind"].cat.as_unknown())
    assert_same_model(ddask.fit(estimator, unknown, "target", "w"), expected)


@pytest.mark.parametrize(
    "params",
    [
        {"max_bins": 5, "max_prebins": 12, "min_prebin_size": 0.03, "min_bin_n_event": 30,
         "max_pvalue": 0.2,
         "monotonic_trend": {"age": "ascending", "score": "auto", "city": "descending"}},
        # Special codes present and absent, a user's cut, the chain (whose codes travel).
        {"special_values": {"age": [18.0, [19.0, 20.0]], "score": [99.0],
                            "city": ["oslo", "paris"], "kind": ["c"]},
         "user_splits": {"score": [-0.25, 0.0]}, "max_bins": 6},
        {"categorical_method": "chain", "special_values": [0.0], "min_bin_size": 0.02},
        {"criterion": "squared_error", "special_values": {"age": [30.0], "kind": ["a"]},
         "user_splits": {"age": [40.0]}, "max_pvalue": 0.3},
    ],
)  # fmt: skip
def test_every_fit_option_on_merged_statistics_equals_the_in_memory_hist_fit(client, params):
    df = frame()
    X = df.drop(columns=["target", "w"])
    estimator = TreeDiscretizer(**params)
    expected = clone(estimator).set_params(method="hist").fit(X, df["target"], df["w"])
    fitted = ddask.fit(estimator, dd.from_pandas(df, npartitions=4), "target", "w")
    assert_same_model(fitted, expected)
    assert expected.bin_specials_ == fitted.bin_specials_


def test_a_lost_constraint_warns_as_in_memory(client):
    df = frame()
    with pytest.warns(DiscretizerWarning, match=r"column 'age': .* meets min_bin_n_event"):
        ddask.fit(TreeDiscretizer(min_bin_n_event=10**6), dd.from_pandas(df, 2), "target", "w")


def test_transform_keeps_every_row_once_in_its_partition(client):
    df = frame()
    X = df.drop(columns=["target", "w"])
    fitted = ddask.fit(TreeDiscretizer(), dd.from_pandas(df, npartitions=5), "target", "w")
    fitted = pickle.loads(pickle.dumps(fitted))  # an ordinary estimator, usable without Dask
    shuffled = X.sample(frac=1.0, random_state=2)
    ddf = dd.from_pandas(shuffled, npartitions=4, sort=False)
    out = ddask.transform(fitted, ddf)
    first = out.compute()
    second = out.compute()
    pd.testing.assert_frame_equal(first, second)
    assert first.index.equals(shuffled.index)
    np.testing.assert_array_equal(first.to_numpy(), fitted.transform(shuffled))
    lengths = ddf.map_partitions(len).compute().tolist()
    assert out.map_partitions(len).compute().tolist() == lengths

    array = dd.from_pandas(X[["age", "score"]], npartitions=3).to_dask_array(lengths=True)
    numeric = ddask.fit(TreeDiscretizer(), dd.from_pandas(df[["age", "score", "target"]], 3),
                        "target")  # fmt: skip
    blocks = ddask.transform(numeric, array).compute()
    np.testing.assert_array_equal(blocks, numeric.transform(X[["age", "score"]]))


def test_bad_input_fails_or_warns_as_in_memory(client):
    df = frame(600)
    ddf = dd.from_pandas(df, npartitions=3)
    with pytest.raises(ValueError, match="y: no column 'label' in X"):
        ddask.fit(TreeDiscretizer(), ddf, "label")
    with pytest.raises(ValueError, match="does not support criterion"):
        ddask.fit(TreeDiscretizer(criterion="absolute_error"), ddf, "target")
    with pytest.raises(ValueError, match="^split_digits: a fit from merged statistics has no rows"):
        ddask.fit(TreeDiscretizer(split_digits=3, monotonic_trend=None), ddf, "target")

    empty = df.assign(score=np.nan)
    with pytest.warns(DiscretizerWarning, match="column 'score': no finite value") as memory:
        TreeDiscretizer(method="hist").fit(empty.drop(columns=["target", "w"]), empty["target"])
    with pytest.warns(DiscretizerWarning, match="column 'score': no finite value") as spread:
        ddask.fit(TreeDiscretizer(), dd.from_pandas(empty, npartitions=3), "target", "w")
    assert [str(w.message) for w in spread] == [str(w.message) for w in memory]

    fitted = ddask.fit(TreeDiscretizer(), ddf, "target", "w")
    unseen = df.drop(columns=["target", "w"]).assign(city="paris")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        bins = ddask.transform(fitted, dd.from_pandas(unseen, npartitions=2)).compute()
    city = list(fitted.feature_names_in_).index("city")
    assert (bins.iloc[:, city] == fitted.n_bins_[city] - 1).all()
    np.testing.assert_array_equal(bins.to_numpy(), fitted.transform(unseen))


def test_values_beyond_float32_and_numpy_parameters_as_in_memory(client):
    df = frame(600)
    df.loc[::50, "score"] = 1e300
    df.loc[1::50, "score"] = -3.5e38
    estimator = TreeDiscretizer(
        max_bins=np.int64(4), min_bin_size=np.float32(0.05), monotonic_trend=None
    )
    features = df.drop(columns=["target", "w"])
    clamped = "column 'score': 24 finite values beyond the float32 range"
    with pytest.warns(DiscretizerWarning, match=clamped) as memory:
        in_memory = clone(estimator).set_params(method="hist").fit(features, df["target"], df["w"])
    with pytest.warns(DiscretizerWarning, match=clamped) as spread:
        fitted = ddask.fit(estimator, dd.from_pandas(df, npartitions=3), "target", "w")
    assert [str(w.message) for w in spread if "float32 range" in str(w.message)] == [
        str(w.message) for w in memory if "float32 range" in str(w.message)
    ]
    assert_same_model(fitted, in_memory)
    assert pickle.loads(pickle.dumps(fitted)).get_params()["max_bins"] == 4


def test_a_partitioning_always_gives_the_same_model(client):
    # Continuous values beyond the summary's exact range and fractional weights: sums round,
    # yet a fixed reduction order repeats every bit.
    rng = np.random.default_rng(5)
    n = 60_000
    df = pd.DataFrame({"x": rng.normal(size=n), "w": rng.random(n)})
    df["y"] = df["x"] * 2 + rng.normal(size=n)
    ddf = dd.from_pandas(df, npartitions=6)
    estimator = TreeDiscretizer(criterion="squared_error", max_hist_bins=16)
    first = ddask.fit(estimator, ddf[["x", "y"]], "y", sample_weight=ddf["w"])
    second = ddask.fit(estimator, ddf[["x", "y"]], "y", sample_weight=ddf["w"])
    assert list(first.feature_names_in_) == ["x"]
    assert first.to_json() == second.to_json()
    assert 2 <= len(first.bin_edges_[0]) <= 9


def _rows(df, start, stop, kill_marker=None, as_int=False):
    part = df.iloc[start:stop].copy()
    if as_int:
        part["age"] = part["age"].astype(np.int64)  # another dtype than the other partitions'
    if kill_marker is not None and not os.path.exists(kill_marker):
        open(kill_marker, "w").close()
        os._exit(1)  # the worker process dies in the middle of the fit
    return part


def test_killed_worker_and_odd_partitions_give_the_in_memory_model(client, tmp_path):
    import dask

    df = frame()
    df.loc[1500:1699, ["age", "score", "city", "kind"]] = [np.nan, np.nan, None, None]
    X = df.drop(columns=["target", "w"])
    estimator = TreeDiscretizer(max_bins=6)
    expected = clone(estimator).set_params(method="hist")
    expected.fit(X, df["target"], sample_weight=df["w"])
    marker = str(tmp_path / "killed")
    parts = [
        dask.delayed(_rows)(df, 0, 1500),
        dask.delayed(_rows)(df, 1500, 1500),  # empty
        dask.delayed(_rows)(df, 1500, 1700),  # all missing
        dask.delayed(_rows)(df, 1700, 4000, kill_marker=marker, as_int=True),
    ]
    fitted = ddask.fit(estimator, dd.from_delayed(parts, meta=df.iloc[:0]), "target", "w")
    assert os.path.exists(marker)
    assert_same_model(fitted, expected)

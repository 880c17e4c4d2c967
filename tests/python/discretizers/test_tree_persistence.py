"""Saved and copied estimators transform exactly as the original, in this process and in a
fresh one, and the files written by earlier releases keep loading."""

import copy
import io
import json
import pickle
import subprocess
import sys
from pathlib import Path

import joblib
import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from sklearn.base import clone

FIXTURES = Path(__file__).resolve().parent / "fixtures"
ENCODINGS = ["ordinal", "onehot-dense", "woe", "prediction"]


def round_trips(estimator):
    """Every way of saving or copying a fitted estimator."""
    buffer = io.BytesIO()
    joblib.dump(estimator, buffer)
    buffer.seek(0)
    yield "pickle", pickle.loads(pickle.dumps(estimator))
    yield "joblib", joblib.load(buffer)
    yield "deepcopy", copy.deepcopy(estimator)
    yield "json", TreeDiscretizer.from_json(estimator.to_json())
    yield (
        "json of json",
        TreeDiscretizer.from_json(TreeDiscretizer.from_json(estimator.to_json()).to_json()),
    )


@st.composite
def fitted(draw):
    n = draw(st.integers(4, 80))
    seed = draw(st.integers(0, 2**32 - 1))
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n, 2)) * draw(st.sampled_from([1e-3, 1.0, 1e6]))
    X[rng.random((n, 2)) < 0.15] = np.nan
    X[:, 1] = np.round(X[:, 1], 1)
    labels = draw(st.sampled_from([[0, 1], ["no", "yes"], [-1.0, 2.0], [True, False]]))
    y = np.array(labels, dtype=object if isinstance(labels[0], str) else None)[
        rng.integers(0, 2, n)
    ]
    y[:2] = labels
    estimator = TreeDiscretizer(
        encode=draw(st.sampled_from(ENCODINGS)),
        min_bin_size=draw(st.sampled_from([1, 0.1])),
        max_bins=draw(st.sampled_from([None, 4])),
    )
    weights = rng.choice([0.5, 1.0, 2.0], n) if draw(st.booleans()) else None
    categories = draw(st.sampled_from([["a", "b", "c", None], [1, 2, 3, 5], [True, False]]))
    frame = pd.DataFrame(X, columns=["u", "v"])
    frame["w"] = pd.Series(categories, dtype=object)[rng.integers(0, len(categories), n)].to_numpy()
    return estimator.fit(frame, y, sample_weight=weights), frame


@pytest.mark.filterwarnings("ignore::discretizers.DiscretizerWarning")
@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(fitted())
def test_round_trips_transform_identically(case):
    estimator, frame = case
    expected = estimator.transform(frame)
    for how, copied in round_trips(estimator):
        got = copied.transform(frame)
        assert got.dtype == expected.dtype, how
        np.testing.assert_array_equal(got, expected, err_msg=how)
        assert copied.to_json() == estimator.to_json(), how


def test_clone_is_unfitted_with_the_same_params():
    estimator = TreeDiscretizer(max_bins=4, encode="woe").fit(
        np.arange(20.0)[:, None], np.arange(20) % 2
    )
    cloned = clone(estimator)
    assert cloned.get_params() == estimator.get_params() and not hasattr(cloned, "n_bins_")


def load_expected(version):
    expected = json.loads((FIXTURES / f"tree_discretizer_v{version}_expected.json").read_text())
    frame = pd.DataFrame(expected["rows"], columns=expected["columns"])
    return frame, np.array(expected["woe"]), np.array(expected["ordinal"])


@pytest.mark.parametrize("version", [1])
def test_files_of_earlier_releases_load_and_transform_the_same(version):
    frame, woe, ordinal = load_expected(version)
    from_json = TreeDiscretizer.from_json(
        (FIXTURES / f"tree_discretizer_v{version}.json").read_text()
    )
    from_pickle = pickle.loads((FIXTURES / f"tree_discretizer_v{version}.pkl").read_bytes())
    for estimator in (from_json, from_pickle):
        np.testing.assert_array_equal(estimator.transform(frame), woe)
        np.testing.assert_array_equal(
            estimator.set_params(encode="ordinal").transform(frame), ordinal
        )


@pytest.mark.child_interpreter
def test_pickle_loads_in_a_fresh_process(tmp_path):
    _, woe, _ = load_expected(1)
    script = (
        "import pickle, sys, numpy as np\n"
        "estimator = pickle.load(open(sys.argv[1], 'rb'))\n"
        "import pandas as pd, json\n"
        "expected = json.load(open(sys.argv[2]))\n"
        "frame = pd.DataFrame(expected['rows'], columns=expected['columns'])\n"
        "print(json.dumps(estimator.transform(frame).tolist()))\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script, str(FIXTURES / "tree_discretizer_v1.pkl"),
         str(FIXTURES / "tree_discretizer_v1_expected.json")],
        capture_output=True, text=True, check=True,
    )  # fmt: skip
    np.testing.assert_array_equal(np.array(json.loads(result.stdout)), woe)


def test_categories_of_other_types_are_refused_at_fit_but_old_pickles_load():
    days = pd.Series(pd.to_datetime(["2026-01-01", "2026-01-02"] * 10))
    frame = pd.DataFrame({"day": days, "x": np.arange(20.0)})
    binner = TreeDiscretizer(categorical_features=["day"], min_bin_size=1)
    with pytest.raises(ValueError, match="column 'day': category Timestamp.* is a Timestamp"):
        binner.fit(frame, np.arange(20) % 2)
    # Earlier versions fitted such categories and pickled them; those pickles still load.
    as_text = frame.assign(day=frame["day"].astype(str))
    state = binner.fit(as_text, np.arange(20) % 2).__getstate__()
    state["fitted"]["columns"][0]["groups"] = [
        [pd.Timestamp(c) for c in group] for group in state["fitted"]["columns"][0]["groups"]
    ]
    old = TreeDiscretizer.__new__(TreeDiscretizer)
    old.__setstate__(state)
    np.testing.assert_array_equal(old.transform(frame), binner.transform(as_text))
    with pytest.raises(
        ValueError, match=r"cannot write this TreeDiscretizer as JSON: fitted.columns\[0\].groups"
    ):
        old.to_json()

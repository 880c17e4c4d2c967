"""TreeDiscretizer as one step of scikit-learn pipelines, searches and worker processes."""

import json
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer
from sklearn.compose import ColumnTransformer
from sklearn.datasets import load_breast_cancer
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import OneHotEncoder


@pytest.fixture(scope="module")
def cancer():
    data = load_breast_cancer(as_frame=True)
    return data.data, data.target


@pytest.mark.child_interpreter  # n_jobs=2 starts worker processes
def test_pipeline_in_parallel_cross_validation_and_search(cancer):
    X, y = cancer
    pipeline = make_pipeline(TreeDiscretizer(encode="woe"), LogisticRegression(max_iter=1000))
    scores = cross_val_score(pipeline, X, y, cv=3, scoring="roc_auc", n_jobs=2)
    assert scores.min() > 0.95
    ordinal = make_pipeline(
        TreeDiscretizer(), OneHotEncoder(handle_unknown="ignore"), LogisticRegression(max_iter=1000)
    )
    search = GridSearchCV(
        ordinal, {"treediscretizer__max_bins": [3, 6], "treediscretizer__criterion": ["gini", "entropy"]},
        cv=3, scoring="roc_auc", n_jobs=2,
    )  # fmt: skip
    search.fit(X, y)
    assert search.best_score_ > 0.95
    assert (
        search.best_estimator_[0].n_bins_.max()
        <= search.best_params_["treediscretizer__max_bins"] + 1
    )


def test_feature_names_flow_through_set_output(cancer):
    X, y = cancer
    step = TreeDiscretizer(encode="onehot-dense").set_output(transform="pandas")
    out = step.fit_transform(X, y)
    assert isinstance(out, pd.DataFrame) and out.columns[0] == "mean radius_bin0"
    assert out.shape[1] == step.n_bins_.sum()
    polars = TreeDiscretizer(encode="woe").set_output(transform="polars").fit_transform(X, y)
    assert polars.columns == list(X.columns)
    inner = ColumnTransformer(
        [("bins", TreeDiscretizer(encode="ordinal"), ["mean radius", "worst area"])]
    )
    assert inner.fit(X, y).get_feature_names_out().tolist() == [
        "bins__mean radius",
        "bins__worst area",
    ]


@pytest.mark.child_interpreter
def test_pickled_pipeline_scores_identically_in_a_fresh_process(cancer, tmp_path):
    X, y = cancer
    pipeline = make_pipeline(TreeDiscretizer(encode="woe"), LogisticRegression(max_iter=1000)).fit(
        X, y
    )
    path = tmp_path / "pipeline.pkl"
    path.write_bytes(pickle.dumps(pipeline))
    script = (
        "import json, pickle, sys\n"
        "from sklearn.datasets import load_breast_cancer\n"
        "X = load_breast_cancer(as_frame=True).data\n"
        "pipeline = pickle.loads(open(sys.argv[1], 'rb').read())\n"
        "print(json.dumps(pipeline.predict_proba(X)[:, 1].tolist()))\n"
    )
    result = subprocess.run(
        [sys.executable, "-c", script, str(path)], capture_output=True, text=True, check=True
    )
    np.testing.assert_array_equal(json.loads(result.stdout), pipeline.predict_proba(X)[:, 1])

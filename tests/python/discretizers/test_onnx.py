"""discretizers.onnx: onnxruntime runs the graphs on the probes of the SQL tests and gives
transform's output: bins and per-bin values exactly, a pipeline's probabilities to the
rounding of its matrix product."""

import os

import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import make_pipeline
from test_sql import encodings, random_model, transform_frame

if os.environ.get("DISCRETIZERS_SANITIZED"):
    # Not even imported: onnxruntime is not built for the sanitizer runtimes.
    pytest.skip("onnxruntime does not run under make sanitize", allow_module_level=True)
pytestmark = pytest.mark.filterwarnings("ignore::discretizers.DiscretizerWarning")
ort = pytest.importorskip("onnxruntime")
to_onnx = pytest.importorskip("discretizers.onnx").to_onnx


def feeds(estimator, frame: pd.DataFrame) -> dict:
    """One (N, 1) input per column; a string input cannot hold None, so it is sent as ""
    (an unseen category: the same missing bin)."""
    out = {}
    for name, record in zip(frame.columns, estimator._column_models):
        column = frame[name]
        if record["kind"] == "numeric":
            values = np.array([np.nan if v is None else v for v in column], dtype=np.float64)
        else:
            values = np.array(["" if v is None else v for v in column], dtype=object)
        out[name] = values.reshape(-1, 1)
    return out


def run(model, inputs: dict) -> list:
    session = ort.InferenceSession(model.SerializeToString(), providers=["CPUExecutionProvider"])
    return session.run(None, inputs)


def test_graph_equals_transform_on_random_models():
    for seed in range(12):
        estimator, frame, kind = random_model(seed)
        data = transform_frame(frame)
        for encoding in encodings(kind):
            estimator.set_params(encode=encoding)
            expected = estimator.transform(data)
            (got,) = run(to_onnx(estimator), feeds(estimator, frame))
            context = f"seed {seed}, {kind}, encode={encoding}"
            assert got.shape == expected.shape, context
            if expected.dtype.kind in "OUS":
                assert (got.astype(object) == expected).all(), context
            else:
                assert got.dtype == expected.dtype, context
                np.testing.assert_array_equal(got, expected, err_msg=context)


def test_pipeline_of_woe_and_logistic_regression():
    for seed in (0, 1):  # a binary target, then three classes
        estimator, frame, _ = random_model(seed)
        rng = np.random.default_rng(seed)
        X = transform_frame(frame)
        labels = estimator.classes_[rng.integers(0, len(estimator.classes_), len(X))]
        pipeline = make_pipeline(estimator.set_params(encode="woe"), LogisticRegression())
        pipeline.steps[1][1].fit(estimator.transform(X), labels)
        label, probabilities = run(to_onnx(pipeline), feeds(estimator, frame))
        np.testing.assert_allclose(probabilities, pipeline.predict_proba(X), rtol=1e-12, atol=0)
        assert (label.astype(object) == pipeline.predict(X).astype(object)).all()


def test_refused_models():
    estimator, _, _ = random_model(0)
    with pytest.raises(ValueError, match="a TreeDiscretizer or a Pipeline"):
        to_onnx(make_pipeline(estimator, estimator))
    X = pd.DataFrame({"c": [1, 2, 1, 2] * 10})
    from discretizers import TreeDiscretizer

    numeric_categories = TreeDiscretizer(categorical_features=["c"]).fit(X, [0, 1] * 20)
    with pytest.raises(ValueError, match="column 'c' has categories that are not strings"):
        to_onnx(numeric_categories)

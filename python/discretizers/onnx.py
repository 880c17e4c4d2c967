"""Fitted TreeDiscretizers, alone or in front of a LogisticRegression, as ONNX graphs.

``to_onnx(model)`` builds the graph with the ``onnx`` package's own helpers from the column
records, the model every other reader uses. The graph takes one input per column, named by
the column: ``double`` of shape (N, 1) for a numeric column, ``string`` for a categorical
one. A numeric value is missing when it is NaN or +-inf; the others are clamped to the
float32 range and rounded to float32, then counted against the least float32 above each
cut, as the engine bins them, so the bins are exactly ``transform``'s. Per-bin values (WoE,
rates, predictions) are constants taken from ``transform``'s own encoding.

The converter library for scikit-learn pipelines does not import next to scikit-learn 1.10
(its newest release imports estimators that release removed), so nothing is registered
with it; this module converts the two shapes it supports itself.
"""

from __future__ import annotations

import numpy as np
from onnx import TensorProto, helper, numpy_helper
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import Pipeline
from sklearn.utils.validation import check_is_fitted

from ._sql import least_float32_above, output_columns
from ._tree_discretizer import TreeDiscretizer

__all__ = ["to_onnx"]

OPSET = 18
ML_OPSET = 2
FLOAT32_MAX = float(np.finfo(np.float32).max)
TENSOR_TYPES = {np.dtype(np.float64): TensorProto.DOUBLE, np.dtype(np.float32): TensorProto.FLOAT}


class _Graph:
    """Nodes and constants under unique names."""

    def __init__(self):
        self.nodes, self.initializers, self._count = [], [], 0

    def name(self, stem: str) -> str:
        self._count += 1
        return f"{stem}_{self._count}"

    def const(self, value, stem="c") -> str:
        name = self.name(stem)
        array = np.asarray(value)
        if array.dtype.kind in "OUS":
            tensor = helper.make_tensor(
                name, TensorProto.STRING, array.shape, [str(v).encode() for v in array.ravel()]
            )
        else:
            tensor = numpy_helper.from_array(array, name)
        self.initializers.append(tensor)
        return name

    def op(self, op_type: str, inputs: list[str], stem="t", domain="", **attributes) -> str:
        out = self.name(stem)
        self.nodes.append(
            helper.make_node(op_type, inputs, [out], domain=domain or None, **attributes)
        )
        return out


def _numeric_bins(g: _Graph, x: str, record: dict) -> str:
    missing = g.op("Or", [g.op("IsNaN", [x]), g.op("IsInf", [x])])
    clamped = g.op("Clip", [x, g.const(-FLOAT32_MAX), g.const(FLOAT32_MAX)])
    rounded = g.op("Cast", [clamped], to=TensorProto.FLOAT)
    cuts = record["cuts"]
    if len(cuts):
        thresholds = np.array([[least_float32_above(float(c)) for c in cuts]], dtype=np.float32)
        above = g.op("Cast", [g.op("GreaterOrEqual", [rounded, g.const(thresholds)])], to=7)
        bins = g.op("ReduceSum", [above, g.const(np.array([1]))], keepdims=1)
    else:
        bins = g.op("Cast", [g.op("Mul", [rounded, g.const(np.float32(0))])], to=7)
    for k, group in enumerate(record.get("specials", [])):
        codes = np.array([group], dtype=np.float32)
        matches = g.op("Cast", [g.op("Equal", [rounded, g.const(codes)])], to=7)
        hit = g.op("Greater", [g.op("ReduceSum", [matches, g.const(np.array([1]))], keepdims=1),
                               g.const(np.int64(0))])  # fmt: skip
        bins = g.op("Where", [hit, g.const(np.int64(len(cuts) + 1 + k)), bins])
    return g.op("Where", [missing, g.const(np.int64(len(record["count"]) - 1)), bins])


def _categorical_bins(g: _Graph, x: str, record: dict, label: str) -> str:
    categories = record["categories"]
    if not all(isinstance(c, str) for c in categories):
        raise ValueError(f"to_onnx: column {label} has categories that are not strings")
    bin_of = {}
    for b, group in enumerate([*record["groups"], *record.get("specials", [])]):
        for code in group:
            bin_of[categories[code]] = b  # a later group wins, as in the engine's lookup
    return g.op(
        "LabelEncoder", [x], domain="ai.onnx.ml",
        keys_strings=list(bin_of), values_int64s=list(bin_of.values()),
        default_int64=len(record["count"]) - 1,
    )  # fmt: skip


def _encoded(g: _Graph, estimator: TreeDiscretizer, bins: list[str]) -> tuple[str, int, int]:
    """The transform output (N, outputs), its element type and width."""
    encoding, dtype = estimator.encode, np.dtype(estimator.dtype)
    parts = []
    if encoding == "ordinal":
        parts = [g.op("Cast", [b], to=TENSOR_TYPES[dtype]) for b in bins]
        return g.op("Concat", parts, axis=1), TENSOR_TYPES[dtype], len(bins)
    if encoding in ("onehot", "onehot-dense"):
        for b, n in zip(bins, estimator.n_bins_):
            hot = g.op("Equal", [b, g.const(np.arange(int(n))[None, :])])
            parts.append(g.op("Cast", [hot], to=TENSOR_TYPES[dtype]))
        return g.op("Concat", parts, axis=1), TENSOR_TYPES[dtype], int(sum(estimator.n_bins_))
    outputs = output_columns(estimator)
    values = [np.asarray(v) for _, v in outputs]
    kind = TensorProto.STRING if values[0].dtype.kind in "OUS" else TENSOR_TYPES[dtype]
    for j, b in enumerate(bins):
        mine = [v for (i, _), v in zip(outputs, values) if i == j]
        table = np.stack(mine, axis=1)
        if kind != TensorProto.STRING:
            table = table.astype(dtype)
        flat = g.op("Squeeze", [b, g.const(np.array([1]))])
        parts.append(g.op("Gather", [g.const(table), flat], axis=0))
    return g.op("Concat", parts, axis=1), kind, len(outputs)


def _logistic(g: _Graph, model: LogisticRegression, features: str, kind: int) -> list:
    if kind == TensorProto.STRING:
        raise ValueError("to_onnx: a LogisticRegression needs numeric output from the binner")
    x = features if kind == TensorProto.DOUBLE else g.op("Cast", [features], to=TensorProto.DOUBLE)
    coef = np.asarray(model.coef_, dtype=np.float64).T
    scores = g.op("Add", [g.op("MatMul", [x, g.const(coef)]), g.const(model.intercept_)])
    if len(model.classes_) == 2:
        event = g.op("Sigmoid", [scores])
        probabilities = g.op(
            "Concat", [g.op("Sub", [g.const(np.float64(1)), event]), event], axis=1
        )
    else:
        probabilities = g.op("Softmax", [scores], axis=1)
    index = g.op("ArgMax", [probabilities], axis=1, keepdims=0)
    classes = np.asarray(model.classes_)
    label_type = TensorProto.STRING if classes.dtype.kind in "OUS" else TensorProto.INT64
    if label_type == TensorProto.INT64:
        classes = classes.astype(np.int64)
    label = g.op("Gather", [g.const(classes), index], axis=0)
    return [
        (label, label_type, [None]),
        (probabilities, TensorProto.DOUBLE, [None, len(classes)]),
    ]


def to_onnx(model, input_features=None):
    """An ONNX model of a fitted ``TreeDiscretizer`` (every encoding but sparse one-hot, which
    comes out dense) or of a ``Pipeline`` of one followed by a ``LogisticRegression``.

    Parameters
    ----------
    model : TreeDiscretizer or Pipeline
    input_features : list of str or None, default=None
        The graph's input names, one per column; None takes the fitted column names (or
        ``x0``, ``x1``, ...).

    Returns
    -------
    model : onnx.ModelProto
        Inputs: one per column, ``double`` (numeric) or ``string`` (categorical), shape
        (N, 1). Outputs: ``variable``, the transform output (N, outputs); for a pipeline
        ``label`` (N,) and ``probabilities`` (N, classes) in double.
    """
    steps = list(model.named_steps.values()) if isinstance(model, Pipeline) else [model]
    binner, rest = steps[0], steps[1:]
    if (
        not isinstance(binner, TreeDiscretizer)
        or len(rest) > 1
        or (rest and not isinstance(rest[0], LogisticRegression))
    ):
        raise ValueError(
            "to_onnx: model must be a TreeDiscretizer or a Pipeline of one and a "
            f"LogisticRegression; got {type(model).__name__}"
        )
    check_is_fitted(binner, "_column_models")
    binner.get_feature_names_out(input_features)  # checks input_features
    if input_features is not None:
        inputs = [str(n) for n in input_features]
    elif hasattr(binner, "feature_names_in_"):
        inputs = [str(n) for n in binner.feature_names_in_]
    else:
        inputs = [f"x{j}" for j in range(binner.n_features_in_)]
    g = _Graph()
    graph_inputs, bins = [], []
    labels = binner._labels()
    for name, record, label in zip(inputs, binner._column_models, labels):
        numeric = record["kind"] == "numeric"
        element = TensorProto.DOUBLE if numeric else TensorProto.STRING
        graph_inputs.append(helper.make_tensor_value_info(name, element, [None, 1]))
        bins.append(
            _numeric_bins(g, name, record) if numeric else _categorical_bins(g, name, record, label)
        )
    features, kind, width = _encoded(g, binner, bins)
    if rest:
        check_is_fitted(rest[0])
        outputs = _logistic(g, rest[0], features, kind)
    else:
        outputs = [(features, kind, [None, width])]
    final = ["variable"] if not rest else ["label", "probabilities"]
    graph_outputs = []
    for (tensor, element, shape), name in zip(outputs, final):
        g.nodes.append(helper.make_node("Identity", [tensor], [name]))
        graph_outputs.append(helper.make_tensor_value_info(name, element, shape))
    graph = helper.make_graph(g.nodes, "discretizers", graph_inputs, graph_outputs, g.initializers)
    opsets = [helper.make_opsetid("", OPSET), helper.make_opsetid("ai.onnx.ml", ML_OPSET)]
    onnx_model = helper.make_model(graph, opset_imports=opsets, producer_name="discretizers")
    onnx_model.ir_version = 8
    return onnx_model

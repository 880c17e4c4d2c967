"""Bins by hand: a fitted model with edited cuts or category groups, its statistics counted
again on data the user passes (or the same bins, counted again on new data)."""

from __future__ import annotations

import copy

import numpy as np
from sklearn.utils.validation import check_is_fitted

from . import _engine
from ._scorecard import Scorecard, bin_indices
from ._state import (
    coded_groups,
    column_record,
    fill_empty_predictions,
    fitted_state,
    group_categories,
)
from ._target import check_sample_weight, overall_classification, weighted_median
from ._tree_discretizer import TreeDiscretizer


def split_cut(value: float) -> float:
    """The cut that splits a numeric bin at ``value``, ``value`` included in the lower bin.

    Bin b holds the values x with ``cuts[b-1] < float32(x) <= cuts[b]``: the engine compares
    float32 roundings with float64 cuts. A value that float32 rounds up would land above a
    cut placed at the value itself, so the cut is the larger of the value and its float32
    rounding. Every x <= value then falls in the lower bin, and so does any x > value that
    rounds to the same float32 as ``value`` (the two cannot be told apart).

    Parameters
    ----------
    value : float

    Returns
    -------
    cut : float
    """
    value = float(value)
    if not np.isfinite(value):
        raise ValueError(f"value must be finite, got {value!r}")
    return max(value, float(np.float32(value)))


def _column_key(binner: TreeDiscretizer, column) -> int:
    return binner._column_index(column)


def _edited_records(binner: TreeDiscretizer, cuts: dict, groups: dict) -> list[dict]:
    records = [dict(r) for r in binner._column_models]
    labels = binner._labels()
    for column, given in (cuts or {}).items():
        j = _column_key(binner, column)
        if records[j]["kind"] != "numeric":
            raise ValueError(f"cuts: column {labels[j]} is categorical; give its groups instead")
        values = np.asarray(given, dtype=np.float64).ravel()
        if not np.all(np.isfinite(values)) or np.any(np.diff(values) <= 0):
            raise ValueError(
                f"cuts: the cuts of column {labels[j]} must be finite and strictly ascending"
            )
        records[j]["cuts"] = values
    for column, given in (groups or {}).items():
        j = _column_key(binner, column)
        if records[j]["kind"] != "categorical":
            raise ValueError(f"groups: column {labels[j]} is numeric; give its cuts instead")
        given = [list(group) for group in given]
        if not given:
            raise ValueError(f"groups: column {labels[j]} needs at least one group")
        # Special categories keep their own bins after the value bins; their codes follow.
        specials = group_categories(records[j], "specials")
        flat = [c for group in [*given, *specials] for c in group]
        if len(set(flat)) != len(flat):
            raise ValueError(
                f"groups: a category of column {labels[j]} appears twice (or is a special one)"
            )
        codes, categories = coded_groups([*given, *specials])
        records[j]["groups"], records[j]["categories"] = codes[: len(given)], categories
        if specials:
            records[j]["specials"] = codes[len(given) :]
    return records


def _statistics(binner, records, X, y, sample_weight):
    """The records with count, weight, stats and prediction counted on (X, y)."""
    probe = TreeDiscretizer.__new__(TreeDiscretizer)
    probe.__dict__.update(binner.__dict__)
    probe._column_models = records
    probe.n_bins_ = np.array([_n_bins(r) for r in records], dtype=np.int64)
    bins = bin_indices(probe, X)
    n = len(bins)
    # The overall prediction reads the weights as given, as the fit's does; the engine
    # counts the bins with them rounded to float32, as the trees weigh rows.
    weights = check_sample_weight(sample_weight, n)
    weights = np.ones(n) if weights is None else weights
    labels = np.asarray(y).ravel() if not hasattr(y, "to_numpy") else y.to_numpy().ravel()
    if len(labels) != n:
        raise ValueError(f"y has {len(labels)} entries but X has {n} rows")
    classes = getattr(binner, "classes_", None)
    if classes is not None:
        index = {c: k for k, c in enumerate(classes.tolist())}
        try:
            target = np.fromiter((index[v] for v in labels.tolist()), np.int64, n)
        except KeyError as error:
            raise ValueError(
                f"y holds {error.args[0]!r}, not one of the classes {classes.tolist()!r}"
            ) from None
        overall = overall_classification(np.bincount(target, weights, minlength=len(classes)))
    else:
        target = labels.astype(np.float64).astype(np.float32).astype(np.float64)
        if not np.all(np.isfinite(target)):
            raise ValueError("y must be finite")
        if binner.criterion == "squared_error":
            overall = float(np.average(target, weights=weights))
        else:
            overall = weighted_median(target, weights)
    request = _engine.FitRequest(binner.criterion, n_classes=0 if classes is None else len(classes))
    # The engine counts each bin's rows as a fit counts a bin: the same sums, float32
    # weights, and the prediction a leaf of those rows gets.
    tables = _engine.bin_tables(
        bins.astype(np.int64, copy=False), target, request,
        [_n_bins(r) for r in records], sample_weight=weights,
    )  # fmt: skip
    dtype = np.int64 if classes is not None else np.float64
    out = [
        fill_empty_predictions(
            column_record({**record, **table}, record.get("categories"), dtype), overall
        )
        for record, table in zip(records, tables)
    ]
    return out, classes, overall


def _n_bins(record: dict) -> int:
    values = len(record["cuts"]) + 1 if record["kind"] == "numeric" else len(record["groups"])
    return values + len(record.get("specials", [])) + 1


def rebin(model, X, y, sample_weight=None, *, cuts=None, groups=None):
    """A copy of a fitted model with bins edited by hand, every bin's statistics counted
    on ``X``, ``y``; without edits, the same bins counted on new data (per period, say).

    Merge adjacent numeric bins by leaving out the cut between them; split a bin by adding
    a cut (``split_cut`` gives the cut that keeps a value in the lower bin); move
    categories by giving a column's groups anew. Special bins and the missing bin stay.
    The result is an ordinary fitted model (it saves, loads and transforms as any other),
    with the parameters of ``model``: a new ``fit`` would bin afresh.

    Parameters
    ----------
    model : TreeDiscretizer or Scorecard
        Fitted. For a scorecard, its binner is edited and its classifier fitted again on
        the new WoE of ``X``.
    X : array-like, pandas or polars DataFrame
        Rows to count, with the columns of ``fit``.
    y : array-like of shape (n_samples,)
        Their targets (labels among ``classes_`` for a classifier).
    sample_weight : array-like of shape (n_samples,), default=None
    cuts : dict or None, default=None
        Column (name or index) -> the new ascending cuts of a numeric column. Bin b holds
        the values x with ``cuts[b-1] < float32(x) <= cuts[b]``.
    groups : dict or None, default=None
        Column -> the categories of each value bin of a categorical column, in bin order,
        the last one taking the place of the leftover bin. A category in no group goes to
        the missing bin, as an unseen one does.

    Returns
    -------
    model : TreeDiscretizer or Scorecard
        A new fitted model; ``model`` is left as it was.
    """
    if isinstance(model, Scorecard):
        check_is_fitted(model, "points_")
        binner = rebin(model.binner_, X, y, sample_weight, cuts=cuts, groups=groups)
        edited = copy.deepcopy(model)
        edited._forget_fit()
        edited._fit_on_binner(binner, X, y, sample_weight)
        return edited
    if not isinstance(model, TreeDiscretizer):
        raise TypeError(
            f"model must be a TreeDiscretizer or a Scorecard, got {type(model).__name__}"
        )
    check_is_fitted(model, "_column_models")
    records, classes, overall = _statistics(
        model, _edited_records(model, cuts, groups), X, y, sample_weight
    )
    pos_index = None
    if hasattr(model, "pos_label_"):
        pos_index = int(np.flatnonzero(model.classes_ == model.pos_label_)[0])
    edited = copy.deepcopy(model)
    edited.__dict__.update(fitted_state(records, classes, pos_index, overall))
    return edited

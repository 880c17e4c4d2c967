"""Encodings of a matrix of bin indices, and the output feature names that go with them."""

from __future__ import annotations

import numpy as np
import scipy.sparse as sp

from ._limits import MAX_DENSE_CELLS


def bin_index_dtype(n_bins: np.ndarray) -> type:
    """The narrowest unsigned type the engine may write every bin index into."""
    largest = int(n_bins.max()) - 1
    for dtype in (np.uint8, np.uint16, np.uint32):
        if largest <= np.iinfo(dtype).max:
            return dtype
    return np.uint64


def lookup(bins: np.ndarray, per_bin: list[np.ndarray], dtype) -> np.ndarray:
    """Each cell's bin replaced by its column's per-bin value, in one gather."""
    offsets = np.cumsum([0, *(len(values) for values in per_bin[:-1])])
    flat = np.concatenate(per_bin).astype(dtype, copy=False)
    return flat[bins.astype(np.intp, copy=False) + offsets]


def onehot(bins: np.ndarray, n_bins: np.ndarray, dtype, sparse: bool):
    """One indicator column per bin of every input column, the missing bin included."""
    n_rows, n_columns = bins.shape
    offsets = np.cumsum([0, *n_bins[:-1]])
    indices = (bins.astype(np.int64, copy=False) + offsets).ravel()
    width = int(n_bins.sum())
    if sparse:
        indptr = np.arange(0, n_rows * n_columns + 1, n_columns, dtype=np.int64)
        data = np.ones(n_rows * n_columns, dtype=dtype)
        return sp.csr_matrix((data, indices, indptr), shape=(n_rows, width))
    if n_rows * width > MAX_DENSE_CELLS:
        raise ValueError(
            f"encode='onehot-dense' would make {n_rows} x {width} = {n_rows * width} cells, above "
            f"the {MAX_DENSE_CELLS} allowed; use encode='onehot' (sparse)"
        )
    dense = np.zeros((n_rows, width), dtype=dtype)
    dense[np.repeat(np.arange(n_rows), n_columns), indices] = 1
    return dense


def lookup_rows(bins: np.ndarray, per_bin: list[np.ndarray], dtype) -> np.ndarray:
    """Each cell's bin replaced by its column's row of per-bin values (bins x k): k output
    columns per input column, side by side."""
    n_rows, n_columns = bins.shape
    width = per_bin[0].shape[1]
    out = np.empty((n_rows, n_columns * width), dtype=dtype)
    for j, values in enumerate(per_bin):
        out[:, j * width : (j + 1) * width] = values[bins[:, j].astype(np.intp, copy=False)]
    return out


def bin_rates(estimator) -> list[np.ndarray]:
    """What each bin's rows average to: the event rate (binary target), the share of each
    class (bins x classes), or the mean target; a bin without training weight takes the
    whole table's."""
    weights = estimator.bin_weights_
    if hasattr(estimator, "classes_"):
        sums = estimator.bin_class_weights_
        if hasattr(estimator, "pos_label_"):
            event = int(np.flatnonzero(estimator.classes_ == estimator.pos_label_)[0])
            sums = [s[:, event] for s in sums]
    else:
        sums = [s[:, 0] for s in estimator.bin_target_sums_]
    overall = sums[0].sum(axis=0) / weights[0].sum()
    rates = []
    for s, w in zip(sums, weights):
        w = w if s.ndim == 1 else w[:, None]
        with np.errstate(all="ignore"):
            rates.append(np.where(w > 0, s / np.where(w > 0, w, 1.0), overall))
    return rates


def encode(estimator, bins: np.ndarray):
    """The transform output of `estimator` for a matrix of bin indices."""
    encoding, dtype = estimator.encode, estimator.dtype
    if encoding == "ordinal":
        return bins.astype(dtype)
    if encoding in ("onehot", "onehot-dense"):
        return onehot(bins, estimator.n_bins_, dtype, sparse=encoding == "onehot")
    if encoding in ("woe", "rate"):
        values = estimator.bin_woe_ if encoding == "woe" else bin_rates(estimator)
        if values[0].ndim == 2:
            return lookup_rows(bins, values, dtype)
        return lookup(bins, values, dtype)
    predictions = estimator.bin_predictions_
    if predictions[0].dtype.kind in "iufb":
        return lookup(bins, predictions, dtype)
    return lookup(bins, predictions, predictions[0].dtype)


def feature_names_out(estimator, input_names: np.ndarray) -> np.ndarray:
    """The output column names for `estimator`'s encoding: one per input column, one per
    bin (one-hot), or one per class (WoE and rates of a target of more than two classes,
    named "<column>_<class>")."""
    encoding = estimator.encode
    if encoding in ("onehot", "onehot-dense"):
        names = []
        for name, count in zip(input_names, estimator.n_bins_):
            names += [f"{name}_bin{b}" for b in range(count - 1)] + [f"{name}_missing"]
        return np.asarray(names, dtype=object)
    classes = getattr(estimator, "classes_", None)
    if encoding in ("woe", "rate") and classes is not None and len(classes) > 2:
        return np.asarray([f"{name}_{c}" for name in input_names for c in classes], dtype=object)
    return np.asarray(input_names, dtype=object)

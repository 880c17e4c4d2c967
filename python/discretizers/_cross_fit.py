"""Out-of-fold encodings for fit_transform: the output of each training row comes from a
model fitted without that row's fold, so a rate or WoE learnt from a row's own target does
not leak into the features a model is trained on (as scikit-learn's TargetEncoder does)."""

from __future__ import annotations

import numpy as np
from sklearn.base import clone
from sklearn.model_selection import KFold, StratifiedKFold
from sklearn.utils import _safe_indexing

# The encodings computed from the training target; the others read the bins alone.
TARGET_ENCODINGS = ("woe", "rate", "prediction")
# A fixed seed, so that fit_transform gives the same output on the same data.
SEED = 0


def cross_fitted(estimator, X, y, sample_weight, classification: bool) -> np.ndarray:
    """`estimator.encode` of every row of X by the model fitted on the other folds."""
    n_rows = len(y)
    folds = (StratifiedKFold if classification else KFold)(
        estimator.cv, shuffle=True, random_state=SEED
    )
    labels = np.asarray(y) if classification else np.zeros(n_rows)
    out = None
    for train, test in folds.split(np.zeros((n_rows, 1)), labels):
        part = clone(estimator).set_params(cv=None).set_output(transform="default")
        weights = None if sample_weight is None else np.asarray(sample_weight)[train]
        part.fit(_safe_indexing(X, train), _safe_indexing(y, train), sample_weight=weights)
        encoded = part.transform(_safe_indexing(X, test))
        if out is None:
            out = np.empty((n_rows, encoded.shape[1]), dtype=encoded.dtype)
        out[test] = encoded
    return out

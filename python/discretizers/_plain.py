"""Parameter values as the plain Python values they stand for.

scikit-learn's searches hand estimators NumPy scalars (``np.arange(3, 6)`` gives
``np.int64``); the estimator keeps what it was given, but every fit and every saved
document read the plain value made here, so a model fitted with ``np.int64(4)`` and one
fitted with ``4`` are the same model and both save.
"""

from __future__ import annotations

import math
from types import SimpleNamespace

import numpy as np


def plain(value):
    """NumPy scalars and arrays, and tuples, as Python scalars and lists; dict keys and
    values too. A NumPy float is read as the shortest decimal of its own precision, so
    ``np.float32(0.05)`` means 0.05, as its user wrote it."""
    if isinstance(value, np.bool_):
        return bool(value)
    if isinstance(value, np.integer):
        return int(value)
    if isinstance(value, np.floating):
        widened = float(value)
        return float(str(value)) if math.isfinite(widened) else widened
    if isinstance(value, np.str_):
        return str(value)
    if isinstance(value, np.ndarray):
        return [plain(v) for v in value]
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dict):
        return {plain(k): plain(v) for k, v in value.items()}
    return value


def plain_params(estimator) -> SimpleNamespace:
    """The estimator's parameters as plain values: what ``fit`` reads and documents keep."""
    return SimpleNamespace(**{k: plain(v) for k, v in estimator.get_params(deep=False).items()})

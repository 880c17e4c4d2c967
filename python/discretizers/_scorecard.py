"""Scorecard: a binner's WoE and a linear classifier's coefficients as points per bin."""

from __future__ import annotations

import itertools
import json
import math
import numbers
import warnings

import numpy as np
import pandas as pd
from sklearn.base import BaseEstimator, ClassifierMixin, clone
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import Pipeline
from sklearn.utils.multiclass import type_of_target
from sklearn.utils.validation import check_is_fitted, column_or_1d, validate_data

from . import _schema
from ._binning_table import bin_labels, binning_table
from ._columns import Table
from ._encode import lookup
from ._plain import plain
from ._prepare import DiscretizerWarning
from ._tree_discretizer import TreeDiscretizer

FORMAT = "discretizers.Scorecard"
VERSION = 1
SCALINGS = ("pdo_odds", "min_max")
DIRECTIONS = ("lower_risk", "higher_risk")
N_SCORE_BANDS = 10
# Rows per block of points and reason codes: bounds their temporary memory for any n.
BLOCK_ROWS = 1 << 16
SCALAR_PARAMS = (
    "scaling", "base_points", "base_odds", "pdo", "min_points", "max_points", "rounding",
    "higher_score",
)  # fmt: skip


def bin_indices(binner: TreeDiscretizer, X) -> np.ndarray:
    """The bin of every cell of ``X`` under a fitted binner, whatever its own encoding."""
    return binner._bin_indices(X)


def row_sums(bins: np.ndarray, per_bin: list[np.ndarray]) -> np.ndarray:
    """Per row, the sum over columns (in column order) of each cell's per-bin value."""
    out = np.zeros(len(bins))
    for start in range(0, len(bins), BLOCK_ROWS):
        rows = slice(start, start + BLOCK_ROWS)
        for j, values in enumerate(per_bin):
            out[rows] += values[bins[rows, j]]
    return out


def selected_coefficients(estimator, n_features: int) -> tuple[np.ndarray, float]:
    """One coefficient per input column (0 for a column a selection step dropped) and the
    intercept of a fitted linear classifier, or of a Pipeline of selectors ending in one."""
    steps = list(estimator) if isinstance(estimator, Pipeline) else [estimator]
    kept = np.arange(n_features)
    for step in steps[:-1]:
        if step == "passthrough" or step is None:
            continue
        if not hasattr(step, "get_support"):
            raise ValueError(
                f"estimator: the Pipeline step {type(step).__name__} is not a selector (no "
                "get_support); only selection steps may come before the linear classifier"
            )
        kept = kept[step.get_support()]
    final = steps[-1]
    if not (hasattr(final, "coef_") and hasattr(final, "intercept_")):
        raise ValueError(
            f"estimator: {type(final).__name__} has no coef_ and intercept_; the scorecard needs "
            "a linear classifier"
        )
    coef = np.asarray(final.coef_, dtype=np.float64)
    intercept = np.ravel(np.asarray(final.intercept_, dtype=np.float64))
    if coef.ndim == 2 and coef.shape[0] != 1 or coef.size != len(kept) or intercept.size != 1:
        raise ValueError(
            f"estimator: coef_ of shape {coef.shape} does not hold one coefficient per selected "
            f"column ({len(kept)})"
        )
    full = np.zeros(n_features)
    full[kept] = coef.ravel()
    if not (np.all(np.isfinite(full)) and math.isfinite(intercept[0])):
        raise ValueError("estimator: the fitted coefficients are not finite")
    return full, float(intercept[0])


def scaled_points(
    woe: list[np.ndarray], coefficients: np.ndarray, intercept: float, params: dict
) -> list[np.ndarray]:
    """The points of every bin of every column (see the Scorecard's Notes)."""
    sign = -1.0 if params["higher_score"] == "lower_risk" else 1.0
    terms = [sign * c * w for c, w in zip(coefficients, woe)]
    active = np.flatnonzero(coefficients != 0)
    sharing = active if len(active) else np.arange(len(woe))
    share = np.zeros(len(woe))
    if params["scaling"] == "pdo_odds":
        factor = params["pdo"] / math.log(2.0)
        offset = params["base_points"] - factor * math.log(params["base_odds"])
        share[sharing] = (offset + factor * sign * intercept) / len(sharing)
        points = [factor * t + s for t, s in zip(terms, share)]
    else:
        low = np.array([t.min() for t in terms])
        span = sum(t.max() for t in terms) - low.sum()
        factor = (params["max_points"] - params["min_points"]) / span if span > 0 else 0.0
        share[sharing] = params["min_points"] / len(sharing)
        points = [factor * (t - lo) + s for t, lo, s in zip(terms, low, share)]
    if params["rounding"]:
        points = [np.floor(p + 0.5) for p in points]
    return points


class Scorecard(ClassifierMixin, BaseEstimator):
    """A scorecard for a binary target: bins and their WoE, a linear classifier on the WoE,
    and the classifier's log-odds scaled into points per bin.

    Parameters
    ----------
    binner : TreeDiscretizer or None, default=None
        How the columns are binned; it must have ``encode="woe"`` and a classification
        criterion. None means ``TreeDiscretizer(encode="woe")``. It is cloned in ``fit``;
        with ``cv`` set, the classifier learns from out-of-fold WoE.
    estimator : classifier or None, default=None
        A linear classifier with ``coef_`` and ``intercept_`` (its decision function is read
        as the log-odds of the event), or a Pipeline of selection steps (with
        ``get_support``) ending in one; a column a selection step drops has coefficient 0.
        None means ``LogisticRegression()``. It is cloned in ``fit`` and learns 1 for the
        binner's ``pos_label_`` and 0 for the other class.
    scaling : {"pdo_odds", "min_max"}, default="pdo_odds"
        "pdo_odds": ``base_points`` at odds ``base_odds`` : 1 in favour of what a high score
        means, and ``pdo`` more points double those odds. "min_max": the lowest possible
        score is ``min_points`` and the highest ``max_points``.
    base_points : float, default=600.0
    base_odds : float > 0, default=50.0
    pdo : float > 0, default=20.0
    min_points : float, default=300.0
    max_points : float > min_points, default=850.0
    rounding : bool, default=False
        Whole points per bin: each bin's points rounded to the nearest integer, halves up.
        Rounding never reverses two bins of one column (it is monotone), though it may tie
        them; a row's total moves by at most half a point per column with a coefficient.
    higher_score : {"lower_risk", "higher_risk"}, default="lower_risk"
        What a higher score means: fewer events (the usual credit score) or more.

    Attributes
    ----------
    binner_ : TreeDiscretizer
        The fitted binner.
    estimator_ : estimator
        The fitted classifier (absent from a scorecard read from JSON, which keeps only its
        coefficients).
    classes_ : ndarray
        The two classes; ``pos_label_`` is the event.
    pos_label_ : label
    coefficients_ : ndarray of shape (n_features_in_,)
        The classifier's coefficient of each column's WoE, 0 for a dropped column. WoE
        rises with the event rate, so a coefficient is expected to be positive.
    intercept_ : float
    points_ : list of ndarray
        Per column, the points of each bin in the binner's bin order (value bins, special
        bins, the missing bin last): a row's score is the sum over columns of its bins'
        points.
    score_band_edges_ : ndarray
        Upper edges of the score bands of the training rows (their deciles, repeated edges
        dropped); a score equal to an edge falls in the band the edge closes.
    score_band_counts_ : ndarray of int
        Training rows per band, one more band than edges.
    n_features_in_ : int
    feature_names_in_ : ndarray of str

    Notes
    -----
    Let ``eta = intercept_ + sum_j coefficients_[j] * woe_j`` be the log-odds of the event,
    and ``t = -eta`` (``higher_score="lower_risk"``) or ``t = eta``. With "pdo_odds",
    ``factor = pdo / ln 2``, ``offset = base_points - factor * ln(base_odds)`` and the score
    is ``offset + factor * t``; bin b of column j gets ``factor * s * c_j * woe_jb`` (s the
    sign of t) plus an equal share of ``offset + factor * s * intercept_`` per column with
    a nonzero coefficient (per column when none has one). With "min_max", each column's
    term ``s * c_j * woe_jb`` is shifted to start at 0 over its bins, all terms are scaled
    by ``(max_points - min_points) / (sum of the columns' term ranges)`` and
    ``min_points`` is shared as above; with no spread at all every score is
    ``min_points``. Without rounding a score is therefore an affine function of ``eta``:
    scores order rows as their predicted risk does.
    """

    def __init__(
        self,
        binner=None,
        estimator=None,
        *,
        scaling="pdo_odds",
        base_points=600.0,
        base_odds=50.0,
        pdo=20.0,
        min_points=300.0,
        max_points=850.0,
        rounding=False,
        higher_score="lower_risk",
    ):
        self.binner = binner
        self.estimator = estimator
        self.scaling = scaling
        self.base_points = base_points
        self.base_odds = base_odds
        self.pdo = pdo
        self.min_points = min_points
        self.max_points = max_points
        self.rounding = rounding
        self.higher_score = higher_score

    # ------------------------------------------------------------------ fitting

    def fit(self, X, y, sample_weight=None):
        """Bins ``X``, fits the classifier on the WoE and scales its log-odds into points.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
        y : array-like of shape (n_samples,)
            A binary target.
        sample_weight : array-like of shape (n_samples,), default=None

        Returns
        -------
        self : Scorecard
        """
        params = self._checked_params()
        binner = self._checked_binner()
        if getattr(y, "ndim", 1) == 2 and y.shape[1] == 1:
            y = column_or_1d(y, warn=True)
        kind = type_of_target(y, input_name="y", raise_unknown=True)
        if kind != "binary":
            raise ValueError(
                f"Only binary classification is supported. The type of the target is {kind} (y)."
            )
        self._forget_fit()
        binner = clone(binner)
        woe = binner.fit_transform(X, y, sample_weight=sample_weight)
        if len(binner.classes_) != 2:
            raise ValueError(
                f"Only binary classification is supported. y has {len(binner.classes_)} class"
            )
        return self._fit_on_binner(binner, X, y, sample_weight, woe, params)

    def _fit_on_binner(self, binner, X, y, sample_weight, woe=None, params=None):
        """Fits the classifier on the WoE of a fitted binner and scales the points."""
        params = self._checked_params() if params is None else params
        woe = binner.transform(X) if woe is None else woe
        event = np.asarray(y).ravel() == binner.pos_label_
        estimator = clone(self.estimator) if self.estimator is not None else LogisticRegression()
        fit_params = {}
        if sample_weight is not None:
            key = "sample_weight"
            if isinstance(estimator, Pipeline):
                key = f"{estimator.steps[-1][0]}__sample_weight"
            fit_params[key] = sample_weight
        estimator.fit(woe, event.astype(np.int64), **fit_params)
        coefficients, intercept = selected_coefficients(estimator, binner.n_features_in_)
        self.estimator_ = estimator
        self._set_fitted(binner, coefficients, intercept, params)
        wrong = [label for label, c in zip(binner._labels(), coefficients) if c < 0]
        if wrong:
            warnings.warn(
                f"negative coefficient on the WoE of column(s) {', '.join(wrong)}: their points "
                "run against their event rate; kept as fitted, not flipped",
                DiscretizerWarning,
                stacklevel=3,
            )
        scores = row_sums(bin_indices(binner, X), self.points_)
        self.score_band_edges_ = band_edges(scores)
        self.score_band_counts_ = np.bincount(
            band_of(scores, self.score_band_edges_), minlength=len(self.score_band_edges_) + 1
        )
        return self

    def _set_fitted(self, binner, coefficients, intercept, params) -> None:
        self.binner_ = binner
        self.classes_ = binner.classes_
        self.pos_label_ = binner.pos_label_
        self.coefficients_ = coefficients
        self.intercept_ = intercept
        self.n_features_in_ = binner.n_features_in_
        if hasattr(binner, "feature_names_in_"):
            self.feature_names_in_ = binner.feature_names_in_
        self.points_ = scaled_points(binner.bin_woe_, coefficients, intercept, params)
        # The event log-odds each bin adds; rows add them up as they add up points.
        self._log_odds = [c * w for c, w in zip(coefficients, binner.bin_woe_)]

    def _checked_params(self) -> dict:
        params = {name: plain(getattr(self, name)) for name in SCALAR_PARAMS}
        if params["scaling"] not in SCALINGS:
            raise ValueError(f"scaling must be one of {SCALINGS}, got {params['scaling']!r}")
        if params["higher_score"] not in DIRECTIONS:
            raise ValueError(
                f"higher_score must be one of {DIRECTIONS}, got {params['higher_score']!r}"
            )
        for name in ("base_points", "base_odds", "pdo", "min_points", "max_points"):
            value = params[name]
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise ValueError(f"{name} must be a finite number, got {value!r}")  # noqa: TRY004
            if not math.isfinite(value):
                raise ValueError(f"{name} must be a finite number, got {value!r}")
            params[name] = float(value)
        for name in ("base_odds", "pdo"):
            if not params[name] > 0:
                raise ValueError(f"{name} must be > 0, got {params[name]!r}")
        if not params["max_points"] > params["min_points"]:
            raise ValueError(
                f"max_points must be > min_points, got {params['max_points']!r} <= "
                f"{params['min_points']!r}"
            )
        if not isinstance(params["rounding"], bool):
            raise ValueError(  # noqa: TRY004
                f"rounding must be True or False, got {params['rounding']!r}"
            )
        return params

    def _checked_binner(self) -> TreeDiscretizer:
        binner = self.binner if self.binner is not None else TreeDiscretizer(encode="woe")
        if not isinstance(binner, TreeDiscretizer):
            raise ValueError(  # noqa: TRY004
                f"binner must be a TreeDiscretizer, got {type(binner).__name__}"
            )
        if binner.encode != "woe":
            raise ValueError(f"binner must have encode='woe', got encode={binner.encode!r}")
        if binner.criterion not in ("gini", "entropy", "log_loss"):
            raise ValueError(
                f"binner must have a classification criterion, got {binner.criterion!r}"
            )
        return binner

    def _forget_fit(self) -> None:
        for key in [k for k in self.__dict__ if k.endswith("_") and not k.startswith("__")]:
            del self.__dict__[key]
        self.__dict__.pop("_log_odds", None)

    # ------------------------------------------------------------------ scoring

    def _bins(self, X) -> np.ndarray:
        check_is_fitted(self, "points_")
        Table(X)  # refuses one-dimensional input before the column checks do
        validate_data(self, X=X, skip_check_array=True, reset=False)
        return bin_indices(self.binner_, X)

    def _event_log_odds(self, X) -> np.ndarray:
        bins = self._bins(X)
        return self.intercept_ + row_sums(bins, self._log_odds)

    def decision_function(self, X):
        """The log-odds of ``classes_[1]`` (scikit-learn's convention for two classes).

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)

        Returns
        -------
        scores : ndarray of shape (n_samples,)
        """
        eta = self._event_log_odds(X)
        return eta if self._event_index() == 1 else -eta

    def predict_proba(self, X):
        """Probabilities of ``classes_`` from the classifier's log-odds.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)

        Returns
        -------
        proba : ndarray of shape (n_samples, 2)
        """
        eta = self._event_log_odds(X)
        proba = np.empty((len(eta), 2))
        event = self._event_index()
        proba[:, event] = 1.0 / (1.0 + np.exp(-eta))
        proba[:, 1 - event] = 1.0 / (1.0 + np.exp(eta))
        return proba

    def predict(self, X):
        """The event class where its log-odds are positive, the other class elsewhere.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)

        Returns
        -------
        labels : ndarray of shape (n_samples,)
        """
        eta = self._event_log_odds(X)
        event = self._event_index()
        return self.classes_[np.where(eta > 0, event, 1 - event)]

    def points(self, X, per_column=False):
        """Each row's score: the sum of its bins' points.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
        per_column : bool, default=False
            Return each column's points instead of their sum.

        Returns
        -------
        points : ndarray of shape (n_samples,), or (n_samples, n_features) per column
        """
        bins = self._bins(X)
        if per_column:
            return lookup(bins, self.points_, np.float64)
        return row_sums(bins, self.points_)

    def to_sql(
        self, table=None, *, dialect="duckdb", input_features=None, per_column=False,
        reason_codes=0,
    ):  # fmt: skip
        """The score as SQL: the total points of each row exactly as ``points`` gives them
        (the per-bin points are written as double literals and summed in column order), NULL,
        NaN, +-inf, special and unseen values included. Needs sqlglot.

        Parameters
        ----------
        table : str, sequence of str or None, default=None
            None: ``{name: expression}``. A table name (or its catalog, schema and table
            parts): a whole ``SELECT`` over it.
        dialect : {"duckdb", "sqlite", "postgres", "spark", "bigquery", "snowflake"}, \
                default="duckdb"
        input_features : array-like of str or None, default=None
            The SQL column names, when not the names of ``fit``.
        per_column : bool, default=False
            Also each column's points, as ``<column>_points``.
        reason_codes : int >= 0, default=0
            Also the first this many reason codes as ``reason_1``.. (column names) and
            ``shortfall_1``.. (points), as ``reason_codes`` gives them (NULL where a row has
            fewer); needs ``table``, since they are computed over a subquery of shortfalls.

        Returns
        -------
        sql : dict of str to str, or str
        """
        check_is_fitted(self, "points_")
        if (
            isinstance(reason_codes, bool)
            or not isinstance(reason_codes, numbers.Integral)
            or (reason_codes < 0)
        ):
            raise ValueError(f"reason_codes must be an integer >= 0, got {reason_codes!r}")
        from ._sql import scorecard_sql  # sqlglot is an optional dependency

        return scorecard_sql(self, table, dialect, input_features, per_column, int(reason_codes))

    def reason_codes(self, X, k=3):
        """Per row, the ``k`` columns that cost it the most points (the point-shortfall
        method of adverse-action notices).

        A column's shortfall is the points of its best bin minus the points of the row's
        bin; the best bin is the highest-scoring bin among those that held training rows
        (missing and special bins included when they did). Columns with a positive
        shortfall are listed largest first, ties in column order; a row has fewer than
        ``k`` reasons when fewer columns cost it points, none when all are at their best.

        Parameters
        ----------
        X : array-like, pandas or polars DataFrame of shape (n_samples, n_features)
        k : int >= 1, default=3

        Returns
        -------
        reasons : pandas.DataFrame
            ``reason_1`` .. ``reason_k`` (categoricals of the column names, or of the
            indices as strings without names) and ``shortfall_1`` .. ``shortfall_k``
            (points), missing where there is no reason.
        """
        if isinstance(k, bool) or not isinstance(k, numbers.Integral) or k < 1:
            raise ValueError(f"k must be an integer >= 1, got {k!r}")
        bins = self._bins(X)
        k = min(int(k), self.n_features_in_)
        shortfalls = self.shortfalls_per_bin()
        n = len(bins)
        which = np.full((n, k), -1, dtype=np.int64)
        amount = np.zeros((n, k))
        for start in range(0, n, BLOCK_ROWS):
            rows = slice(start, start + BLOCK_ROWS)
            top, top_column = amount[rows], which[rows]
            # Columns come in order and enter the top k only when strictly larger, so equal
            # shortfalls stay in column order; nothing enters at 0 or below.
            for j, per_bin in enumerate(shortfalls):
                value = per_bin[bins[rows, j]]
                column = np.full(len(value), j, dtype=np.int64)
                for i in range(k):
                    larger = value > top[:, i]
                    top[:, i], value = (
                        np.where(larger, value, top[:, i]),
                        np.where(larger, top[:, i], value),
                    )
                    top_column[:, i], column = (
                        np.where(larger, column, top_column[:, i]),
                        np.where(larger, top_column[:, i], column),
                    )
        names = [str(name) for name in self._column_names()]
        frame = {}
        for i in range(k):
            frame[f"reason_{i + 1}"] = pd.Categorical.from_codes(which[:, i], categories=names)
        for i in range(k):
            frame[f"shortfall_{i + 1}"] = np.where(which[:, i] >= 0, amount[:, i], np.nan)
        return pd.DataFrame(frame)

    def shortfalls_per_bin(self) -> list[np.ndarray]:
        """Per column, each bin's points below the column's best bin (0 or less for the best
        bin; see ``reason_codes``)."""
        check_is_fitted(self, "points_")
        out = []
        for points, count in zip(self.points_, self.binner_.bin_counts_):
            best = points[count > 0].max() if np.any(count > 0) else points.max()
            out.append(best - points)
        return out

    # ------------------------------------------------------------------ tables

    def points_table(self):
        """One row per column and bin: ``column``, ``bin`` (interval, categories, special
        codes or "missing"), ``count`` (training rows), ``event_rate``, ``woe``,
        ``coefficient`` and ``points``.

        Returns
        -------
        table : pandas.DataFrame
        """
        check_is_fitted(self, "points_")
        frames = []
        for j, name in enumerate(self._column_names()):
            table = binning_table(self.binner_, j).iloc[:-1]
            frames.append(
                pd.DataFrame(
                    {
                        "column": name,
                        "bin": bin_labels(self.binner_, j),
                        "count": table["count"].to_numpy(),
                        "event_rate": table["event_rate"].to_numpy(),
                        "woe": self.binner_.bin_woe_[j],
                        "coefficient": self.coefficients_[j],
                        "points": self.points_[j],
                    }
                )
            )
        return pd.concat(frames, ignore_index=True)

    def summary(self):
        """One row per column: ``column``, ``iv``, ``coefficient``, ``min_points`` and
        ``max_points`` (over all its bins) and ``points_range``; strongest IV first.

        Returns
        -------
        summary : pandas.DataFrame
        """
        check_is_fitted(self, "points_")
        low = [float(p.min()) for p in self.points_]
        high = [float(p.max()) for p in self.points_]
        frame = pd.DataFrame(
            {
                "column": self._column_names(),
                "iv": self.binner_.information_value_,
                "coefficient": self.coefficients_,
                "min_points": low,
                "max_points": high,
                "points_range": np.subtract(high, low),
            }
        )
        return frame.sort_values("iv", ascending=False, kind="stable").reset_index(drop=True)

    def _column_names(self) -> list:
        names = getattr(self, "feature_names_in_", None)
        return list(range(self.n_features_in_)) if names is None else [str(n) for n in names]

    def _event_index(self) -> int:
        return int(np.flatnonzero(self.classes_ == self.pos_label_)[0])

    # ------------------------------------------------------------------ persistence

    def to_json(self, indent=None):
        """The scorecard as a strict JSON document; the binner's own document sits inside.

        The classifier is kept as its coefficients; the parameter ``estimator`` is written
        only when it is None or a LogisticRegression of JSON-plain parameters (otherwise
        ValueError).

        Parameters
        ----------
        indent : int or None, default=None

        Returns
        -------
        text : str
        """
        return json.dumps(scorecard_document(self), indent=indent, allow_nan=False)

    @classmethod
    def from_json(cls, text):
        """Reads a document written by ``to_json``; raises ValueError naming the first bad
        field.

        Parameters
        ----------
        text : str

        Returns
        -------
        scorecard : Scorecard
        """
        try:
            document = json.loads(text)
        except (TypeError, ValueError) as error:
            raise ValueError(f"not a Scorecard JSON document: {error}") from None
        except RecursionError:
            raise ValueError("not a Scorecard JSON document: nested too deeply") from None
        return scorecard_from_document(cls, document)

    def __sklearn_tags__(self):
        tags = super().__sklearn_tags__()
        tags.input_tags.allow_nan = True
        tags.input_tags.categorical = True
        tags.input_tags.string = True
        tags.classifier_tags.multi_class = False
        return tags


def band_edges(scores: np.ndarray) -> np.ndarray:
    """Upper edges of the score bands: the deciles of ``scores``, repeated ones dropped."""
    if len(scores) == 0:
        return np.empty(0)
    edges = np.quantile(scores, np.arange(1, N_SCORE_BANDS) / N_SCORE_BANDS)
    return np.unique(edges)


def band_of(scores: np.ndarray, edges: np.ndarray) -> np.ndarray:
    """Band of each score: band b holds ``edges[b-1] < score <= edges[b]``."""
    return np.searchsorted(edges, scores, side="left")


# ---------------------------------------------------------------------- documents


def fail(path: str, problem: str):
    raise ValueError(f"invalid Scorecard document: {path}: {problem}")


def estimator_document(estimator):
    if estimator is None:
        return None
    if type(estimator) is not LogisticRegression:
        raise ValueError(
            f"cannot write this Scorecard as JSON: estimator {type(estimator).__name__} is not "
            "a LogisticRegression (pickle keeps any estimator)"
        )
    params = plain(estimator.get_params(deep=False))
    try:
        if json.loads(json.dumps(params, allow_nan=False)) != params:
            raise ValueError
    except (TypeError, ValueError):
        raise ValueError(
            "cannot write this Scorecard as JSON: the LogisticRegression's parameters are not "
            "plain JSON values"
        ) from None
    return {"LogisticRegression": params}


def scorecard_document(scorecard: Scorecard) -> dict:
    params = {name: plain(getattr(scorecard, name)) for name in SCALAR_PARAMS}
    binner = scorecard.binner
    if binner is not None and not isinstance(binner, TreeDiscretizer):
        raise ValueError(
            f"cannot write this Scorecard as JSON: binner {type(binner).__name__} is not a "
            "TreeDiscretizer"
        )
    params["binner"] = None if binner is None else json.loads(clone(binner).to_json())
    params["estimator"] = estimator_document(scorecard.estimator)
    document = {"format": FORMAT, "version": VERSION, "params": params, "fitted": None}
    if hasattr(scorecard, "points_"):
        document["fitted"] = {
            "binner": json.loads(scorecard.binner_.to_json()),
            "coefficients": scorecard.coefficients_.tolist(),
            "intercept": float(scorecard.intercept_),
            "score_band_edges": scorecard.score_band_edges_.tolist(),
            "score_band_counts": scorecard.score_band_counts_.tolist(),
        }
    return document


def read_binner(value, path: str) -> TreeDiscretizer:
    try:
        return TreeDiscretizer.from_json(json.dumps(value, allow_nan=False))
    except ValueError as error:
        fail(path, str(error))


def scorecard_from_document(cls, document) -> Scorecard:
    try:
        return read_document(cls, document)
    except _schema.SchemaError as error:
        # The shared checks speak of the binner's format; these fields are the scorecard's.
        problem = str(error).removeprefix("invalid TreeDiscretizer document: ")
        raise ValueError(f"invalid Scorecard document: {problem}") from None


def read_document(cls, document) -> Scorecard:
    _schema.check_keys(document, ("format", "version", "params", "fitted"), "document")
    if document["format"] != FORMAT:
        fail("format", f"expected {FORMAT!r}, got {document['format']!r}")
    if document["version"] != VERSION or not _schema.is_int(document["version"]):
        fail("version", f"this release reads version {VERSION}, got {document['version']!r}")
    given = _schema.check_keys(
        document["params"], (*SCALAR_PARAMS, "binner", "estimator"), "params"
    )
    params = {name: given[name] for name in SCALAR_PARAMS}
    if given["binner"] is not None:
        params["binner"] = read_binner(given["binner"], "params.binner")
    if given["estimator"] is not None:
        lr = _schema.check_keys(given["estimator"], ("LogisticRegression",), "params.estimator")
        lr_params = lr["LogisticRegression"]
        if not isinstance(lr_params, dict) or not set(lr_params) <= set(
            LogisticRegression().get_params(deep=False)
        ):
            fail("params.estimator.LogisticRegression", "expected LogisticRegression parameters")
        params["estimator"] = LogisticRegression(**lr_params)
    scorecard = cls(**params)
    try:
        checked = scorecard._checked_params()
        scorecard._checked_binner()
    except ValueError as error:
        fail("params", str(error))
    fitted = document["fitted"]
    if fitted is None:
        return scorecard
    keys = ("binner", "coefficients", "intercept", "score_band_edges", "score_band_counts")
    _schema.check_keys(fitted, keys, "fitted")
    binner = read_binner(fitted["binner"], "fitted.binner")
    if not hasattr(binner, "_column_models") or getattr(binner, "encode", None) != "woe":
        fail("fitted.binner", "expected a fitted binner with encode='woe'")
    if len(getattr(binner, "classes_", [])) != 2:
        fail("fitted.binner", "expected a binner fitted on a binary target")
    n = binner.n_features_in_
    coefficients = _schema.check_numbers(fitted["coefficients"], "fitted.coefficients", n)
    if not _schema.is_finite_number(fitted["intercept"]):
        fail("fitted.intercept", f"expected a finite number, got {fitted['intercept']!r}")
    edges = _schema.check_numbers(fitted["score_band_edges"], "fitted.score_band_edges", None)
    if any(not a < b for a, b in itertools.pairwise(edges)):
        fail("fitted.score_band_edges", "edges must be strictly ascending")
    counts = _schema.check_numbers(
        fitted["score_band_counts"], "fitted.score_band_counts", len(edges) + 1, 0, ints=True
    )
    scorecard._set_fitted(
        binner, np.asarray(coefficients, dtype=np.float64), float(fitted["intercept"]), checked
    )
    if not all(np.all(np.isfinite(p)) for p in scorecard.points_):
        fail("fitted.coefficients", "give points that are not finite")
    scorecard.score_band_edges_ = np.asarray(edges, dtype=np.float64)
    scorecard.score_band_counts_ = np.asarray(counts, dtype=np.int64)
    return scorecard

"""Scorecard points: `discretizers.Scorecard` against the optimal-binning package's
`Scorecard` (a benchmark-only peer from bench/requirements.txt).

A table of 20 float columns (values float32-representable, so that both tools see the same
numbers) with 5% missing values in each and a binary target. Timed:

- fit: ours (TreeDiscretizer(encode="woe") + LogisticRegression, 1 thread) and the peer with
  its defaults (its binning process, LogisticRegression) but the missing bin's own WoE
  (`metric_missing="empirical"`, as ours), 600 points at odds 50, pdo 20;
- points: ours, total points and the three reason codes per row, on the long table; the
  peer's `score` on the fit table.

Agreement: the peer gets our cuts as fixed user splits and a classifier whose coefficients
are ours (negated: its WoE has the opposite sign), so both have the same bins and
coefficients; the largest difference of a row's points is reported (equal up to
floating-point rounding expected).
"""

from __future__ import annotations

import warnings

import numpy as np
import pandas as pd
from discretizers import Scorecard
from sklearn.base import BaseEstimator, ClassifierMixin
from sklearn.linear_model import LogisticRegression

from suite import peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, ms, power_of_ten, ratio, times

SCALING = {"pdo": 20, "odds": 50, "scorecard_points": 600}
# The peer gives missing values WoE 0 unless told to use the missing bin's own, as we do.
EMPIRICAL = {"metric_missing": "empirical"}


def table(n_rows: int, n_columns: int, seed: int = 0) -> tuple[pd.DataFrame, np.ndarray]:
    rng = np.random.default_rng(seed)
    X = rng.normal(size=(n_rows, n_columns)).astype(np.float32)
    signal = X[:, : min(5, n_columns)].sum(axis=1) + rng.normal(size=n_rows)
    X[rng.random(X.shape) < 0.05] = np.nan
    frame = pd.DataFrame(X, columns=[f"x{j}" for j in range(n_columns)])
    return frame, (signal > 0).astype(np.int64)


class GivenLinear(ClassifierMixin, BaseEstimator):
    """A classifier whose coefficients are given: the peer's scorecard gets ours."""

    def __init__(self, coef=None, intercept=0.0):
        self.coef = coef
        self.intercept = intercept

    def fit(self, X, y):
        self.coef_ = np.asarray([self.coef], dtype=np.float64)
        self.intercept_ = np.asarray([self.intercept], dtype=np.float64)
        self.classes_ = np.array([0, 1])
        return self

    def predict_proba(self, X):
        eta = np.asarray(X, dtype=np.float64) @ self.coef_[0] + self.intercept_[0]
        p = 1 / (1 + np.exp(-eta))
        return np.column_stack([1 - p, p])

    def predict(self, X):
        return (self.predict_proba(X)[:, 1] > 0.5).astype(np.int64)


def peer_scorecard(names, estimator, binning_fit_params=None):
    import optbinning

    process = optbinning.BinningProcess(list(names), binning_fit_params=binning_fit_params)
    return optbinning.Scorecard(
        binning_process=process,
        estimator=estimator,
        scaling_method="pdo_odds",
        scaling_method_params=SCALING,
    )


def run(ctx: Context) -> Section:
    n_rows, n_columns = ctx.sized(full=(10**6, 20), quick=(20_000, 4))
    long_rows = ctx.sized(full=10**7, quick=10**5)
    section = Section(
        f"Scorecard points, {n_columns} columns",
        intro=f"Fit on {power_of_ten(n_rows)} rows x {n_columns} float columns (5% missing "
        "each, binary target), both tools with LogisticRegression and 600 points at odds 50, "
        f"20 to double; points and reason codes on {power_of_ten(long_rows)} rows. The peer "
        "(optbinning's Scorecard) scores the fit table. Then the peer is given our cuts "
        "(fixed) and our coefficients: the largest difference of a row's points is shown.",
    )
    X, y = table(n_rows, n_columns)
    ctx.progress(f"Scorecard fit, {n_columns} x {n_rows}")
    runs = {"fit, ours (1 thread)": lambda: Scorecard().fit(X, y)}
    if peers.available("optbinning"):
        runs["fit, optbinning Scorecard (defaults)"] = lambda: peer_scorecard(
            X.columns, LogisticRegression()
        ).fit(X, y, **EMPIRICAL)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        fits = ctx.time(runs, max_reps={"fit, optbinning Scorecard (defaults)": 1})
    ours_fit = fits["fit, ours (1 thread)"].seconds

    card = Scorecard().fit(X, y)
    long_X, _ = table(long_rows, n_columns, seed=1)
    ctx.progress(f"Scorecard points and reasons, {long_rows} rows")
    scoring = ctx.time(
        {
            f"points, ours, {long_rows:,} rows": lambda: card.points(long_X),
            f"points + 3 reason codes, ours, {long_rows:,} rows": lambda: (
                card.points(long_X),
                card.reason_codes(long_X, k=3),
            ),
            f"points, ours, {n_rows:,} rows": lambda: card.points(X),
        }
    )
    rows = [[name, ms(t.seconds), times(ratio(t.seconds, ours_fit))] for name, t in fits.items()]
    agreement = []
    if peers.available("optbinning"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            fitted_peer = peer_scorecard(X.columns, LogisticRegression()).fit(X, y, **EMPIRICAL)
            ctx.progress(f"optbinning Scorecard score, {n_rows} rows")
            scoring.update(
                ctx.time(
                    {f"points, optbinning score, {n_rows:,} rows": lambda: fitted_peer.score(X)},
                    max_reps={f"points, optbinning score, {n_rows:,} rows": 1},
                )
            )
            ctx.progress("optbinning Scorecard with our bins and coefficients")
            fixed = {
                name: {"user_splits": list(cuts), "user_splits_fixed": [True] * len(cuts)}
                for name, cuts in zip(X.columns, card.binner_.bin_edges_)
            }
            given = GivenLinear(coef=list(-card.coefficients_), intercept=card.intercept_)
            same = peer_scorecard(X.columns, given, fixed).fit(X, y, **EMPIRICAL)
            difference = np.abs(same.score(X) - card.points(X))
        agreement = [
            ["largest |points difference| per row, same bins and coefficients",
             f"{difference.max():.3g}"],
            ["mean points, ours", f"{card.points(X).mean():.4f}"],
        ]
    rows += [[name, ms(t.seconds), times(ratio(t.seconds, ours_fit))] for name, t in scoring.items()]
    section.tables.append(Table(["case", "ms", "vs our fit"], rows))
    if agreement:
        section.tables.append(Table(["check", "value"], agreement))
    return section


BENCHMARK = Benchmark("scorecard_points", run)

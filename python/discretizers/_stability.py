"""Population stability: how far new data's bins (and scores) moved from the expected ones.

PSI over bins b = sum_b (a_b - e_b) * ln(a_b / e_b), with a_b and e_b the actual and the
expected share of rows in bin b. A bin empty on one side only would give an infinite
term: such a bin (and only such a bin) has 0.5 added to its row count on both sides before
the shares are taken, the totals left as they are (as WoE smooths a bin of one class). A
bin empty on both sides adds 0. Rows are counted, not weighed.
"""

from __future__ import annotations

from dataclasses import dataclass

import numpy as np
import pandas as pd
from sklearn.utils.validation import check_is_fitted

from ._binning_table import bin_labels, ratio
from ._scorecard import Scorecard, band_edges, band_of, bin_indices, row_sums
from ._tree_discretizer import TreeDiscretizer

SMOOTHING = 0.5
# Industry thresholds: below STABLE nothing to do, up to SHIFT watch, above it a shift.
STABLE, SHIFT = 0.10, 0.25


def verdict(psi: float) -> str:
    """ "stable" below 0.10, "watch" from 0.10 to 0.25, "shift" above 0.25."""
    return "stable" if psi < STABLE else ("watch" if psi <= SHIFT else "shift")


def psi_terms(expected_counts, actual_counts) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Expected shares, actual shares and each bin's PSI term (see the module docstring)."""
    expected = np.asarray(expected_counts, dtype=np.float64)
    actual = np.asarray(actual_counts, dtype=np.float64)
    expected_share, actual_share = expected / expected.sum(), actual / actual.sum()
    one_side = (expected > 0) != (actual > 0)
    e = np.where(one_side, expected + SMOOTHING, expected) / expected.sum()
    a = np.where(one_side, actual + SMOOTHING, actual) / actual.sum()
    terms = np.zeros(len(expected))
    both = (expected > 0) | (actual > 0)
    terms[both] = (a[both] - e[both]) * np.log(a[both] / e[both])
    return expected_share, actual_share, terms


@dataclass
class StabilityReport:
    """What ``stability`` returns.

    Attributes
    ----------
    columns : pandas.DataFrame
        One row per column: ``column``, ``psi`` (the column's CSI) and ``verdict``.
    bins : pandas.DataFrame
        One row per column and bin: ``column``, ``bin``, ``expected_count``,
        ``actual_count``, ``expected_share``, ``actual_share``, ``psi`` (the bin's term);
        with ``y_actual`` also ``trained_event_rate`` and ``actual_event_rate``.
    scores : pandas.DataFrame or None
        For a scorecard, one row per score band: ``band``, ``upper`` (the band's inclusive
        upper edge, inf for the last), the counts, shares and PSI terms as above.
    score_psi : float or None
    score_verdict : str or None
    """

    columns: pd.DataFrame
    bins: pd.DataFrame
    scores: pd.DataFrame | None = None
    score_psi: float | None = None
    score_verdict: str | None = None

    def plot(self, column, ax=None):
        """Expected and actual shares per bin of one column (or per band of the score, with
        ``column="score"``) as bars, the PSI and verdict in the title. Needs matplotlib.

        Parameters
        ----------
        column : str or int
            A column as named in ``columns``, or "score".
        ax : matplotlib.axes.Axes, default=None

        Returns
        -------
        figure : matplotlib.figure.Figure
        """
        import matplotlib.pyplot as plt

        if column == "score" and self.scores is not None:
            rows, labels = self.scores, [f"<= {u:g}" for u in self.scores["upper"]]
            psi, name = self.score_psi, "score"
        else:
            match = self.columns["column"] == column
            if not match.any():
                raise ValueError(f"column {column!r} is not a column of this report")
            rows = self.bins[self.bins["column"] == column]
            labels = list(rows["bin"])
            psi, name = float(self.columns.loc[match, "psi"].iloc[0]), column
        if ax is None:
            _, ax = plt.subplots(figsize=(max(4.0, 0.6 * len(labels) + 2), 3.5))
        x = np.arange(len(labels))
        ax.bar(x - 0.2, rows["expected_share"], width=0.4, label="expected")
        ax.bar(x + 0.2, rows["actual_share"], width=0.4, label="actual")
        ax.set_xticks(x, labels, rotation=45, ha="right", fontsize=8)
        ax.set_ylabel("share of rows")
        ax.set_title(f"{name}: PSI {psi:.4f} ({verdict(psi)})")
        ax.legend()
        ax.figure.tight_layout()
        return ax.figure


def stability(model, X_actual, X_expected=None, y_actual=None) -> StabilityReport:
    """PSI per column (CSI) and per bin of a fitted TreeDiscretizer or Scorecard, and for a
    scorecard the PSI of the score.

    Parameters
    ----------
    model : TreeDiscretizer or Scorecard
        Fitted.
    X_actual : array-like, pandas or polars DataFrame
        The new rows, with the columns of ``fit``.
    X_expected : array-like, pandas or polars DataFrame or None, default=None
        The reference rows; None means the training rows, whose bin counts (and score
        bands) the model holds.
    y_actual : array-like of shape (n_actual,) or None, default=None
        The new rows' labels (binary target): each bin's actual event rate is shown beside
        the trained one.

    Returns
    -------
    report : StabilityReport
        Verdicts: PSI < 0.10 "stable", 0.10 to 0.25 "watch", > 0.25 "shift". Empty bins:
        see the module docstring. Score bands: the deciles of the expected scores (the
        training deciles the scorecard keeps, or those of ``X_expected``), repeated edges
        dropped, so at most 10 bands; a score equal to an edge falls in the lower band.
    """
    if isinstance(model, Scorecard):
        check_is_fitted(model, "points_")
        binner = model.binner_
    elif isinstance(model, TreeDiscretizer):
        check_is_fitted(model, "_column_models")
        binner = model
    else:
        raise TypeError(
            f"model must be a TreeDiscretizer or a Scorecard, got {type(model).__name__}"
        )
    actual_bins = bin_indices(binner, X_actual)
    if X_expected is None:
        expected_counts = binner.bin_counts_
    else:
        expected_bins = bin_indices(binner, X_expected)
        expected_counts = [
            np.bincount(expected_bins[:, j], minlength=n) for j, n in enumerate(binner.n_bins_)
        ]
    event = None
    if y_actual is not None:
        if not hasattr(binner, "pos_label_"):
            raise ValueError("y_actual is for a model of a binary target")
        labels = np.asarray(y_actual).ravel()
        if len(labels) != len(actual_bins):
            raise ValueError(
                f"y_actual has {len(labels)} labels but X_actual has {len(actual_bins)} rows"
            )
        event = (labels == binner.pos_label_).astype(np.float64)
    names = getattr(binner, "feature_names_in_", None)
    column_rows, bin_frames = [], []
    for j, n_bins in enumerate(binner.n_bins_):
        name = str(names[j]) if names is not None else j
        actual_counts = np.bincount(actual_bins[:, j], minlength=n_bins)
        e_share, a_share, terms = psi_terms(expected_counts[j], actual_counts)
        frame = {
            "column": name,
            "bin": bin_labels(binner, j),
            "expected_count": np.asarray(expected_counts[j], dtype=np.int64),
            "actual_count": actual_counts,
            "expected_share": e_share,
            "actual_share": a_share,
            "psi": terms,
        }
        if event is not None:
            weights = binner.bin_class_weights_[j]
            k = int(np.flatnonzero(binner.classes_ == binner.pos_label_)[0])
            frame["trained_event_rate"] = ratio(weights[:, k], weights.sum(axis=1))
            events = np.bincount(actual_bins[:, j], weights=event, minlength=n_bins)
            frame["actual_event_rate"] = ratio(events, actual_counts)
        bin_frames.append(pd.DataFrame(frame))
        psi = float(terms.sum())
        column_rows.append({"column": name, "psi": psi, "verdict": verdict(psi)})
    report = StabilityReport(pd.DataFrame(column_rows), pd.concat(bin_frames, ignore_index=True))
    if isinstance(model, Scorecard):
        if X_expected is None:
            edges, expected_bands = model.score_band_edges_, model.score_band_counts_
        else:
            expected_scores = row_sums(expected_bins, model.points_)
            edges = band_edges(expected_scores)
            expected_bands = np.bincount(band_of(expected_scores, edges), minlength=len(edges) + 1)
        scores = row_sums(actual_bins, model.points_)
        actual_bands = np.bincount(band_of(scores, edges), minlength=len(edges) + 1)
        e_share, a_share, terms = psi_terms(expected_bands, actual_bands)
        report.scores = pd.DataFrame(
            {
                "band": np.arange(len(edges) + 1),
                "upper": [*edges, np.inf],
                "expected_count": np.asarray(expected_bands, dtype=np.int64),
                "actual_count": actual_bands,
                "expected_share": e_share,
                "actual_share": a_share,
                "psi": terms,
            }
        )
        report.score_psi = float(terms.sum())
        report.score_verdict = verdict(report.score_psi)
    return report

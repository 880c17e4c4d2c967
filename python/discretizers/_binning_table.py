"""Binning tables: what each bin of a column holds, and a summary across columns."""

from __future__ import annotations

import itertools

import numpy as np
import pandas as pd

from ._woe import one_vs_rest, woe_iv

TOTALS = "Totals"


def ratio(numerator, denominator) -> np.ndarray:
    """numerator / denominator, NaN where the denominator is 0 (an empty bin)."""
    numerator = np.asarray(numerator, dtype=np.float64)
    denominator = np.broadcast_to(np.asarray(denominator, dtype=np.float64), numerator.shape)
    out = np.full(numerator.shape, np.nan)
    np.divide(numerator, denominator, out=out, where=denominator > 0)
    return out


def interval_labels(cuts: np.ndarray) -> list[str]:
    """Interval of each value bin; more digits until neighbouring cuts read apart."""
    for digits in range(6, 18):
        text = [f"{c:.{digits}g}" for c in cuts]
        if len(set(text)) == len(text):
            break
    labels = [f"({lo}, {hi}]" for lo, hi in itertools.pairwise(["-inf", *text, "inf"])]
    labels[-1] = labels[-1][:-1] + ")"
    return labels


def bin_labels(estimator, j: int) -> list[str]:
    if estimator.feature_kinds_[j] == "numeric":
        labels = interval_labels(estimator.bin_edges_[j])
        specials = getattr(estimator, "bin_specials_", [None] * (j + 1))[j] or []
        labels += ["special " + ", ".join(f"{c:g}" for c in group) for group in specials]
    else:
        labels = [
            ", ".join(str(c) for c in group) or "(none)" for group in estimator.bin_categories_[j]
        ]
        specials = getattr(estimator, "bin_specials_", [None] * (j + 1))[j] or []
        labels += ["special " + ", ".join(str(c) for c in group) for group in specials]
    return [*labels, "missing"]


def binning_table(estimator, j: int) -> pd.DataFrame:
    """One row per bin of column j (the missing bin last) and a totals row.

    Columns: ``bin`` (interval, categories or "missing"), ``count`` (training rows),
    ``share`` (of all rows), ``weight``, ``prediction``; classification: ``rate[<class>]``
    (class weight / bin weight); binary target: ``event_weight``, ``non_event_weight``,
    ``event_rate``, ``woe`` and ``iv`` (see ``discretizers._woe`` for the sign convention
    and the smoothing of bins holding one class only); more classes: ``woe[<class>]`` and
    ``iv[<class>]``, that class against the others; regression: ``mean`` (weighted mean
    target; with absolute error the prediction is the weighted median). Rates and means of
    empty bins are NaN; the totals row has no WoE.
    """
    count = estimator.bin_counts_[j]
    weight = estimator.bin_weights_[j]
    rows = count.sum()
    table = {
        "bin": [*bin_labels(estimator, j), TOTALS],
        "count": [*count, rows],
        "share": [*ratio(count, rows), 1.0],
        "weight": [*weight, weight.sum()],
        "prediction": [*estimator.bin_predictions_[j], estimator.overall_prediction_],
    }
    if hasattr(estimator, "classes_"):
        class_weights = estimator.bin_class_weights_[j]
        with_totals = np.vstack([class_weights, class_weights.sum(axis=0)])
        for k, label in enumerate(estimator.classes_):
            table[f"rate[{label}]"] = ratio(with_totals[:, k], with_totals.sum(axis=1))
        if hasattr(estimator, "pos_label_"):
            event = int(np.flatnonzero(estimator.classes_ == estimator.pos_label_)[0])
            events, non_events = with_totals[:, event], with_totals[:, 1 - event]
            woe, iv = woe_iv(events[:-1], non_events[:-1])
            table["event_weight"] = events
            table["non_event_weight"] = non_events
            table["event_rate"] = ratio(events, events + non_events)
            table["woe"] = [*woe, np.nan]
            table["iv"] = [*iv, iv.sum()]
        else:
            woe, iv = one_vs_rest(class_weights)
            for k, label in enumerate(estimator.classes_):
                table[f"woe[{label}]"] = [*woe[:, k], np.nan]
                table[f"iv[{label}]"] = [*iv[:, k], iv[:, k].sum()]
    else:
        sums = estimator.bin_target_sums_[j]
        table["mean"] = ratio([*sums[:, 0], sums[:, 0].sum()], [*weight, weight.sum()])
    return pd.DataFrame(table)


def strength(estimator, j: int) -> float:
    """How much column j's bins tell about y: IV for a binary target, otherwise the
    relative decrease in Gini impurity (classification) or in squared error (R^2)."""
    weight = estimator.bin_weights_[j]
    if hasattr(estimator, "pos_label_"):
        return float(estimator.information_value_[j])
    if hasattr(estimator, "classes_"):
        class_weights = estimator.bin_class_weights_[j]
        totals = class_weights.sum(axis=0)
        whole = 1.0 - np.sum((totals / totals.sum()) ** 2)
        shares = ratio(class_weights, weight[:, None])
        within = np.nansum(weight * (1.0 - np.sum(shares**2, axis=1))) / weight.sum()
        return float(1.0 - within / whole) if whole > 0 else 0.0
    sums = estimator.bin_target_sums_[j]
    total_weight = weight.sum()
    # Sums of squares minus squared sums cancel badly when a bin's targets are equal.
    within = np.clip(sums[:, 1] - np.nan_to_num(ratio(sums[:, 0] ** 2, weight)), 0.0, None).sum()
    whole = max(sums[:, 1].sum() - sums[:, 0].sum() ** 2 / total_weight, 0.0)
    return float(1.0 - within / whole) if whole > 0 else 0.0


def summary(estimator) -> pd.DataFrame:
    """One row per column, strongest first."""
    names = getattr(estimator, "feature_names_in_", None)
    measure = (
        "iv"
        if hasattr(estimator, "pos_label_")
        else ("gini_decrease" if hasattr(estimator, "classes_") else "r2")
    )
    rows = []
    for j in range(estimator.n_features_in_):
        count = estimator.bin_counts_[j]
        rows.append(
            {
                "column": names[j] if names is not None else j,
                "kind": estimator.feature_kinds_[j],
                "n_bins": int(estimator.n_bins_[j]),
                "missing_share": count[-1] / count.sum(),
                measure: strength(estimator, j),
            }
        )
    frame = pd.DataFrame(rows)
    return frame.sort_values(measure, ascending=False, kind="stable").reset_index(drop=True)

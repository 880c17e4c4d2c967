"""Plot of one column's bins: rows per bin as bars, the target per bin as a line."""

from __future__ import annotations

import textwrap

import numpy as np

from ._binning_table import binning_table

# A tick label wraps at this width and keeps this many lines, so a long list of categories
# neither runs into its neighbours nor hides the axis.
LABEL_WIDTH = 22
LABEL_LINES = 3


def readable(label: str) -> str:
    return textwrap.fill(
        str(label), LABEL_WIDTH, max_lines=LABEL_LINES, placeholder=" …", break_long_words=True
    )


def plot_column(estimator, j: int, ax=None):
    """Bars of the rows per bin; on a second axis the event rate (binary target), the
    mean target (regression), or stacked class shares (more classes)."""
    try:
        import matplotlib.pyplot as plt
    except ImportError:
        raise ImportError("plot needs matplotlib: pip install 'discretizers[plot]'") from None
    table = binning_table(estimator, j).iloc[:-1]
    if ax is None:
        figure, ax = plt.subplots(figsize=(max(6.0, 0.9 * len(table)), 4.5))
    else:
        figure = ax.figure
    positions = np.arange(len(table))
    names = getattr(estimator, "feature_names_in_", None)
    name = names[j] if names is not None else f"x{j}"
    rate_columns = [c for c in table.columns if c.startswith("rate[")]
    if hasattr(estimator, "classes_") and not hasattr(estimator, "pos_label_"):
        bottom = np.zeros(len(table))
        for column in rate_columns:
            share = np.nan_to_num(table[column].to_numpy()) * table["count"].to_numpy()
            ax.bar(positions, share, bottom=bottom, label=column[5:-1])
            bottom += share
        ax.legend(title="class", fontsize="small")
    else:
        ax.bar(positions, table["count"], color="#b8c7dc", edgecolor="white")
        line = "event_rate" if hasattr(estimator, "pos_label_") else "mean"
        label = f"event rate ({estimator.pos_label_})" if line == "event_rate" else "mean target"
        second = ax.twinx()
        # The line runs over the value bins only; special values and missing values have no
        # place on the feature's axis, so their bins get unconnected markers.
        ordered = len(table) - 1 - _special_bins(estimator, j)
        values = table[line].to_numpy()
        second.plot(positions[:ordered], values[:ordered], color="#c0392b", marker="o", linewidth=2)
        second.plot(
            positions[ordered:], values[ordered:], color="#c0392b", marker="D", linestyle="none"
        )
        second.set_ylabel(label, color="#c0392b")
        second.tick_params(axis="y", colors="#c0392b")
    ax.set_xticks(
        positions, [readable(b) for b in table["bin"]], rotation=30, ha="right", fontsize="small"
    )
    ax.set_ylabel("training rows")
    filled = int((table["count"] > 0).sum())
    empty = len(table) - filled
    ax.set_title(f"{name}: {filled} bins" + (f" (and {empty} empty)" if empty else ""))
    figure.tight_layout()
    return figure


def _special_bins(estimator, j: int) -> int:
    if estimator.feature_kinds_[j] != "numeric":
        return 0
    specials = getattr(estimator, "bin_specials_", None)
    return len(specials[j] or []) if specials is not None else 0

"""Scorecard bins on the breast-cancer table: monotonic WoE per column, a special code kept
apart, a cut fixed by hand, and what happens when a constraint cannot be met."""

import warnings
from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from discretizers import DiscretizerWarning, TreeDiscretizer
from sklearn.datasets import load_breast_cancer

COLUMNS = ["worst concave points", "mean texture", "worst area"]
SPECIAL = -999.0  # a code meaning "not measured", as bureau data carry them
SHOWN = ["bin", "count", "event_rate", "woe", "iv"]


def scorecard_table():
    data = load_breast_cancer(as_frame=True)
    X = data.data[COLUMNS].copy()
    y = pd.Series(data.target_names[data.target], name="diagnosis")
    # Mark 25 texture readings as not measured, the way a bureau file codes a missing record.
    rows = np.random.default_rng(0).choice(len(X), size=25, replace=False)
    X.iloc[rows, X.columns.get_loc("mean texture")] = SPECIAL
    return X, y


def scorecard(output: Path):
    X, y = scorecard_table()
    binner = TreeDiscretizer(
        pos_label="malignant",
        monotonic_trend="auto",
        max_bins=6,
        min_bin_size=0.05,
        min_bin_n_event=5,
        special_values={"mean texture": [SPECIAL]},
        user_splits={"worst area": [1000.0]},
    ).fit(X, y)
    print(
        "\nTreeDiscretizer(monotonic_trend='auto', max_bins=6, min_bin_n_event=5, "
        "special_values={'mean texture': [-999]}, user_splits={'worst area': [1000]})"
    )
    for column in COLUMNS:
        table = binner.binning_table(column)
        print(f"\n  {column}: IV {binner.information_value_[X.columns.get_loc(column)]:.3f}")
        print(table[SHOWN].to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", DiscretizerWarning)
        TreeDiscretizer(pos_label="malignant", min_bin_n_event=300).fit(X[COLUMNS[:1]], y)
    print(f"\nAn impossible minimum of 300 events per bin:\n  {caught[0].message}")
    figure = binner.plot("mean texture")
    output.mkdir(exist_ok=True)
    path = output / "scorecard_mean_texture.png"
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path

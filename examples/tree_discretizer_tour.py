"""The everyday API, `discretizers.TreeDiscretizer`, on the breast-cancer table and the
Palmer penguins: every column binned in one call, a binning table with WoE and IV, a
plot, a cross-validated pipeline next to KBinsDiscretizer, and a JSON round trip."""

from pathlib import Path

import matplotlib.pyplot as plt
import numpy as np
import pandas as pd
from discretizers import TreeDiscretizer
from sklearn.datasets import load_breast_cancer
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import StratifiedKFold, cross_val_score
from sklearn.pipeline import make_pipeline
from sklearn.preprocessing import KBinsDiscretizer

COLUMN = "worst concave points"


def cancer_table():
    data = load_breast_cancer(as_frame=True)
    y = pd.Series(data.target_names[data.target], name="diagnosis")  # "malignant" / "benign"
    return data.data, y


def bin_in_one_call(X, y):
    binner = TreeDiscretizer(pos_label="malignant").fit(X, y)
    print(
        f"\nTreeDiscretizer(pos_label='malignant').fit(X, y): {X.shape[1]} columns, "
        f"{binner.n_bins_.sum()} bins in all (at most 10 per column + the missing bin)"
    )
    print(f"  {COLUMN}: cuts {np.round(binner.bin_edges_[X.columns.get_loc(COLUMN)], 4).tolist()}")
    table = binner.binning_table(COLUMN)
    shown = ["bin", "count", "share", "event_rate", "woe", "iv"]
    print(
        f"\nbinning_table({COLUMN!r}):  (event = malignant; WoE = ln(event share / non-event share))"
    )
    print(table[shown].to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    print("\nsummary(): strongest columns by information value")
    print(binner.summary().head(5).to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    return binner


def plot_column(binner, output: Path):
    figure = binner.plot(COLUMN)
    output.mkdir(exist_ok=True)
    path = output / "tree_discretizer_worst_concave_points.png"
    figure.savefig(path, dpi=100)
    plt.close(figure)
    return path


def compare_pipelines(X, y):
    folds = StratifiedKFold(n_splits=5, shuffle=True, random_state=0)
    model = LogisticRegression(max_iter=2000)
    candidates = {
        "TreeDiscretizer(encode='woe')": TreeDiscretizer(encode="woe", pos_label="malignant"),
        "KBinsDiscretizer(quantile, onehot)": KBinsDiscretizer(
            n_bins=10, strategy="quantile", quantile_method="averaged_inverted_cdf"
        ),
    }
    print("\nPipeline(binner, LogisticRegression): 5-fold cross-validated AUC")
    for name, binner in candidates.items():
        scores = cross_val_score(make_pipeline(binner, model), X, y, cv=folds, scoring="roc_auc")
        print(f"  {name:<36} {scores.mean():.4f} +- {scores.std():.4f}")


def json_round_trip(binner, X):
    text = binner.to_json()
    again = TreeDiscretizer.from_json(text)
    same = np.array_equal(again.transform(X), binner.transform(X))
    print(f"\nto_json(): {len(text):,} characters; from_json() transforms identically: {same}")


def penguins_by_category(penguins):
    """A mixed table: strings are binned by category, NaN and None go to the missing bin."""
    table = penguins[["island", "species", "sex", "bill_length_mm", "flipper_length_mm"]]
    weighed = penguins["body_mass_g"].notna()
    binner = TreeDiscretizer(criterion="squared_error", max_bins=4)
    binner.fit(table[weighed], penguins.loc[weighed, "body_mass_g"])
    print("\nPenguin body mass, mixed table (squared error): summary()")
    print(binner.summary().to_string(index=False, float_format=lambda v: f"{v:.3f}"))
    groups = binner.bin_categories_[table.columns.get_loc("species")]
    print(f"  species bins: {groups} + missing")


def tour(penguins, output: Path):
    X, y = cancer_table()
    print(
        f"breast cancer: {X.shape[0]} rows x {X.shape[1]} numeric columns, "
        f"target {sorted(y.unique())}"
    )
    binner = bin_in_one_call(X, y)
    path = plot_column(binner, output)
    compare_pipelines(X, y)
    json_round_trip(binner, X)
    penguins_by_category(penguins)
    return path

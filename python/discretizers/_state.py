"""Column models as plain records, and the fitted attributes derived from them.

A record is the engine's model of one column, which the engine's transform reads as it
is: "kind" ("numeric" or "categorical"), "cuts" (numeric: float64 ascending inclusive upper
edges of the value bins) or "groups" and "categories" (categorical: the codes of each value
bin, the leftover bin last, and the category of each code); optional "specials", the groups
of special values (numbers, or category codes) whose bins follow the value bins; and per bin, the missing bin last:
"count" (rows), "weight", "prediction" (class index or target) and "stats" (class weights,
or the sums of w*y and w*y*y).
"""

from __future__ import annotations

import numpy as np

from ._woe import one_vs_rest, woe_iv


def column_record(model: dict, categories: list | None = None, prediction_dtype=None) -> dict:
    """The one shape of a fitted column, from an engine model dict or a document's column
    alike (the keys of the module docstring; a categorical one takes the category of each
    code in `categories`)."""
    count = np.asarray(model["count"], dtype=np.int64)
    record = {
        "kind": model["kind"],
        "count": count,
        "weight": np.asarray(model["weight"], dtype=np.float64),
        "prediction": np.asarray(model["prediction"], dtype=prediction_dtype),
        "stats": np.asarray(model["stats"], dtype=np.float64).reshape(len(count), -1),
    }
    if model["kind"] == "numeric":
        record["cuts"] = np.asarray(model["cuts"], dtype=np.float64)
        if model.get("specials"):
            record["specials"] = [list(group) for group in model["specials"]]
    else:
        record["groups"] = [[int(code) for code in group] for group in model["groups"]]
        record["categories"] = list(categories)
        if model.get("specials"):
            record["specials"] = [[int(code) for code in group] for group in model["specials"]]
    return record


def coded_groups(category_groups: list[list]) -> tuple[list[list[int]], list]:
    """Groups of categories as a record keeps them: the codes of each group and the category
    of each code (numbered in group order)."""
    categories = [c for group in category_groups for c in group]
    groups, start = [], 0
    for group in category_groups:
        groups.append(list(range(start, start + len(group))))
        start += len(group)
    return groups, categories


def group_categories(record: dict, key: str = "groups") -> list[list]:
    """The categories of each value bin of a categorical record, the leftover bin last (or of
    each special bin, with key="specials")."""
    categories = record["categories"]
    return [[categories[code] for code in group] for group in record.get(key, [])]


def fill_empty_predictions(record: dict, overall) -> dict:
    """A bin without training weight predicts the overall class or target, so that
    'prediction' output never shows an accidental 0."""
    prediction = record["prediction"].copy()
    prediction[~(record["weight"] > 0)] = overall
    return {**record, "prediction": prediction}


def fitted_state(records: list[dict], classes, pos_index: int | None, overall) -> dict:
    """Everything a fit leaves on a TreeDiscretizer besides the input checks' attributes:
    the records (what every reader of the model reads), the overall prediction, the classes
    and the public attributes derived from them. Fits, Dask fits and loaded documents all
    end here."""
    state = {"_column_models": records, "_overall": overall}
    if classes is not None:
        state["classes_"] = classes
        if pos_index is not None:
            state["pos_label_"] = classes[pos_index]
    state.update(fitted_attributes(records, classes, pos_index, overall))
    return state


def fitted_attributes(records: list[dict], classes, pos_index: int | None, overall) -> dict:
    """The public fitted attributes of a TreeDiscretizer from its column records."""
    classification = classes is not None
    attributes = {
        "feature_kinds_": [r["kind"] for r in records],
        "bin_edges_": [r["cuts"] if r["kind"] == "numeric" else None for r in records],
        "bin_categories_": [
            group_categories(r) if r["kind"] == "categorical" else None for r in records
        ],
        "bin_specials_": [
            r.get("specials", []) if r["kind"] == "numeric" else group_categories(r, "specials")
            for r in records
        ],
        "n_bins_": np.array([len(r["count"]) for r in records], dtype=np.int64),
        "bin_counts_": [r["count"] for r in records],
        "bin_weights_": [r["weight"] for r in records],
    }
    if classification:
        attributes["bin_class_weights_"] = [r["stats"] for r in records]
        attributes["bin_predictions_"] = [classes[r["prediction"]] for r in records]
        attributes["overall_prediction_"] = classes[overall]
    else:
        attributes["bin_target_sums_"] = [r["stats"] for r in records]
        attributes["bin_predictions_"] = [r["prediction"].astype(np.float64) for r in records]
        attributes["overall_prediction_"] = float(overall)
    if pos_index is not None:
        woe, iv = zip(*(event_woe(r["stats"], pos_index) for r in records))
        attributes["bin_woe_"] = list(woe)
        attributes["information_value_"] = np.array([terms.sum() for terms in iv])
    elif classification:
        # More classes: each class against the others, one column per class.
        woe, iv = zip(*(one_vs_rest(r["stats"]) for r in records))
        attributes["bin_woe_"] = list(woe)
        attributes["information_value_"] = np.array([terms.sum(axis=0) for terms in iv])
    return attributes


def event_woe(class_weights: np.ndarray, pos_index: int) -> tuple[np.ndarray, np.ndarray]:
    events = class_weights[:, pos_index]
    return woe_iv(events, class_weights[:, 1 - pos_index])

"""Column models as plain records, and the fitted attributes derived from them.

A record is a dict: "kind" ("numeric" or "categorical"), "cuts" (numeric: float64
ascending inclusive upper edges of the value bins; optional "specials", the groups of
special codes whose bins follow the value bins) or "groups" (categorical: one list of
categories per value bin, the leftover bin last), and per bin, the missing bin last:
"count" (rows), "weight", "prediction" (class index or target) and "stats" (class weights,
or the sums of w*y and w*y*y).
"""

from __future__ import annotations

import numpy as np

from ._woe import woe_iv


def column_record(
    kind: str,
    count,
    weight,
    prediction,
    stats,
    *,
    cuts=None,
    groups=None,
    specials=None,
    prediction_dtype=None,
) -> dict:
    """The one shape of a fitted column, whether it comes from the engine or a document."""
    count = np.asarray(count, dtype=np.int64)
    record = {
        "kind": kind,
        "count": count,
        "weight": np.asarray(weight, dtype=np.float64),
        "prediction": np.asarray(prediction, dtype=prediction_dtype),
        "stats": np.asarray(stats, dtype=np.float64).reshape(len(count), -1),
    }
    if kind == "numeric":
        record["cuts"] = np.asarray(cuts, dtype=np.float64)
        if specials:
            record["specials"] = [list(group) for group in specials]
    else:
        record["groups"] = [list(group) for group in groups]
    return record


def record_from_engine(model: dict, categories: list | None) -> dict:
    """An engine model dict as a record; categorical codes become the categories."""
    groups = None
    if model["kind"] == "categorical":
        groups = [[categories[code] for code in group] for group in model["groups"]]
    return column_record(
        model["kind"],
        model["count"],
        model["weight"],
        model["prediction"],
        model["stats"],
        cuts=model.get("cuts"),
        groups=groups,
        specials=model.get("specials"),
    )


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
            [list(g) for g in r["groups"]] if r["kind"] == "categorical" else None for r in records
        ],
        "bin_specials_": [
            r.get("specials", []) if r["kind"] == "numeric" else None for r in records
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
    return attributes


def event_woe(class_weights: np.ndarray, pos_index: int) -> tuple[np.ndarray, np.ndarray]:
    events = class_weights[:, pos_index]
    return woe_iv(events, class_weights[:, 1 - pos_index])

"""The steps of TreeDiscretizer.fit around the engine call: the target, the call itself
with its errors in the user's terms, and the warnings about degenerate columns."""

from __future__ import annotations

import re
import warnings
from contextlib import contextmanager

import numpy as np

from . import _engine
from ._columns import to_python
from ._json import event_index
from ._params import Settings
from ._prepare import DiscretizerWarning
from ._target import (
    encode_classes,
    overall_classification,
    regression_target,
    weighted_median,
)

ZERO_WEIGHT_BIN = "partition of weight 0"


def prepare_target(settings: Settings, y, n_rows: int, weights, pos_label):
    """classes_ (or None), the event class index (or None), the engine's y, and what a bin
    without training weight predicts."""
    if settings.classification:
        classes, target = encode_classes(y, n_rows)
        pos_index = event_index(classes, pos_label)
        if pos_index is not None and pos_label is None and not plain_binary(classes):
            warnings.warn(
                f"pos_label=None takes {to_python(classes[pos_index])!r} (classes_[1]) as the "
                "event of WoE, IV and event rates; pass pos_label to choose",
                DiscretizerWarning,
                stacklevel=3,
            )
        overall = overall_classification(np.bincount(target, weights, minlength=len(classes)))
        return classes, pos_index, target, overall
    if pos_label is not None:
        raise ValueError("pos_label is for a binary target, not for a regression criterion")
    target = regression_target(y, n_rows)
    # The core sees float32 targets; so does the overall prediction.
    rounded = target.astype(np.float32).astype(np.float64)
    if settings.criterion == "squared_error":
        return None, None, target, float(np.average(rounded, weights=weights))
    return None, None, target, weighted_median(rounded, weights)


def plain_binary(classes) -> bool:
    """Whether the labels say which class is the event: 0/1 or False/True."""
    return {c.item() if hasattr(c, "item") else c for c in classes} <= {0, 1}


def fit_request(
    settings: Settings,
    classes,
    leaf_sizes,
    *,
    category_sizes=0,
    max_leaf_nodes: int | None = None,
    max_hist_bins: int | None = None,
    constraints: list[dict] | None = None,
    event_class: int = 1,
) -> _engine.FitRequest:
    """The one request every engine fit takes, built from the settings: the criterion, the
    growth limits and the method; for a constrained fit the prebin limits and each column's
    constraints."""
    return _engine.FitRequest(
        settings.criterion,
        n_classes=0 if classes is None else len(classes),
        min_leaf_size=leaf_sizes,
        min_gain=settings.min_gain,
        max_depth=settings.max_depth,
        max_leaf_nodes=settings.max_leaf_nodes if max_leaf_nodes is None else max_leaf_nodes,
        max_hist_bins=settings.max_hist_bins if max_hist_bins is None else max_hist_bins,
        constraints=constraints,
        event_class=event_class,
        categorical_method=categorical_method(settings, classes),
        min_category_size=category_sizes,
        split_digits=settings.split_digits,
    )


def categorical_method(settings: Settings, classes) -> str:
    """The engine's grouping of categories: "auto" orders them by rate where one rate orders
    them (a binary target, squared error), and chains them otherwise."""
    binary = classes is not None and len(classes) == 2
    orderable = binary or settings.criterion == "squared_error"
    if settings.categorical_method == "rate" and not orderable:
        raise ValueError(
            "categorical_method='rate' orders categories by the event rate of a binary target "
            "or the mean target of criterion='squared_error'; use 'chain' or 'auto'"
        )
    if settings.categorical_method == "auto":
        return "rate" if orderable else "chain"
    return settings.categorical_method


def engine_fit(columns, target, request, weights, n_threads: int, labels: list[str]) -> list:
    """The one engine fit of a set of columns; its refusals become ValueErrors naming
    columns."""
    with engine_errors(labels, request.criterion):
        return _engine.fit(columns, target, request, sample_weight=weights, n_threads=n_threads)


def zero_weight_error(failing: int | None, labels: list[str], criterion: str) -> ValueError:
    where = "a column" if failing is None else f"column {labels[failing]}"
    return ValueError(
        f"{where}: a bin of rows whose sample weights are all zero has no "
        f"{criterion} prediction; give those rows a positive weight or drop them"
    )


def failing_column(message: str) -> int | None:
    """The position of the column an engine message names, if it names one."""
    found = re.search(r"columns\[(\d+)\]", message)
    return int(found.group(1)) if found else None


def first_line(error: Exception) -> str:
    return str(error).splitlines()[0] if str(error) else type(error).__name__


@contextmanager
def engine_errors(labels: list[str], criterion: str | None = None):
    """The one translation of an engine call's errors: refusals as one-line ValueErrors
    naming the column (in the user's terms for a bin of zero weight), allocation failures
    as MemoryErrors naming it."""
    try:
        yield
    except MemoryError as error:
        raise memory_error(error, labels) from None
    except (ValueError, RuntimeError) as error:
        message = first_line(error)
        if criterion is not None and ZERO_WEIGHT_BIN in message:
            raise zero_weight_error(failing_column(message), labels, criterion) from None
        raise ValueError(name_columns(message, labels)) from None


def memory_error(error: MemoryError, labels: list[str]) -> MemoryError:
    message = first_line(error)
    if failing_column(message) is None:
        where = f"column {labels[0]}" if len(labels) == 1 else f"{len(labels)} columns"
        message = f"{where}: not enough memory ({message})"
    return MemoryError(name_columns(message, labels))


def name_columns(message: str, labels: list[str]) -> str:
    """Engine messages call columns by position; users know them by name."""

    def label(match):
        j = int(match.group(1))
        return f"column {labels[j]}" if j < len(labels) else match.group(0)

    return re.sub(r"columns\[(\d+)\]", label, message)


def warn_degenerate(records: list[dict], labels: list[str]) -> None:
    for label, record in zip(labels, records):
        if record["count"][:-1].sum() == 0:
            warnings.warn(
                f"column {label}: no finite value or category in training; it gets one "
                "empty bin plus the missing bin",
                DiscretizerWarning,
                stacklevel=3,
            )
        elif len(record["count"]) == 2:
            warnings.warn(
                f"column {label}: makes a single bin (no split passes the limits)",
                DiscretizerWarning,
                stacklevel=3,
            )

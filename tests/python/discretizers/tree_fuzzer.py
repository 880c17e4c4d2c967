"""A seeded property fuzzer of TreeDiscretizer and its saved documents.

Each case draws a small table (every dtype the estimator reads, with NaN, +-inf, values
beyond float32, awkward categories), a target, weights and parameters (mostly valid, some
not), fits, and checks what must always hold:

- a refusal is a one-line ValueError, and nothing else escapes (no TypeError, no
  NumPy RuntimeWarning; warnings are DiscretizerWarnings or scikit-learn's own);
- bins lie in range, missing values take the last bin, counts add up to the rows, and
  transforming the training table gives back the training counts;
- JSON and pickle round trips transform identically; n_jobs=1 and 2 give one model;
- set constraints hold unless a warning says one was dropped;
- a damaged document either loads into a working model or raises ValueError.

Run ``python tests/python/discretizers/tree_fuzzer.py --seconds 600`` (``make fuzz``);
the test suite runs it for a bounded time.
"""

from __future__ import annotations

import argparse
import copy
import json
import math
import pickle
import sys
import time
import traceback
import warnings
from collections import Counter

import numpy as np
import pandas as pd
from discretizers import DiscretizerWarning, TreeDiscretizer

FLOAT32_MAX = float(np.finfo(np.float32).max)
CRITERIA = ("gini", "entropy", "log_loss", "squared_error", "absolute_error")
ODD_CATEGORIES = [np.inf, -np.inf, -0.0, 0.0, 1, 1.0, True, False, "a", "b", 2.5, None, np.nan]


# What the refused cases were refused for, to see that the drawing reaches the fits.
REFUSALS: Counter = Counter()


class Failure(AssertionError):
    """An invariant that did not hold, with the case that broke it."""


# --- drawing cases ----------------------------------------------------------------------


def numeric_column(rng: np.random.Generator, n: int) -> np.ndarray:
    shape = rng.integers(0, 7)
    if shape == 0:
        x = rng.normal(size=n)
    elif shape == 1:
        x = rng.integers(-3, 4, n).astype(np.float64)
    elif shape == 2:
        x = np.exp(rng.normal(scale=4, size=n))
    elif shape == 3:
        x = np.full(n, rng.normal())
    elif shape == 4:
        x = rng.choice([3.5e38, -1e300, 1e39, 3.4e38, 1.0, -2.0, 1e-40], n)
    elif shape == 5:
        x = rng.normal(size=n).astype(np.float32)
    else:
        x = rng.integers(0, 2**40, n).astype(np.float64)
    if rng.random() < 0.5:
        holes = rng.random(n) < rng.random() * 0.5
        x = x.astype(np.float64)
        x[holes] = rng.choice([np.nan, np.inf, -np.inf], int(holes.sum()))
    return x


def categorical_column(rng: np.random.Generator, n: int) -> pd.Series:
    kind = rng.integers(0, 4)
    if kind == 0:
        levels = [f"L{i}" for i in range(int(rng.integers(1, 12)))]
        return pd.Series(rng.choice(levels, n), dtype=object)
    if kind == 1:
        return pd.Series(rng.choice([True, False], n))
    if kind == 2:
        picks = rng.integers(0, len(ODD_CATEGORIES), n)
        return pd.Series([ODD_CATEGORIES[i] for i in picks], dtype=object)
    levels = [f"c{i}" for i in range(int(rng.integers(1, 6)))]
    return pd.Series(pd.Categorical(rng.choice(levels, n), categories=levels[::-1]))


def draw_table(rng: np.random.Generator) -> pd.DataFrame:
    n = int(rng.integers(1, 250))
    columns = {}
    for j in range(int(rng.integers(1, 4))):
        column = categorical_column(rng, n) if rng.random() < 0.3 else numeric_column(rng, n)
        columns[f"x{j}"] = column
    frame = pd.DataFrame(columns)
    if rng.random() < 0.2:
        return frame.to_numpy() if all(frame.dtypes != object) else frame
    return frame


def draw_target(rng: np.random.Generator, criterion: str, n: int):
    if criterion in ("squared_error", "absolute_error"):
        y = rng.normal(size=n) * 10.0 ** rng.integers(-3, 4)
        if rng.random() < 0.05:
            y[0] = rng.choice([np.nan, 1e39])
        return y
    n_classes = int(rng.choice([1, 2, 2, 2, 3]))
    y = rng.integers(0, n_classes, n)
    if rng.random() < 0.3:
        y = np.array(["no", "yes", "maybe"])[y]
    return y


def draw_weights(rng: np.random.Generator, n: int):
    choice = rng.integers(0, 10)
    if choice < 3:
        return None
    if choice < 5:
        return np.ones(n)
    if choice < 7:
        return rng.integers(0, 4, n).astype(float)
    if choice < 9:
        return rng.random(n)
    return rng.choice([-1.0, np.nan, 0.0, 1.0], n)  # mostly refused


def pick(rng: np.random.Generator, options: list):
    """One of `options` as it is (rng.choice would make NumPy values of them)."""
    return options[int(rng.integers(0, len(options)))]


def maybe_numpy(rng: np.random.Generator, value):
    if not isinstance(value, (int, float)) or isinstance(value, bool) or rng.random() < 0.6:
        return value
    if isinstance(value, int):
        if abs(value) >= 2**15:
            return np.int64(value) if abs(value) < 2**63 else value
        return rng.choice([np.int64, np.int32, np.int16])(value)
    return rng.choice([np.float64, np.float32])(value)


def draw_params(rng: np.random.Generator, n_columns: int) -> dict:
    criterion = str(pick(rng, CRITERIA))
    classify = criterion in ("gini", "entropy", "log_loss")
    params = {
        "criterion": criterion,
        "max_bins": pick(rng, [None, 2, 3, 5, 10, 40]),
        "min_bin_size": pick(rng, [1, 2, 5, 0.01, 0.05, 0.2]),
        "min_gain": pick(rng, [0.0, 1e-7, 1e-3]),
        "max_depth": pick(rng, [None, 1, 3]),
        "encode": str(
            pick(
                rng,
                ["ordinal", "onehot", "woe", "rate", "prediction"]
                if classify
                else ["ordinal", "rate", "prediction"],
            )
        ),
        "method": "hist" if criterion != "absolute_error" and rng.random() < 0.3 else "exact",
        "max_hist_bins": pick(rng, [2, 16, 256, 2**24]),
        "categorical_method": pick(rng, ["auto", "auto", "rate", "chain"]),
        "min_category_size": pick(rng, [0, 3, 20, 0.1]),
    }
    params = {k: (v.item() if isinstance(v, np.generic) else v) for k, v in params.items()}
    if rng.random() < 0.3:
        if classify and rng.random() < 0.5:
            params["min_bin_n_event"] = float(pick(rng, [0.0, 1.0, 5.0]))
        params["monotonic_trend"] = pick(rng, 
            [None, "ascending", "descending", "auto", "peak", "valley",
             {int(rng.integers(-n_columns, n_columns)): "descending"}]
        )  # fmt: skip
        params["max_bin_size"] = pick(rng, [None, 0.5, 100])
        params["max_prebins"] = int(pick(rng, [2, 8, 20]))
        if rng.random() < 0.3:
            params["max_pvalue"] = float(pick(rng, [0.01, 0.3]))
        if classify and rng.random() < 0.2:
            params["min_event_rate_diff"] = float(pick(rng, [0.0, 0.05]))
        if rng.random() < 0.4:
            params["special_values"] = [float(pick(rng, [1.0, -2.0, 0.0]))]
        if rng.random() < 0.3:
            params["user_splits"] = sorted(float(v) for v in rng.normal(size=2))
    if rng.random() < 0.1:  # an invalid value somewhere
        name = str(pick(rng, list(params)))
        params[name] = pick(rng, [-1, True, "x", 1e400, 2**70, np.nan, [1], {}])
    return {k: maybe_numpy(rng, v) for k, v in params.items()}


# --- checking a fit ---------------------------------------------------------------------


def check(condition: bool, what: str):
    if not condition:
        raise Failure(what)


def missing_rows(X, binner, j: int) -> np.ndarray:
    column = X.iloc[:, j] if isinstance(X, pd.DataFrame) else pd.Series(X[:, j])
    if binner.feature_kinds_[j] == "numeric":
        values = pd.to_numeric(column, errors="coerce").to_numpy(dtype=np.float64)
        specials = binner.bin_specials_[j]
        codes = [c for group in specials for c in group]
        with np.errstate(over="ignore"):  # codes are compared in float32, as the engine does
            is_special = np.isin(values.astype(np.float32), np.array(codes, dtype=np.float32))
        return ~np.isfinite(values) & ~is_special
    return column.isna().to_numpy()


def check_model(binner, X, y, weights, params, caught) -> None:
    bins = binner.set_params(encode="ordinal").transform(X)
    binner.set_params(encode=params["encode"])
    n_rows = len(X)
    for j in range(binner.n_features_in_):
        n_bins = int(binner.n_bins_[j])
        column = bins[:, j].astype(np.int64)
        check(bool(np.all((column >= 0) & (column < n_bins))), f"column {j}: bin out of range")
        check(bool(np.all(column[missing_rows(X, binner, j)] == n_bins - 1)), "missing not last")
        counts = binner.bin_counts_[j]
        check(int(counts.sum()) == n_rows, f"column {j}: counts sum to {counts.sum()}")
        np.testing.assert_array_equal(
            np.bincount(column, minlength=n_bins), counts, err_msg=f"column {j}: counts"
        )
        check(n_bins - 1 - len(binner.bin_specials_[j] or []) >= 1, "no value bin")
    check_constraints(binner, params, caught)
    reference = binner.transform(X)
    for loaded in (
        TreeDiscretizer.from_json(binner.to_json()),
        pickle.loads(pickle.dumps(binner)),
        copy.deepcopy(binner),
    ):
        assert_same(loaded.transform(X), reference, "round trip")
    if binner.n_jobs in (None, 1):
        threaded = TreeDiscretizer(**{**binner.get_params(), "n_jobs": 2})
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DiscretizerWarning)
            threaded.fit(X, y, sample_weight=weights)
        check(threaded.set_params(n_jobs=binner.n_jobs).to_json() == binner.to_json(), "n_jobs")


def assert_same(a, b, what: str):
    if hasattr(a, "toarray"):
        a, b = a.toarray(), b.toarray()
    np.testing.assert_array_equal(np.asarray(a), np.asarray(b), err_msg=what)


def check_constraints(binner, params, caught) -> None:
    dropped = " ".join(str(w.message) for w in caught)
    max_bins = params.get("max_bins")
    constrained = any(
        params.get(k) is not None
        for k in ("monotonic_trend", "max_bin_size", "min_bin_n_event", "user_splits",
                  "special_values")
    )  # fmt: skip
    for j in range(binner.n_features_in_):
        value_bins = int(binner.n_bins_[j]) - 1 - len(binner.bin_specials_[j] or [])
        if max_bins is not None and "max_bins" not in dropped:
            check(value_bins <= int(max_bins), f"column {j}: {value_bins} bins > {max_bins}")
        trend = params.get("monotonic_trend")
        if (
            constrained
            and trend in ("ascending", "descending")
            and hasattr(binner, "bin_woe_")
            and "monotonic_trend" not in dropped
            and binner.feature_kinds_[j] == "numeric"
        ):
            rates = binner.binning_table(j)["event_rate"].to_numpy()[:value_bins]
            steps = np.diff(rates[np.isfinite(rates)])
            ok = np.all(steps > 0) if trend == "ascending" else np.all(steps < 0)
            check(bool(ok), f"column {j}: trend {trend} broken: {rates}")


# --- damaged documents ------------------------------------------------------------------

ODD_VALUES = [None, -1, 0, 2**64, 10**400, 1e308, 5e-324, -math.inf, "x", "", [], {}, [[[]]],
              {"by_column": 3}, {"float": "inf"}, True, 0.5]  # fmt: skip


def nodes(value, path=()):
    yield path, value
    if isinstance(value, dict):
        for key, item in value.items():
            yield from nodes(item, (*path, key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from nodes(item, (*path, index))


def mutate(rng: np.random.Generator, document: dict) -> dict:
    document = copy.deepcopy(document)
    paths = [p for p, _ in nodes(document) if p]
    for _ in range(int(rng.integers(1, 4))):
        path = paths[int(rng.integers(0, len(paths)))]
        parent = document
        try:
            for key in path[:-1]:
                parent = parent[key]
            action = rng.integers(0, 4)
            if action == 0 and isinstance(parent, dict):
                del parent[path[-1]]
            elif action == 1:
                deep = ODD_VALUES[int(rng.integers(0, len(ODD_VALUES)))]
                for _ in range(int(rng.integers(1, 3000))):
                    deep = [deep]
                parent[path[-1]] = deep
            else:
                parent[path[-1]] = copy.deepcopy(ODD_VALUES[int(rng.integers(0, len(ODD_VALUES)))])
        except (KeyError, IndexError, TypeError):
            continue  # an earlier mutation removed this path
    return document


def check_document(rng: np.random.Generator, binner, X) -> None:
    damaged = mutate(rng, json.loads(binner.to_json()))
    try:
        text = json.dumps(damaged)
    except (ValueError, RecursionError):
        text = None
    loaders = []
    try:
        pickled = pickle.dumps(_with_state(damaged))
        loaders.append(lambda: pickle.loads(pickled))
    except RecursionError:
        pass  # deeper than pickle itself writes
    if text is not None:
        loaders.append(lambda: TreeDiscretizer.from_json(text))
    for load in loaders:
        try:
            loaded = load()
        except ValueError as error:
            check("\n" not in str(error), f"multi-line error: {error}")
            continue
        if hasattr(loaded, "n_bins_") and loaded.n_features_in_ == binner.n_features_in_:
            try:
                bins = loaded.set_params(encode="ordinal").transform(X)
            except ValueError:
                continue  # the damage changed what the model expects of X
            check(bool(np.all(bins < loaded.n_bins_)), "loaded model bins out of range")
            for woe in getattr(loaded, "bin_woe_", []):
                check(bool(np.all(np.isfinite(woe))), "loaded model has infinite WoE")


class _State:
    """Pickles as a TreeDiscretizer whose state is any document."""

    def __init__(self, state):
        self.state = state

    def __reduce__(self):
        return (TreeDiscretizer.__new__, (TreeDiscretizer,), self.state)


def _with_state(document):
    return _State(document)


# --- the loop ---------------------------------------------------------------------------


def run_case(rng: np.random.Generator) -> str:
    X = draw_table(rng)
    params = draw_params(rng, X.shape[1])
    criterion = params["criterion"] if isinstance(params["criterion"], str) else "gini"
    y = draw_target(rng, criterion, len(X))
    weights = draw_weights(rng, len(X))
    binner = TreeDiscretizer(**params)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            binner.fit(X, y, sample_weight=weights)
        except ValueError as error:
            check("\n" not in str(error), f"multi-line error: {error}")
            check_warnings(caught)
            REFUSALS[str(error).split(";")[0][:80]] += 1
            return "refused"
        check_warnings(caught)
        check_model(binner, X, y, weights, params, caught)
        check_warnings(caught)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DiscretizerWarning)
        warnings.simplefilter("error", RuntimeWarning)
        check_document(rng, binner, X)
    return "fitted"


def check_warnings(caught) -> None:
    for w in caught:
        allowed = issubclass(w.category, DiscretizerWarning) or (
            issubclass(w.category, UserWarning) and "feature names" in str(w.message)
        )
        check(allowed, f"{w.filename}:{w.lineno}: {w.category.__name__}: {w.message}")


def fuzz(seconds: float, seed: int, out=sys.stdout) -> dict:
    """Runs cases until `seconds` have passed; raises Failure naming the seed and case of the
    first broken invariant. Returns the tally of cases."""
    deadline = time.monotonic() + seconds
    tally = {"fitted": 0, "refused": 0}
    case = 0
    while time.monotonic() < deadline:
        rng = np.random.default_rng([seed, case])
        try:
            tally[run_case(rng)] += 1
        except Exception as error:  # noqa: BLE001 (any escape is a finding, with its case)
            detail = traceback.format_exc(limit=-8)
            raise Failure(f"seed {seed} case {case}: {type(error).__name__}: {error}\n{detail}")
        case += 1
    print(f"fuzz: seed {seed}, {case} cases ({tally['fitted']} fitted, "
          f"{tally['refused']} refused), no failure", file=out)  # fmt: skip
    return tally


def replay(seed: int, case: int) -> str:
    """Runs one case again, to debug a reported failure."""
    return run_case(np.random.default_rng([seed, case]))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=600.0)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("--case", type=int, default=None, help="replay one case")
    arguments = parser.parse_args()
    if arguments.case is not None:
        print(replay(arguments.seed, arguments.case))
    else:
        fuzz(arguments.seconds, arguments.seed)
        for reason, count in REFUSALS.most_common(8):
            print(f"  refused {count:6d}: {reason}")

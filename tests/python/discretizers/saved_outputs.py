"""Digests of everything a fitted TreeDiscretizer puts out, over a fixed set of seeded
models: numeric and categorical columns, every criterion, the histogram fit, constrained
fits with every constraint kind, special values, user splits and weights.

The digests in ``saved_outputs.json`` were taken from a known-good build; a change that
is meant to keep every result bit-identical must leave them all equal. A change that is
meant to alter results regenerates them on purpose:

    python tests/python/discretizers/saved_outputs.py --save
"""

from __future__ import annotations

import argparse
import hashlib
import json
import sys
import warnings
import zlib
from pathlib import Path

import numpy as np
import pandas as pd
from discretizers import TreeDiscretizer

SAVED = Path(__file__).with_name("saved_outputs.json")
N_TRAIN, N_TEST = 900, 300


def table(rng: np.random.Generator, n: int) -> pd.DataFrame:
    lognormal = np.exp(rng.normal(scale=1.5, size=n))
    levels = rng.integers(0, 9, n).astype(np.float64)
    coded = rng.normal(size=n)
    coded[rng.random(n) < 0.08] = -999.0
    coded[rng.random(n) < 0.05] = -1.0
    coded[rng.random(n) < 0.07] = np.nan
    wide = rng.normal(scale=1e30, size=n).astype(np.float32)
    wide[rng.random(n) < 0.03] = np.inf
    city = rng.choice([f"c{k:02d}" for k in range(14)], n, p=zipf(14))
    city = pd.Series(city, dtype=object)
    city[rng.random(n) < 0.04] = None
    flag = pd.Series(rng.random(n) < 0.3)
    return pd.DataFrame(
        {
            "lognormal": lognormal,
            "levels": levels,
            "coded": coded,
            "wide": wide,
            "city": city,
            "flag": flag,
        }
    )


def zipf(k: int) -> np.ndarray:
    p = 1.0 / np.arange(1, k + 1)
    return p / p.sum()


def targets(rng: np.random.Generator, X: pd.DataFrame) -> dict[str, np.ndarray]:
    city_effect = X["city"].map(lambda c: 0.0 if c is None else int(c[1:]) / 7.0).to_numpy()
    signal = np.log(X["lognormal"].to_numpy()) + 0.3 * X["levels"].to_numpy() + city_effect
    signal = np.nan_to_num(signal) + rng.normal(size=len(X))
    binary = np.where(signal > np.median(signal), "bad", "good")
    multiclass = np.digitize(signal, np.quantile(signal, [0.3, 0.7]))
    regression = signal + rng.standard_t(3, size=len(X))
    return {"binary": binary, "multiclass": multiclass, "regression": regression}


SPECIALS = {"coded": [-999, [-1, 0.5]]}
CASES: dict[str, tuple[str, dict]] = {
    "gini": ("binary", {"monotonic_trend": None}),
    "defaults": ("binary", {}),
    "defaults regression": ("regression", {"criterion": "squared_error"}),
    "defaults multiclass": ("multiclass", {}),
    "gini chain": ("binary", {"categorical_method": "chain", "monotonic_trend": None}),
    "rate raw": (
        "regression",
        {"criterion": "squared_error", "min_category_size": 0, "monotonic_trend": None},
    ),
    "entropy multiclass": ("multiclass", {"criterion": "entropy", "max_bins": 6}),
    "gini multiclass depth": ("multiclass", {"max_depth": 2, "min_bin_size": 20}),
    "squared error": ("regression", {"criterion": "squared_error", "max_bins": None}),
    "absolute error": ("regression", {"criterion": "absolute_error", "min_bin_size": 0.08}),
    "hist gini": ("binary", {"method": "hist", "max_hist_bins": 16}),
    "hist squared error": (
        "regression",
        {"criterion": "squared_error", "method": "hist", "max_hist_bins": 32},
    ),
    "ascending": ("binary", {"monotonic_trend": "ascending"}),
    "descending": ("binary", {"monotonic_trend": "descending", "max_prebins": 12}),
    "auto": ("binary", {"monotonic_trend": "auto"}),
    "peak": ("binary", {"monotonic_trend": "peak", "min_prebin_size": 0.02}),
    "valley regression": (
        "regression",
        {"criterion": "squared_error", "monotonic_trend": "valley"},
    ),
    "bin sizes": ("binary", {"max_bin_size": 0.3, "min_bin_size": 0.1}),
    "event counts": ("binary", {"min_bin_n_event": 30.0, "min_bin_n_nonevent": 40.0}),
    "user splits": ("binary", {"user_splits": {"lognormal": [1.0, 2.5], "levels": [4.5]}}),
    "specials": ("binary", {"special_values": SPECIALS}),
    "specials regression": (
        "regression",
        {"criterion": "absolute_error", "special_values": SPECIALS},
    ),
    "specials multiclass": ("multiclass", {"criterion": "entropy", "special_values": SPECIALS}),
    "per column trends": (
        "binary",
        {
            "monotonic_trend": {"lognormal": "auto", "coded": "peak"},
            "special_values": SPECIALS,
            "max_bins": 4,
        },
    ),
    "grouped hist": (
        "binary",
        {
            "method": "hist",
            "max_hist_bins": 24,
            "monotonic_trend": "auto",
            "special_values": SPECIALS,
        },
    ),
    "unmeetable": ("binary", {"max_bin_size": 0.05, "max_bins": 3}),
    "weights": ("binary", {"monotonic_trend": "ascending", "pos_label": "good"}),
}
WEIGHTED = {"weights", "squared error", "hist squared error", "specials multiclass"}


def digest(*parts) -> str:
    h = hashlib.sha256()
    for part in parts:
        if isinstance(part, np.ndarray):
            h.update(str(part.dtype).encode())
            h.update(np.ascontiguousarray(part).tobytes())
        else:
            h.update(str(part).encode())
    return h.hexdigest()[:16]


def outputs(name: str) -> dict[str, str]:
    target_kind, params = CASES[name]
    if not name.startswith("defaults"):
        # Every other case names its trend, none unless it is about one.
        params = {"monotonic_trend": None, **params}
    rng = np.random.default_rng(zlib.crc32(name.encode()))
    X = table(rng, N_TRAIN + N_TEST)
    y = targets(rng, X)[target_kind]
    weights = rng.gamma(2.0, size=len(X)) if name in WEIGHTED else None
    train, test = X.iloc[:N_TRAIN], X.iloc[N_TRAIN:].copy()
    test.loc[test.index[:5], "city"] = "never seen"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        model = TreeDiscretizer(**params).fit(
            train, y[:N_TRAIN], None if weights is None else weights[:N_TRAIN]
        )
    result = {
        "warnings": digest(*sorted(str(w.message) for w in caught)),
        "json": digest(model.to_json()),
        "ordinal": digest(model.transform(train), model.transform(test)),
        "tables": digest(
            *(model.binning_table(c).to_csv() for c in train.columns), model.summary().to_csv()
        ),
    }
    classify = target_kind != "regression"
    for encode in ("prediction", "onehot-dense", "rate") + (("woe",) if classify else ()):
        model.set_params(encode=encode)
        result[encode] = digest(model.transform(test))
    return result


def all_outputs() -> dict[str, dict[str, str]]:
    return {name: outputs(name) for name in CASES}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--save", action="store_true", help="overwrite the saved digests")
    args = parser.parse_args()
    current = all_outputs()
    if args.save:
        SAVED.write_text(json.dumps(current, indent=1, sort_keys=True) + "\n")
        print(f"saved {len(current)} cases to {SAVED}")
        return 0
    saved = json.loads(SAVED.read_text())
    differ = [
        f"{case}: {part}"
        for case in sorted(set(saved) | set(current))
        for part in sorted(set(saved.get(case, {})) | set(current.get(case, {})))
        if saved.get(case, {}).get(part) != current.get(case, {}).get(part)
    ]
    print("\n".join(differ) or "all outputs equal the saved ones")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())

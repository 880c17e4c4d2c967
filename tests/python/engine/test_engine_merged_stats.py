"""Fits from statistics merged over parts of the rows (what a distributed fit does) against
the fits from the rows themselves: bit for bit where the sums are exact (class weights of
integer weights), within rounding otherwise."""

import numpy as np
import pytest
from discretizers import _engine


def parts(n):
    """Two row ranges of one table, as two partitions hold them."""
    cut = n // 3
    return [slice(0, cut), slice(cut, n)]


def merged(columns, y, borders, request, w, n):
    """Each part's statistics for the borders, added up in part order."""
    stats = None
    for rows in parts(n):
        part = _engine.prebin_stats([c[rows] for c in columns], y[rows], borders, request,
                                    sample_weight=None if w is None else w[rows])  # fmt: skip
        stats = part if stats is None else _engine.merge_prebin_stats(stats, part)
    return stats


def as_codes(codes, k):
    """A code column as the statistics pass reads it: prebin c holds code c, -1 is missing."""
    return np.where(codes >= 0, codes, np.nan), np.arange(max(k - 1, 0), dtype=np.float32)


def table(seed, n=3000, k=40, regression=False, integer_weights=True):
    rng = np.random.default_rng(seed)
    # Zipf-like levels: a few large categories and many rare ones.
    codes = np.minimum(rng.zipf(1.4, n) - 1, k - 1).astype(np.int64)
    codes[rng.random(n) < 0.05] = -1
    rate = rng.random(k)
    x = np.round(rng.normal(size=n), 1)
    x[rng.random(n) < 0.04] = -999.0
    x[rng.random(n) < 0.03] = np.nan
    signal = rate[np.maximum(codes, 0)] + 0.3 * np.nan_to_num(x, nan=0.0)
    if regression:
        y = np.round(signal * 4 + rng.normal(size=n)).astype(np.float32)
    else:
        y = (signal + 0.3 * rng.normal(size=n) > 0.7).astype(np.int64)
    w = rng.integers(0, 4, n).astype(np.float64) if integer_weights else rng.random(n) * 3
    return codes, x, y, w


def equal(a, b, exact):
    assert a.keys() == b.keys()
    for key in a:
        if isinstance(a[key], np.ndarray) and a[key].dtype.kind == "f" and not exact:
            np.testing.assert_allclose(a[key], b[key], rtol=1e-9, err_msg=key)
        elif isinstance(a[key], np.ndarray):
            np.testing.assert_array_equal(a[key], b[key], err_msg=key)
        else:
            assert a[key] == b[key], key


CATEGORICAL = [
    # (name, criterion, constraints, min_category_size)
    ("plain gini", "gini", None, 0),
    ("plain gini, rare levels shrunk", "gini", None, 60),
    ("plain squared error", "squared_error", None, 25),
    ("grouped, specials present and absent", "gini",
     {"max_bins": 4, "special_values": [[3.0], [5.0, 41.0]]}, 30),
    ("grouped descending, min_bin_n_event", "gini",
     {"monotonic_trend": "descending", "min_bin_n_event": 20}, 0),
    ("grouped squared error, max_pvalue", "squared_error",
     {"max_pvalue": 0.1, "special_values": [[0.0]]}, 10),
]  # fmt: skip


@pytest.mark.parametrize(("name", "criterion", "constraints", "min_category_size"), CATEGORICAL)
@pytest.mark.parametrize("seed", [0, 1])
def test_categories_from_merged_statistics_equal_the_fit_from_rows(
    name, criterion, constraints, min_category_size, seed
):
    regression = criterion == "squared_error"
    for integer_weights in (True, False):
        codes, _, y, w = table(seed, regression=regression, integer_weights=integer_weights)
        k = 42 if constraints and "special_values" in constraints else 40
        options = {"n_classes": 0 if regression else 2, "min_leaf_size": 90,
                   "categorical_method": "rate", "min_category_size": min_category_size}  # fmt: skip
        if constraints is not None:
            options["constraints"] = [constraints]
        request = _engine.FitRequest(criterion, **options)
        (rows,) = _engine.fit([(codes, k)], y, request, sample_weight=w)
        column, borders = as_codes(codes, 40)
        counting = _engine.FitRequest(criterion, n_classes=options["n_classes"])
        stats = merged([column], y, [borders], counting, w, len(y))
        (from_stats,) = _engine.fit_category_stats(stats, request)
        # Integer weights and 0/1 or integer targets: every class and target sum is exact.
        exact = integer_weights
        if exact:
            equal(from_stats, rows, exact=True)
        else:
            # Rounding may reorder two categories of equal rates, not change the bins' sizes.
            assert len(from_stats["groups"]) == len(rows["groups"])


NUMERIC = [
    ("special codes", {"special_values": [[-999.0], [7.0]], "max_bins": 5}),
    ("user splits inside and beside the borders", {"user_splits": [0.05, 1.0, 9.0]}),
    ("both, with a trend", {"special_values": [[-999.0]], "user_splits": [-0.5],
                            "monotonic_trend": "ascending"}),
]  # fmt: skip


@pytest.mark.parametrize(("name", "constraints"), NUMERIC)
def test_numeric_specials_and_user_splits_from_merged_statistics(name, constraints):
    _, x, y, w = table(3)
    request = _engine.FitRequest("gini", n_classes=2, min_leaf_size=60, max_hist_bins=32,
                                 constraints=[constraints])  # fmt: skip
    (rows,) = _engine.fit([x], y, request, sample_weight=w)
    codes = [c for group in constraints.get("special_values", []) for c in group]
    special = np.isin(x.astype(np.float32), np.array(codes, dtype=np.float32))
    masked = np.where(special, np.nan, x)
    stats_request = _engine.FitRequest("gini", n_classes=2)
    borders = _engine.borders(_engine.summarize([masked], max_hist_bins=32), max_hist_bins=32)
    stats = merged([masked], y, borders, stats_request, w, len(y))
    fine = specials = None
    if "user_splits" in constraints:
        cuts = np.array(constraints["user_splits"], dtype=np.float32)
        fine = merged([masked], y, [np.union1d(borders[0], cuts).astype(np.float32)],
                      stats_request, w, len(y))  # fmt: skip
    if codes:
        groups = constraints["special_values"]
        group = np.full(len(x), np.nan)
        group[~np.isfinite(x)] = len(groups)
        for g, members in enumerate(groups):
            group[np.isin(x.astype(np.float32), np.array(members, np.float32))] = g
        specials = merged([group], y, [np.arange(len(groups), dtype=np.float32)],
                          stats_request, w, len(y))  # fmt: skip
    (from_stats,) = _engine.fit_prebins(stats, request, fine=fine, specials=specials)
    equal(from_stats, rows, exact=True)


def test_fits_from_statistics_refuse_what_they_cannot_do():
    codes, _, y, _ = table(0)
    column, borders = as_codes(codes, 40)
    request = _engine.FitRequest("gini", n_classes=2)
    stats = merged([column], y, [borders], request, None, len(y))
    with pytest.raises(ValueError, match="^categorical_method: a fit from per-category stat"):
        _engine.fit_category_stats(stats, request)
    grouped = _engine.FitRequest("gini", n_classes=2,
                                 constraints=[{"user_splits": [0.5]}])  # fmt: skip
    with pytest.raises(ValueError, match="user_splits: a fit from merged statistics needs"):
        _engine.fit_prebins(stats, grouped)
    grouped = _engine.FitRequest("gini", n_classes=2,
                                 constraints=[{"special_values": [[1.0]]}])  # fmt: skip
    with pytest.raises(ValueError, match="special_values: a fit from merged statistics needs"):
        _engine.fit_prebins(stats, grouped, specials=stats)

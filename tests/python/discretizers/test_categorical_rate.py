"""Categories grouped by rate order: the first split is the best over every subset of the
categories, rare categories are ordered by their shrunk rate, and "auto" picks the method a
target can use."""

import itertools

import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer, _engine
from sklearn.model_selection import StratifiedKFold


def gini_cost(y, w):
    total = w.sum()
    if total <= 0:
        return 0.0
    share = np.array([w[y == c].sum() for c in (0, 1)]) / total
    return total * (1 - (share**2).sum())


def entropy_cost(y, w):
    total = w.sum()
    share = np.array([w[y == c].sum() for c in (0, 1)]) / total
    share = share[share > 0]
    return -total * (share * np.log2(share)).sum()


def squared_cost(y, w):
    mean = np.average(y, weights=w)
    return (w * (y - mean) ** 2).sum()


COSTS = {"gini": gini_cost, "entropy": entropy_cost, "squared_error": squared_cost}


def drawn_column(rng, k, criterion):
    counts = rng.integers(1, 40, k)
    codes = np.repeat(np.arange(k), counts)
    rng.shuffle(codes)
    level = rng.random(k)
    w = rng.choice([0.5, 1.0, 2.0, 3.0], len(codes))
    if criterion == "squared_error":
        y = 4 * level[codes] + rng.normal(size=len(codes))
    else:
        y = (rng.random(len(codes)) < level[codes]).astype(int)
    return codes, y, w


@pytest.mark.parametrize("criterion", sorted(COSTS))
@pytest.mark.parametrize("seed", range(12))
def test_the_split_is_the_best_over_every_subset_of_categories(criterion, seed):
    rng = np.random.default_rng(seed)
    k = int(rng.integers(2, 11))
    codes, y, w = drawn_column(rng, k, criterion)
    frame = pd.DataFrame({"c": pd.Categorical(codes)})
    fitted = TreeDiscretizer(
        criterion=criterion, categorical_method="rate", min_category_size=0, max_bins=2,
        min_bin_size=1, min_gain=0.0, monotonic_trend=None,
    ).fit(frame, y, sample_weight=w)  # fmt: skip
    cost = COSTS[criterion]
    left = np.isin(codes, fitted.bin_categories_[0][0])
    found = cost(y[left], w[left]) + cost(y[~left], w[~left])
    best = min(
        cost(y[inside], w[inside]) + cost(y[~inside], w[~inside])
        for size in range(1, k)
        for subset in itertools.combinations(range(k), size)
        for inside in [np.isin(codes, subset)]
    )
    assert found <= best + 1e-9 * max(1.0, abs(best))


def test_rare_categories_are_ordered_by_their_shrunk_rate():
    # With no limits every category is its own bin, in rate order: the order is the groups'.
    events = {"a": (10, 100), "b": (40, 100), "c": (70, 100), "rare": (3, 3), "none": (0, 2)}
    codes = np.concatenate([[c] * n for c, (_, n) in events.items()])
    y = np.concatenate([[1] * e + [0] * (n - e) for e, n in events.values()])
    column = pd.Categorical(codes)
    categories = list(column.categories)
    order = {}
    for m in (0, 20):
        request = _engine.FitRequest(
            "gini", n_classes=2, min_gain=0.0, categorical_method="rate", min_category_size=m
        )
        (model,) = _engine.fit([(column.codes.astype(np.int32), len(categories))], y, request)
        order[m] = [categories[g[0]] for g in model["groups"]]
    assert order[0] == ["none", "a", "b", "c", "rare"]
    overall = y.mean()
    shrunk = {c: (e + 20 * overall) / (n + 20) if n < 20 else e / n for c, (e, n) in events.items()}
    assert order[20] == sorted(shrunk, key=shrunk.get) == ["a", "none", "b", "rare", "c"]


@pytest.mark.parametrize(
    ("criterion", "n_classes", "method"),
    [("gini", 2, "rate"), ("entropy", 2, "rate"), ("squared_error", 0, "rate"),
     ("gini", 3, "chain"), ("absolute_error", 0, "chain")],
)  # fmt: skip
def test_auto_orders_by_rate_where_one_rate_orders_the_categories(criterion, n_classes, method):
    rng = np.random.default_rng(1)
    codes = rng.integers(0, 6, 600)
    effect = np.array([0.0, 2.0, 0.5, 1.5, 1.0, 2.5])[codes] + rng.normal(size=600)
    y = np.digitize(effect, np.quantile(effect, [0.5] if n_classes == 2 else [0.3, 0.7]))
    y = effect if n_classes == 0 else y
    frame = pd.DataFrame({"c": pd.Categorical(codes)})
    auto = TreeDiscretizer(criterion=criterion, max_bins=3).fit(frame, y)
    chosen = TreeDiscretizer(criterion=criterion, max_bins=3, categorical_method=method).fit(
        frame, y
    )
    assert auto.bin_categories_ == chosen.bin_categories_
    if method == "chain":
        with pytest.raises(ValueError, match="^categorical_method='rate' orders categories"):
            TreeDiscretizer(criterion=criterion, categorical_method="rate").fit(frame, y)


def test_a_zipf_code_column_is_grouped_by_rate_not_left_over():
    # Many levels with rates spread over (0, 1): the chain leaves most rows in a leftover bin
    # whatever their rate; rate order bins them by rate.
    rng = np.random.default_rng(7)
    k, n = 400, 40_000
    p = 1.0 / np.arange(1, k + 1) ** 1.1
    codes = rng.choice(k, n, p=p / p.sum())
    rate = rng.beta(2, 5, k)
    y = (rng.random(n) < rate[codes]).astype(int)
    frame = pd.DataFrame({"zip": pd.Series(codes.astype(str), dtype=object)})
    train, test = slice(0, n // 2), slice(n // 2, n)
    aucs = {}
    for method in ("rate", "chain"):
        fitted = TreeDiscretizer(categorical_method=method, encode="woe").fit(
            frame.iloc[train], y[train]
        )
        aucs[method] = auc(fitted.transform(frame.iloc[test])[:, 0], y[test])
    assert aucs["rate"] > aucs["chain"] + 0.02


def auc(score, y):
    order = np.argsort(score, kind="stable")
    ranks = pd.Series(score[order]).rank().to_numpy()
    positives = y[order] == 1
    n_pos, n_neg = positives.sum(), (~positives).sum()
    return (ranks[positives].sum() - n_pos * (n_pos + 1) / 2) / (n_pos * n_neg)


def test_out_of_fold_fit_transform_does_not_leak_the_target_of_noise_levels():
    # Levels without signal: their in-sample rates fit the noise, the out-of-fold ones cannot.
    rng = np.random.default_rng(3)
    codes = rng.integers(0, 300, 6000).astype(str)
    y = rng.integers(0, 2, 6000)
    frame = pd.DataFrame({"noise": pd.Series(codes, dtype=object)})
    params = {"encode": "rate", "min_category_size": 0, "max_bins": None, "min_bin_size": 1}
    leaky = TreeDiscretizer(**params).fit_transform(frame, y)[:, 0]
    crossed = TreeDiscretizer(cv=5, **params)
    out_of_fold = crossed.fit_transform(frame, y)[:, 0]
    assert auc(leaky, y) > 0.6 and abs(auc(out_of_fold, y) - 0.5) < 0.03
    # The model kept is the one fitted on every row; transform uses it.
    whole = TreeDiscretizer(**params).fit(frame, y)
    assert crossed.bin_categories_ == whole.bin_categories_
    np.testing.assert_array_equal(crossed.transform(frame), whole.transform(frame))
    # Each row's output is its fold's model's, the folds stratified with a fixed seed.
    folds = StratifiedKFold(5, shuffle=True, random_state=0).split(frame, y)
    train, test = next(iter(folds))
    part = TreeDiscretizer(**params).fit(frame.iloc[train], y[train])
    np.testing.assert_array_equal(out_of_fold[test], part.transform(frame.iloc[test])[:, 0])
    ordinal = TreeDiscretizer(cv=5, **{**params, "encode": "ordinal"}).set_output(
        transform="pandas"
    )
    assert ordinal.fit_transform(frame, y).equals(ordinal.transform(frame))

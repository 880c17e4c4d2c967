"""Scorecard constraints through TreeDiscretizer: the bins are the best grouping of the
prebins (checked against every partition), every constraint holds, infeasible ones are
dropped with a warning, and special codes and user cuts reach transform, tables and files."""

import itertools
import json
import pickle
import re
import warnings

import numpy as np
import pandas as pd
import pytest
import scipy.stats
from discretizers import DiscretizerWarning, TreeDiscretizer
from discretizers._woe import woe_iv
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

TRENDS = [None, "ascending", "descending", "auto", "peak", "valley", "auto_shape"]


def strictly(rates, trend):
    steps = np.sign(np.diff(rates))
    if trend == "ascending":
        return bool(np.all(steps > 0))
    if trend == "descending":
        return bool(np.all(steps < 0))
    if trend in ("auto", "auto_shape"):
        shapes = ("ascending", "descending") + (("peak", "valley") if trend == "auto_shape" else ())
        return any(strictly(rates, shape) for shape in shapes)
    turn = int(np.argmax(rates)) if trend == "peak" else int(np.argmin(rates))
    first, second = ("ascending", "descending") if trend == "peak" else ("descending", "ascending")
    return strictly(rates[: turn + 1], first) and strictly(rates[turn:], second)


def holds(groups, limits):
    """Whether groups (rows of per-bin [rows, events, non-events]) meet every limit."""
    rows, events, non_events = groups.T
    rates = events / np.maximum(events + non_events, 1e-300)
    trend = limits.get("monotonic_trend")
    weights = events + non_events
    pairs = zip(events[:-1], weights[:-1], events[1:], weights[1:])
    return (
        all(two_proportion_pvalue(*pair) <= limits.get("max_pvalue", 1.0) for pair in pairs)
        and np.all(np.abs(np.diff(rates)) >= limits.get("min_event_rate_diff", 0.0))
        and rows.min() >= limits.get("min_bin_size", 0)
        and rows.max() <= limits.get("max_bin_size", np.inf)
        and events.min() >= (limits.get("min_bin_n_event") or 0)
        and non_events.min() >= (limits.get("min_bin_n_nonevent") or 0)
        and len(groups) <= (limits.get("max_bins") or np.inf)
        and (trend is None or (np.all(events + non_events > 0) and strictly(rates, trend)))
    )


def two_proportion_pvalue(e1, w1, e2, w2):
    """scipy's normal tail of the pooled two-proportion z statistic; 1 without spread."""
    pooled = (e1 + e2) / (w1 + w2)
    spread = pooled * (1 - pooled) * (1 / w1 + 1 / w2)
    if not spread > 0:
        return 1.0
    return 2 * scipy.stats.norm.sf(abs(e1 / w1 - e2 / w2) / np.sqrt(spread))


def best_iv(prebins, missing, limits, forced=()):
    """Greatest column IV over every partition of the prebins that meets the limits;
    "auto_shape" takes a peak or valley only when it gains 10% more IV over one value bin
    than the best monotone binning."""
    if limits.get("monotonic_trend") == "auto_shape":
        one = woe_iv(*np.vstack([prebins[:, 1:].sum(axis=0), missing]).T)[1].sum()
        best = {
            shape: best_iv(prebins, missing, {**limits, "monotonic_trend": shape}, forced)
            for shape in ("ascending", "descending", "peak", "valley")
        }
        monotone = max(best["ascending"], best["descending"])
        turned = max(best["peak"], best["valley"])
        return turned if turned - one > 1.1 * (monotone - one) else monotone
    best = -np.inf
    k = len(prebins)
    for chosen in itertools.product([0, 1], repeat=k - 1):
        cuts = [c + 1 for c in range(k - 1) if chosen[c]]
        if not set(forced) <= set(cuts):
            continue
        groups = np.array([prebins[a:b].sum(axis=0) for a, b in itertools.pairwise([0, *cuts, k])])
        if holds(groups, limits):
            table = np.vstack([groups[:, 1:], missing])
            best = max(best, woe_iv(table[:, 0], table[:, 1])[1].sum())
    return best


def scored_column(seed, n, missing_share):
    rng = np.random.default_rng(seed)
    x = np.round(rng.normal(size=n), 1)
    p = 1 / (1 + np.exp(-(1.5 * x - 0.3 * x**2)))
    y = (rng.random(n) < p).astype(int)
    x[rng.random(n) < missing_share] = np.nan
    return x.reshape(-1, 1), y


@given(
    seed=st.integers(0, 10_000),
    n=st.integers(40, 300),
    trend=st.sampled_from(TRENDS),
    min_bin_size=st.integers(1, 30),
    max_bins=st.sampled_from([None, 2, 3, 5]),
    min_bin_n_event=st.sampled_from([0, 3, 10]),
    max_bin_size=st.sampled_from([None, 0.6, 120]),
    max_pvalue=st.sampled_from([None, None, 0.01, 0.2]),
    min_event_rate_diff=st.sampled_from([None, None, 0.05, 0.2]),
)
@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
def test_bins_are_the_best_grouping_of_the_prebins_and_meet_every_constraint(
    seed, n, trend, min_bin_size, max_bins, min_bin_n_event, max_bin_size, max_pvalue,
    min_event_rate_diff,
):
    X, y = scored_column(seed, n, missing_share=0.1)
    plain = TreeDiscretizer(max_bins=8, min_bin_size=3, monotonic_trend=None).fit(X, y)
    params = {
        "monotonic_trend": trend,
        "min_bin_size": min_bin_size,
        "max_bins": max_bins,
        "min_bin_n_event": min_bin_n_event,
        "max_bin_size": max_bin_size,
        "max_pvalue": max_pvalue,
        "min_event_rate_diff": min_event_rate_diff,
    }
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fitted = TreeDiscretizer(max_prebins=8, min_prebin_size=3, **params).fit(X, y)
    relaxed = {m.group(1) for w in caught for m in [re.search(r"meets (\w+)", str(w.message))] if m}

    finite = int(np.isfinite(X).sum())
    limits = {k: v for k, v in params.items() if v is not None and k not in relaxed}
    if isinstance(limits.get("max_bin_size"), float):
        limits["max_bin_size"] = finite * 3 // 5
    # Prebins: the plain tree's bins, its rows, events and non-events.
    weights = plain.bin_class_weights_[0]
    prebins = np.column_stack([plain.bin_counts_[0], weights[:, 1], weights[:, 0]])[:-1]
    expected = best_iv(prebins, weights[-1][::-1], limits)

    assert set(fitted.bin_edges_[0]) <= set(plain.bin_edges_[0])
    assert fitted.information_value_[0] == pytest.approx(expected, rel=1e-12, abs=1e-12)
    w = fitted.bin_class_weights_[0][:-1]
    groups = np.column_stack([fitted.bin_counts_[0][:-1], w[:, 1], w[:, 0]])
    assert holds(groups, limits)
    np.testing.assert_array_equal(fitted.bin_counts_[0][-1], plain.bin_counts_[0][-1])


def test_without_constraints_the_plain_tree_is_kept_bit_for_bit():
    X, y = scored_column(3, 500, missing_share=0.05)
    plain = TreeDiscretizer(monotonic_trend=None).fit(X, y)
    again = TreeDiscretizer(monotonic_trend=None, max_prebins=50, min_prebin_size=1).fit(X, y)
    assert plain.bin_edges_[0].tobytes() == again.bin_edges_[0].tobytes()
    assert plain.bin_class_weights_[0].tobytes() == again.bin_class_weights_[0].tobytes()


def test_user_splits_stay_and_special_codes_get_their_own_bins():
    X, y = scored_column(7, 600, missing_share=0.05)
    X[:40, 0], y[:40] = -999.0, 1
    X[40:60, 0], y[40:60] = -998.0, 0
    X[60:70, 0] = -1.0
    fitted = TreeDiscretizer(
        monotonic_trend="ascending", user_splits=[0.05], special_values=[[-999, -998], -1]
    ).fit(X, y)
    edges = fitted.bin_edges_[0]
    assert np.float32(0.05) in edges and edges.min() > -10  # the codes took no part in the tree
    value_bins = len(edges) + 1
    assert fitted.n_bins_[0] == value_bins + 3
    probe = np.array([[-999.0], [-998.0], [-1.0], [np.nan], [0.05], [0.0500001], [-0.5]])
    bins = fitted.transform(probe)[:, 0]
    assert list(bins[:4]) == [value_bins, value_bins, value_bins + 1, value_bins + 2]
    assert bins[4] < bins[5] < value_bins
    counts = fitted.bin_counts_[0]
    assert list(counts[value_bins:]) == [60, (X == -1.0).sum(), np.isnan(X).sum()]
    table = fitted.binning_table(0)
    assert list(table["bin"][value_bins:]) == [
        "special -999, -998",
        "special -1",
        "missing",
        "Totals",
    ]
    rates = table["event_rate"][:value_bins].to_numpy()
    assert np.all(np.diff(rates) > 0)
    for copy in (pickle.loads(pickle.dumps(fitted)), TreeDiscretizer.from_json(fitted.to_json())):
        np.testing.assert_array_equal(copy.transform(probe), fitted.transform(probe))
        pd.testing.assert_frame_equal(copy.binning_table(0), table)


def test_per_column_dicts_by_name_and_index():
    X, y = scored_column(11, 400, missing_share=0.0)
    frame = pd.DataFrame({"up": X[:, 0], "down": -X[:, 0], "free": X[:, 0] ** 2})
    fitted = TreeDiscretizer(
        monotonic_trend={"up": "ascending", 1: "descending"}, special_values={"free": [0.0]}
    ).fit(frame, y)
    tables = [fitted.binning_table(c)["event_rate"].to_numpy()[: len(fitted.bin_edges_[j]) + 1]
              for j, c in enumerate(frame.columns)]  # fmt: skip
    assert np.all(np.diff(tables[0]) > 0) and np.all(np.diff(tables[1]) < 0)
    assert fitted.bin_specials_ == [[], [], [[0.0]]]
    back = TreeDiscretizer.from_json(fitted.to_json())
    assert back.get_params()["monotonic_trend"] == {"up": "ascending", 1: "descending"}


def test_infeasible_constraint_warns_naming_column_and_constraint():
    X, y = scored_column(5, 200, missing_share=0.0)
    with pytest.warns(DiscretizerWarning, match=r"column 0: .* meets min_bin_n_event"):
        fitted = TreeDiscretizer(min_bin_n_event=10_000).fit(X, y)
    assert fitted.n_bins_[0] > 2


@pytest.mark.parametrize(
    ("params", "message"),
    [
        ({"monotonic_trend": "up"}, "monotonic_trend must be None or one of"),
        ({"monotonic_trend": {"nope": "ascending"}}, "monotonic_trend: 'nope' is neither"),
        ({"special_values": [[]]}, r"special_values: each special code"),
        ({"special_values": [1, [1.0]]}, "special_values: a code appears twice"),
        ({"user_splits": [np.inf]}, "user_splits must be a list of numbers in the float32 range"),
        ({"max_bin_size": 0}, "max_bin_size must be an int >= 1"),
        ({"min_bin_n_event": -1}, "min_bin_n_event must be None or a finite number >= 0"),
        ({"max_prebins": 1, "monotonic_trend": "auto"}, "max_prebins must be an int >= 2"),
    ],
)
def test_parameter_errors_name_the_parameter(params, message):
    X, y = scored_column(1, 50, missing_share=0.0)
    with pytest.raises(ValueError, match=message):
        TreeDiscretizer(**params).fit(X, y)


def test_trend_with_multiclass_target_is_refused():
    X, _ = scored_column(1, 90, missing_share=0.0)
    with pytest.raises(ValueError, match="monotonic_trend: column 0: a trend needs a binary"):
        TreeDiscretizer(monotonic_trend="ascending").fit(X, np.arange(90) % 3)


@pytest.mark.parametrize("criterion", ["squared_error", "absolute_error", "gini", "entropy"])
def test_other_objectives_give_fewer_or_equal_bins_meeting_the_limits(criterion):
    rng = np.random.default_rng(2)
    X = rng.normal(size=(800, 1))
    y = np.sin(2 * X[:, 0]) + rng.normal(scale=0.2, size=800)
    if criterion in ("gini", "entropy"):
        y = np.digitize(y, [-0.5, 0.5])
    params = {"max_bins": 4, "min_bin_size": 100, "max_bin_size": 400}
    if criterion in ("squared_error", "absolute_error"):
        params["monotonic_trend"] = "peak"
    fitted = TreeDiscretizer(criterion=criterion, **params).fit(X, y)
    counts = fitted.bin_counts_[0][:-1]
    assert 2 <= len(counts) <= 4 and counts.min() >= 100 and counts.max() <= 400
    if criterion in ("squared_error", "absolute_error"):
        sums = fitted.bin_target_sums_[0][:-1, 0] / fitted.bin_weights_[0][:-1]
        assert strictly(sums, "peak")


def rated_categories():
    rng = np.random.default_rng(4)
    rates = {"a": 0.1, "b": 0.12, "c": 0.5, "d": 0.52, "e": 0.9, "rare": 0.95}
    sizes = {"a": 300, "b": 300, "c": 300, "d": 300, "e": 300, "rare": 8}
    city = np.concatenate([[k] * n for k, n in sizes.items()])
    y = (rng.random(len(city)) < np.array([rates[c] for c in city])).astype(int)
    return pd.DataFrame({"city": pd.Categorical(city)}), y


def test_special_categories_get_their_own_bins_and_leave_the_groups_alone():
    frame, y = rated_categories()
    rng = np.random.default_rng(9)
    city = frame["city"].astype(object).to_numpy().copy()
    special = rng.random(len(city)) < 0.15
    city[special] = rng.choice(["n/a", "unknown"], special.sum())
    city[:5] = None
    frame = pd.DataFrame({"city": city})
    params = {"min_bin_size": 50, "min_prebin_size": 50, "min_category_size": 10,
              "monotonic_trend": {"city": "ascending"}}  # fmt: skip
    fitted = TreeDiscretizer(
        special_values={"city": ["n/a", ["unknown", "void"]]}, **params
    ).fit(frame, y)
    # The groups are those of the rows without special categories.
    alone = TreeDiscretizer(**params).fit(frame[~special], y[~special])
    assert fitted.bin_categories_ == alone.bin_categories_
    value_bins = len(fitted.bin_categories_[0])
    np.testing.assert_array_equal(fitted.bin_counts_[0][:value_bins], alone.bin_counts_[0][:-1])
    assert fitted.bin_specials_ == [[["n/a"], ["unknown", "void"]]]
    counts = fitted.bin_counts_[0][value_bins:]
    assert list(counts) == [(city == "n/a").sum(), (city == "unknown").sum(), 5]
    probe = pd.DataFrame({"city": ["n/a", "unknown", "void", None, "never seen", "a"]})
    bins = fitted.transform(probe)[:, 0]
    assert list(bins[:5]) == [value_bins] + [value_bins + 1] * 2 + [value_bins + 2] * 2
    assert bins[5] < value_bins
    table = fitted.binning_table("city")
    assert list(table["bin"][value_bins:]) == [
        "special n/a", "special unknown, void", "missing", "Totals"
    ]  # fmt: skip
    for copy in (pickle.loads(pickle.dumps(fitted)), TreeDiscretizer.from_json(fitted.to_json())):
        np.testing.assert_array_equal(copy.transform(probe), fitted.transform(probe))
        pd.testing.assert_frame_equal(copy.binning_table("city"), table)
    for params, message in (
        ({"user_splits": {"city": [1.0]}}, "^user_splits: column 'city' is categorical"),
        ({"special_values": {"city": ["a", ["a"]]}}, "special_values.*a category appears twice"),
        ({"special_values": {"city": [np.nan]}}, "special_values.*string, boolean or finite"),
    ):
        with pytest.raises(ValueError, match=message):
            TreeDiscretizer(**params).fit(frame, y)


def test_categories_are_grouped_in_event_rate_order():
    frame, y = rated_categories()
    fitted = TreeDiscretizer(min_bin_n_event=0, min_bin_size=50, max_prebins=10,
                             min_prebin_size=1).fit(frame, y)  # fmt: skip
    groups = fitted.bin_categories_[0]
    assert all(len(g) >= 1 for g in groups) and ["rare"] not in groups
    table = fitted.binning_table(0)
    assert np.all(np.diff(table["event_rate"][: len(groups)].to_numpy()) > 0)
    assert table["count"][: len(groups)].min() >= 50
    assert json.loads(fitted.to_json())["version"] == 3


def test_histogram_prebins_keep_the_exact_bins_while_every_value_has_a_border():
    X, y = scored_column(5, 2000, missing_share=0.05)
    X[:30, 0] = -99.0
    params = {"monotonic_trend": "auto", "special_values": [-99], "max_bins": 5}
    exact = TreeDiscretizer(**params).fit(X, y)
    hist = TreeDiscretizer(method="hist", **params).fit(X, y)
    assert exact.bin_edges_[0].tobytes() == hist.bin_edges_[0].tobytes()
    assert exact.bin_class_weights_[0].tobytes() == hist.bin_class_weights_[0].tobytes()

    coarse = TreeDiscretizer(method="hist", max_hist_bins=6, **params).fit(X, y)
    value_bins = len(coarse.bin_edges_[0]) + 1
    assert coarse.bin_edges_[0].tobytes() != exact.bin_edges_[0].tobytes()  # six prebins only
    assert value_bins <= 5 and coarse.n_bins_[0] == value_bins + 2
    rates = coarse.binning_table(0)["event_rate"][:value_bins].to_numpy()
    assert np.all(np.diff(rates) > 0) or np.all(np.diff(rates) < 0)


@pytest.mark.parametrize("trend", ["ascending", "descending", "peak", "valley"])
def test_absolute_error_trends_hold_on_what_the_bins_predict(trend):
    from sklearn.datasets import load_diabetes

    X, y = load_diabetes(return_X_y=True, as_frame=True)
    for column in ("bmi", "bp", "s5"):
        fitted = TreeDiscretizer(
            criterion="absolute_error", monotonic_trend=trend, max_bins=6, min_bin_size=0.03
        ).fit(X[[column]], y)
        medians = fitted.bin_predictions_[0][: len(fitted.bin_edges_[0]) + 1]
        assert len(medians) == 1 or strictly(medians, trend), (column, medians)


def test_a_categorical_trend_is_the_order_of_its_bins_by_rate_or_refused():
    frame, y = rated_categories()
    for trend, step in (("ascending", 1), ("descending", -1)):
        fitted = TreeDiscretizer(monotonic_trend={"city": trend}, min_bin_size=50).fit(frame, y)
        rates = fitted.binning_table("city")["event_rate"][: len(fitted.bin_categories_[0])]
        assert len(rates) >= 3 and np.all(np.sign(np.diff(rates.to_numpy())) == step)
    for trend in ("peak", "valley"):
        with pytest.raises(ValueError, match="^monotonic_trend: column 'city' is categorical"):
            TreeDiscretizer(monotonic_trend={"city": trend}).fit(frame, y)
    # One trend for the table is a trend of its numeric columns.
    frame["x"] = np.arange(len(frame)) % 97
    fitted = TreeDiscretizer(monotonic_trend="valley", min_bin_size=50).fit(frame, y)
    assert fitted.bin_categories_[0] == TreeDiscretizer(
        monotonic_trend={"x": "valley"}, min_bin_size=50
    ).fit(frame, y).bin_categories_[0]


def test_max_pvalue_on_means_is_welchs_test_between_adjacent_bins():
    rng = np.random.default_rng(11)
    x = rng.normal(size=(3000, 1))
    y = np.floor(x[:, 0] * 2) * 0.3 + rng.normal(size=3000)
    plain = TreeDiscretizer(criterion="squared_error", max_bins=None, min_bin_size=0.02)
    loose = plain.set_params(max_prebins=30, min_prebin_size=0.02).fit(x, y)
    fitted = TreeDiscretizer(
        criterion="squared_error", max_bins=None, max_pvalue=0.01, max_prebins=30,
        min_prebin_size=0.02,
    ).fit(x, y)  # fmt: skip
    assert 2 <= fitted.n_bins_[0] - 1 < loose.n_bins_[0] - 1
    w = fitted.bin_weights_[0][:-1]
    s, q = fitted.bin_target_sums_[0][:-1].T
    mean, var = s / w, (q - s * s / w) / (w - 1)
    for a, b in itertools.pairwise(range(len(w))):
        test = scipy.stats.ttest_ind_from_stats(
            mean[a], np.sqrt(var[a]), w[a], mean[b], np.sqrt(var[b]), w[b], equal_var=False
        )
        assert test.pvalue <= 0.01


@pytest.mark.parametrize(
    ("params", "message"),
    [
        ({"criterion": "absolute_error", "max_pvalue": 0.05}, "max_pvalue has no test for medians"),
        ({"criterion": "squared_error", "min_event_rate_diff": 0.1},
         "min_event_rate_diff needs a binary target"),
        ({"max_pvalue": 0.0}, r"max_pvalue must be None or a number in \(0, 1\]"),
    ],
)  # fmt: skip
def test_significance_constraints_are_refused_where_they_have_no_meaning(params, message):
    X, y = scored_column(1, 200, missing_share=0.0)
    with pytest.raises(ValueError, match=message):
        TreeDiscretizer(**params).fit(X, y.astype(float))


@pytest.mark.parametrize("seed", range(6))
def test_auto_shape_stays_monotone_on_noisy_monotone_data_and_turns_on_a_valley(seed):
    rng = np.random.default_rng(seed)
    x = rng.uniform(-3, 3, size=(4000, 1))
    for signal, shapes in ((0.6 * x[:, 0], ("ascending",)), (0.5 * x[:, 0] ** 2, ("valley",))):
        y = (rng.random(4000) < 1 / (1 + np.exp(-(signal - 1.0)))).astype(int)
        fitted = TreeDiscretizer().fit(x, y)
        rates = fitted.binning_table(0)["event_rate"][: len(fitted.bin_edges_[0]) + 1]
        assert len(rates) >= 3
        assert any(strictly(rates.to_numpy(), shape) for shape in shapes)
        if shapes == ("valley",):
            assert not strictly(rates.to_numpy(), "auto")

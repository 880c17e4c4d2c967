import math

import numpy as np
import pytest
from discretizers._woe import woe_iv
from tree_documents import AGE_IV, AGE_WOE, BINARY, REGRESSION, load


def test_binary_table_matches_hand_computation():
    table = load().binning_table("age")
    assert table["bin"].tolist() == [
        "(-inf, 30.5]", "(30.5, 50]", "(50, inf)", "missing", "Totals",
    ]  # fmt: skip
    np.testing.assert_allclose(table["woe"][:4], AGE_WOE, rtol=1e-15)
    np.testing.assert_allclose(table["iv"][:4], AGE_IV, rtol=1e-15)
    np.testing.assert_allclose(table["event_rate"], [0.25, 2 / 3, 1.0, 0.0, 0.5])
    totals = table.iloc[-1]
    for column in ("count", "weight", "event_weight", "non_event_weight", "iv"):
        assert totals[column] == pytest.approx(table[column][:-1].sum(), rel=1e-15)
    assert totals["share"] == 1.0 and math.isnan(totals["woe"])
    assert table["prediction"].tolist() == [0, 1, 1, 0, 0]


def test_empty_bin_has_zero_woe_and_nan_rates():
    estimator = load()
    table = estimator.binning_table(1)
    assert table["bin"].tolist() == ["a, b", "c", "missing", "Totals"]
    assert table["woe"][2] == 0.0 and table["iv"][2] == 0.0
    assert math.isnan(table["event_rate"][2]) and math.isnan(table["rate[0]"][2])
    np.testing.assert_allclose(estimator.bin_woe_[1], [math.log(1 / 4), math.log(4), 0.0])
    assert estimator.information_value_[0] == pytest.approx(sum(AGE_IV), rel=1e-15)


@pytest.mark.parametrize(
    "events, non_events, woe",
    [
        ([2, 0], [0, 2], [math.log(2.5 / 0.5), math.log(0.5 / 2.5)]),  # both bins one class
        ([0, 0], [1, 3], [0.0, 0.0]),  # no event at all: nothing to tell apart
        ([1, 0], [1, 0], [0.0, 0.0]),  # second bin empty
    ],
)
def test_woe_never_divides_by_zero(events, non_events, woe):
    got, iv = woe_iv(np.array(events, float), np.array(non_events, float))
    np.testing.assert_allclose(got, woe, atol=1e-15)
    assert np.all(np.isfinite(iv)) and np.all(iv >= 0)


def test_pos_label_flips_the_sign():
    flipped = load(**{"params.pos_label": 0})
    np.testing.assert_allclose(flipped.bin_woe_[0], -np.array(AGE_WOE), rtol=1e-15)
    assert flipped.pos_label_ == 0


def test_regression_table_means_and_r2():
    estimator = load(REGRESSION)
    table = estimator.binning_table(0)
    np.testing.assert_allclose(table["mean"], [2.0, 10.0, 4.0, 38 / 6])
    assert "woe" not in table and table["prediction"].iloc[-1] == 7.5
    # y = 1, 3 | 10, 10, 10 | 4 around 38/6: SSE 2 + 0 + 0 over SST.
    y = np.array([1, 3, 10, 10, 10, 4.0])
    assert estimator.summary()["r2"][0] == pytest.approx(1 - 2 / ((y - y.mean()) ** 2).sum())


def test_summary_sorted_by_information_value():
    summary = load().summary()
    assert summary["column"].tolist() == ["city", "age"]  # IV 1.2 ln 4 > 0.6 ln 3 + ...
    city = summary.set_index("column").loc["city"]
    assert city["iv"] == pytest.approx(2 * 0.6 * math.log(4))
    assert city["missing_share"] == 0.0 and city["n_bins"] == 3


def test_interval_labels_gain_digits_until_cuts_differ():
    estimator = load(**{"fitted.columns.0.cuts": [1.0000001, 1.0000002]})
    assert estimator.binning_table(0)["bin"][:3].tolist() == [
        "(-inf, 1.0000001]", "(1.0000001, 1.0000002]", "(1.0000002, inf)",
    ]  # fmt: skip


def test_unknown_column_is_named():
    with pytest.raises(ValueError, match="column 'height' is neither"):
        load().binning_table("height")
    assert BINARY["fitted"]["columns"][0]["cuts"] == [30.5, 50.0]  # fixture untouched


def test_fitted_table_equals_direct_computation_from_rows():
    from discretizers import TreeDiscretizer

    x = np.array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, np.nan, np.nan])
    y = np.array(["g", "g", "b", "g", "g", "b", "b", "g", "b", "b", "b", "g"])
    w = np.array([1, 2, 1, 1, 1, 2, 1, 1, 1, 3, 1, 1.0])
    estimator = TreeDiscretizer(min_bin_size=3, pos_label="b").fit(x[:, None], y, sample_weight=w)
    table = estimator.binning_table(0)
    bins = estimator.transform(x[:, None])[:, 0].astype(int)
    events = np.bincount(bins, w * (y == "b"), minlength=estimator.n_bins_[0])
    non_events = np.bincount(bins, w * (y == "g"), minlength=estimator.n_bins_[0])
    shares_e, shares_n = events / events.sum(), non_events / non_events.sum()
    assert (events > 0).all() and (non_events > 0).all()  # no smoothing in this fixture
    np.testing.assert_allclose(table["woe"][:-1], np.log(shares_e / shares_n), rtol=1e-12)
    np.testing.assert_allclose(
        table["iv"].iloc[-1], ((shares_e - shares_n) * np.log(shares_e / shares_n)).sum()
    )
    np.testing.assert_array_equal(table["count"][:-1], np.bincount(bins))
    for column in ("count", "share", "weight", "event_weight", "non_event_weight", "iv"):
        assert table[column].iloc[-1] == pytest.approx(table[column][:-1].sum(), rel=1e-12)
    assert table["event_rate"].iloc[-1] == pytest.approx(w[y == "b"].sum() / w.sum())

import copy
import math

import matplotlib
import numpy as np
import pandas as pd
import pytest
from discretizers import Scorecard, TreeDiscretizer, stability

matplotlib.use("Agg")


def two_bins():
    """x=1 and x=2, four rows each: two value bins of half the rows, and an empty missing bin."""
    X = pd.DataFrame({"x": [1.0] * 4 + [2.0] * 4})
    y = np.array([1, 0, 0, 0, 1, 1, 1, 0])
    return TreeDiscretizer(min_bin_size=1).fit(X, y), X, y


def test_psi_of_a_two_bin_split_by_hand():
    model, _, _ = two_bins()
    actual = pd.DataFrame({"x": [1.0] * 8 + [2.0] * 2})
    report = stability(model, actual)
    # Shares 0.5/0.5 expected (the training counts), 0.8/0.2 actual.
    by_hand = (0.8 - 0.5) * math.log(0.8 / 0.5) + (0.2 - 0.5) * math.log(0.2 / 0.5)
    assert report.columns.loc[0, "psi"] == pytest.approx(by_hand, rel=1e-12)
    assert report.columns.loc[0, "psi"] == pytest.approx(0.4158883083, rel=1e-9)
    assert report.columns.loc[0, "verdict"] == "shift"
    np.testing.assert_allclose(report.bins["expected_share"], [0.5, 0.5, 0.0])
    np.testing.assert_allclose(report.bins["actual_share"], [0.8, 0.2, 0.0])
    assert report.bins["psi"].iloc[2] == 0.0  # empty on both sides
    # A bin empty on one side: 0.5 row added to that bin on both sides, totals kept.
    one_sided = stability(model, pd.DataFrame({"x": [1.0] * 10}))
    e, a = 4.5 / 8, 0.5 / 10
    by_hand = (1.0 - 0.5) * math.log(1.0 / 0.5) + (a - e) * math.log(a / e)
    assert one_sided.columns.loc[0, "psi"] == pytest.approx(by_hand, rel=1e-12)
    assert np.isfinite(one_sided.bins["psi"]).all()


@pytest.mark.parametrize(
    ("psi", "verdict"),
    [(0.0, "stable"), (0.0999, "stable"), (0.10, "watch"), (0.25, "watch"), (0.2501, "shift")],
)
def test_verdict_thresholds(psi, verdict):
    from discretizers._stability import verdict as rule

    assert rule(psi) == verdict


def test_scorecard_report_with_labels_and_expected_data():
    rng = np.random.default_rng(0)
    n = 4000
    X = pd.DataFrame({"a": rng.normal(size=n), "b": rng.choice(["p", "q", "r"], n)})
    y = (rng.random(n) < 1 / (1 + np.exp(-(X["a"] + (X["b"] == "p"))))).astype(int)
    card = Scorecard().fit(X, y)
    # The training rows against themselves: nothing moved, whether the expected side is the
    # model's own counts or the same rows passed again.
    for report in (stability(card, X), stability(card, X, X_expected=X)):
        assert report.score_psi == pytest.approx(0.0, abs=1e-12)
        assert (report.columns["psi"].abs() < 1e-12).all()
        assert len(report.scores) <= 10
    bands = stability(card, X).scores
    np.testing.assert_array_equal(bands["expected_count"], card.score_band_counts_)
    # A shifted sample: column a moves, b does not.
    shifted = X.assign(a=X["a"] + 1.0)
    report = stability(card, shifted, y_actual=y)
    verdicts = dict(zip(report.columns["column"], report.columns["verdict"]))
    assert verdicts == {"a": "shift", "b": "stable"}
    assert report.score_verdict == "shift"
    bins = report.bins[report.bins["column"] == "b"]
    table = card.binner_.binning_table("b").iloc[:-1]
    np.testing.assert_allclose(bins["trained_event_rate"], table["event_rate"])
    ordinal = copy.deepcopy(card.binner_).set_params(encode="ordinal").transform(shifted)[:, 1]
    b = ordinal.astype(int)
    by_hand = np.bincount(b, y, minlength=len(bins)) / np.bincount(b, minlength=len(bins))
    np.testing.assert_allclose(bins["actual_event_rate"], by_hand)
    # Ties at a band edge fall into the lower band.
    edges = card.score_band_edges_
    at_edge = X.iloc[np.flatnonzero(np.isin(card.points(X), edges))[:1]]
    if len(at_edge):
        band = stability(card, at_edge).scores
        assert band.loc[band["actual_count"] > 0, "upper"].iloc[0] == card.points(at_edge)[0]
    figure = report.plot("a")
    assert "PSI" in figure.axes[0].get_title()
    assert "score" in report.plot("score").axes[0].get_title()


@pytest.mark.parametrize(
    ("call", "error", "message"),
    [
        (lambda m, X: stability(object(), X), TypeError, "model must be"),
        (lambda m, X: stability(m, X.iloc[:0]), ValueError, "0 rows"),
        (lambda m, X: stability(m, X, y_actual=[1, 0]), ValueError, "y_actual has 2 labels"),
        (lambda m, X: stability(TreeDiscretizer(), X), Exception, "not fitted"),
    ],
)
def test_errors(call, error, message):
    model, X, _ = two_bins()
    with pytest.raises(error, match=message):
        call(model, X)

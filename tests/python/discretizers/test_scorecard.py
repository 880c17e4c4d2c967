import math
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest
from discretizers import DiscretizerWarning, Scorecard, TreeDiscretizer
from sklearn.base import BaseEstimator, ClassifierMixin, clone
from sklearn.feature_selection import SelectKBest, f_classif
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.utils.estimator_checks import parametrize_with_checks

LN3 = math.log(3.0)
FACTOR = 20 / math.log(2)  # points to double the odds / ln 2
OFFSET = 600 - FACTOR * math.log(50)


class FixedLinear(ClassifierMixin, BaseEstimator):
    """A linear classifier whose coefficients are given, so that points can be derived by hand."""

    def __init__(self, coef=(1.0,), intercept=0.0):
        self.coef = coef
        self.intercept = intercept

    def fit(self, X, y):
        self.coef_ = np.array([self.coef], dtype=float)
        self.intercept_ = np.array([self.intercept])
        self.classes_ = np.array([0, 1])
        return self


def tiny():
    """Eight rows, two numeric columns of two values each. x1=1 holds 1 event of 4 and x1=2
    3 of 4, so with 4 events and 4 non-events in all the WoE are ln(1/3) and ln 3; x2 is the
    mirror image (x2=5: ln 3, x2=6: ln(1/3)). No missing value: the missing bins have WoE 0."""
    X = pd.DataFrame({"x1": [1, 1, 1, 1, 2, 2, 2, 2], "x2": [5, 5, 6, 6, 5, 5, 6, 6]}, dtype=float)
    y = np.array([1, 0, 0, 0, 1, 1, 1, 0])
    return X, y


def tiny_scorecard(**params):
    params = {"estimator": FixedLinear(coef=(2.0, 1.0), intercept=0.5), **params}
    return Scorecard(TreeDiscretizer(encode="woe", min_bin_size=1), **params).fit(*tiny())


def credit_table(n=3000, seed=0):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(
        {
            "income": rng.lognormal(3, 0.6, n),
            "age": rng.integers(18, 80, n).astype(float),
            "region": rng.choice(["north", "south", "east", "west"], n),
        }
    )
    X.loc[rng.random(n) < 0.05, "income"] = np.nan
    X.loc[rng.random(n) < 0.04, "age"] = -1.0  # a special code
    logit = -0.04 * X["income"].fillna(20) + 0.02 * (60 - X["age"]) + (X["region"] == "south")
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return X, y


def credit_scorecard(**params):
    binner = TreeDiscretizer(encode="woe", special_values={"age": [-1.0]}, monotonic_trend="auto")
    return Scorecard(binner, **params).fit(*credit_table())


# ------------------------------------------------------------------ golden values by hand


def test_points_by_hand_pdo_odds():
    card = tiny_scorecard()
    # Each column's share of the constant: (offset - factor * intercept) / 2 columns.
    share = (OFFSET - FACTOR * 0.5) / 2
    # Points of a bin = -factor * coefficient * WoE + share (higher score, lower risk).
    x1 = [2 * FACTOR * LN3 + share, -2 * FACTOR * LN3 + share, share]
    x2 = [-FACTOR * LN3 + share, FACTOR * LN3 + share, share]
    np.testing.assert_allclose(card.points_[0], x1, rtol=1e-12)
    np.testing.assert_allclose(card.points_[1], x2, rtol=1e-12)
    np.testing.assert_allclose(x1[0], 299.746462926654, rtol=1e-12)
    # A row with x1=1 and x2=5: log-odds 0.5 - 2 ln 3 + ln 3, score offset + factor * (ln 3 - 0.5).
    row = pd.DataFrame({"x1": [1.0], "x2": [5.0]})
    np.testing.assert_allclose(card.points(row), [504.395175810039], rtol=1e-12)
    table = card.points_table()
    assert list(table["bin"]) == [
        "(-inf, 1.5]",
        "(1.5, inf)",
        "missing",
        "(-inf, 5.5]",
        "(5.5, inf)",
        "missing",
    ]
    np.testing.assert_allclose(table["woe"], [-LN3, LN3, 0, LN3, -LN3, 0], atol=1e-12)
    np.testing.assert_allclose(table["points"], [*x1, *x2], rtol=1e-12)


def test_points_by_hand_other_scalings():
    # min_max: the terms -c*WoE span 4 ln 3 (x1) and 2 ln 3 (x2); 550 points over 6 ln 3,
    # each column starting at 0 plus half of min_points.
    card = tiny_scorecard(scaling="min_max", min_points=300, max_points=850)
    scale = 550 / (6 * LN3)
    np.testing.assert_allclose(card.points_[0], [4 * LN3 * scale + 150, 150, 2 * LN3 * scale + 150])
    np.testing.assert_allclose(card.points_[1], [150, 2 * LN3 * scale + 150, LN3 * scale + 150])
    scores = card.points(tiny()[0])
    assert scores.min() >= 300 - 1e-9 and scores.max() <= 850 + 1e-9
    # higher_risk: the same magnitudes, signs turned; base_odds are then odds of the event.
    risky = tiny_scorecard(higher_score="higher_risk")
    share = (OFFSET + FACTOR * 0.5) / 2
    np.testing.assert_allclose(
        risky.points_[0], [-2 * FACTOR * LN3 + share, 2 * FACTOR * LN3 + share, share]
    )
    # rounding: each bin to the nearest integer, halves up.
    rounded = tiny_scorecard(rounding=True)
    np.testing.assert_array_equal(rounded.points_[0], [300.0, 173.0, 236.0])
    np.testing.assert_array_equal(rounded.points_[1], [205.0, 268.0, 236.0])


# ------------------------------------------------------------------ properties


@pytest.mark.parametrize("higher_score", ["lower_risk", "higher_risk"])
@pytest.mark.parametrize("pos_label", [None, 0])
def test_score_is_affine_in_log_odds(higher_score, pos_label):
    X, y = credit_table()
    binner = TreeDiscretizer(encode="woe", pos_label=pos_label, special_values={"age": [-1.0]})
    card = Scorecard(binner, higher_score=higher_score).fit(X, y)
    eta = card.decision_function(X)  # log-odds of classes_[1]
    event_log_odds = eta if card.pos_label_ == card.classes_[1] else -eta
    sign = -1 if higher_score == "lower_risk" else 1
    # Sums of float64 per-bin points against the same per-bin log-odds: 1e-9 points covers
    # the rounding of 3 terms of a few hundred points.
    np.testing.assert_allclose(card.points(X), OFFSET + sign * FACTOR * event_log_odds, atol=1e-9)
    np.testing.assert_allclose(card.predict_proba(X)[:, 1], 1 / (1 + np.exp(-eta)), rtol=1e-12)
    np.testing.assert_array_equal(card.predict(X), card.classes_[(eta > 0).astype(int)])
    np.testing.assert_allclose(card.points(X, per_column=True).sum(axis=1), card.points(X))
    # Without a selection or a penalty difference the classifier's own log-odds agree.
    np.testing.assert_allclose(
        card.estimator_.decision_function(card.binner_.transform(X)), event_log_odds, atol=1e-9
    )


def test_reason_codes_are_the_largest_shortfalls():
    card = credit_scorecard(rounding=True)  # rounding makes ties between columns
    X = credit_table(400, seed=1)[0]
    per_column = card.points(X, per_column=True)
    table = card.points_table()
    best = [table[(table["column"] == c) & (table["count"] > 0)]["points"].max() for c in X.columns]
    shortfall = np.asarray(best) - per_column
    reasons = card.reason_codes(X, k=2)
    for i in range(len(X)):
        expected = [
            j for j in sorted(range(3), key=lambda j: -shortfall[i, j]) if shortfall[i, j] > 0
        ]
        expected = [X.columns[j] for j in expected[:2]]
        got = [r for r in reasons.loc[i, ["reason_1", "reason_2"]] if pd.notna(r)]
        assert got == expected, i
        np.testing.assert_allclose(
            reasons.loc[i, ["shortfall_1", "shortfall_2"]].dropna(),
            [shortfall[i, list(X.columns).index(c)] for c in expected],
        )
    # A row at every column's best bin has no reason.
    best_rows = reasons["reason_1"].isna()
    assert np.all(shortfall[best_rows.to_numpy()] <= 0)


def test_missing_special_and_unseen_values_get_their_bins_points():
    card = credit_scorecard()
    X = pd.DataFrame({"income": [np.nan, np.inf], "age": [-1.0, 30.0], "region": ["mars", None]})
    per_column = card.points(X, per_column=True)
    table = card.points_table().set_index(["column", "bin"])["points"]
    assert per_column[0, 0] == per_column[1, 0] == table[("income", "missing")]
    assert per_column[0, 1] == table[("age", "special -1")]
    assert per_column[0, 2] == per_column[1, 2] == table[("region", "missing")]


# ------------------------------------------------------------------ columns and coefficients


def test_dropped_and_wrong_sign_columns():
    X, y = tiny()
    with pytest.warns(DiscretizerWarning, match=r"negative coefficient .*x2.*not flipped"):
        card = Scorecard(
            TreeDiscretizer(encode="woe", min_bin_size=1), FixedLinear(coef=(1.0, -1.0))
        ).fit(X, y)
    assert card.coefficients_.tolist() == [1.0, -1.0]
    with warnings.catch_warnings():
        warnings.simplefilter("error", DiscretizerWarning)
        dropped = Scorecard(
            TreeDiscretizer(encode="woe", min_bin_size=1), FixedLinear(coef=(1.0, 0.0))
        ).fit(X, y)
    # The dropped column scores 0 in every bin, the constant goes to the other column.
    np.testing.assert_array_equal(dropped.points_[1], 0.0)
    np.testing.assert_allclose(dropped.points_[0][2], OFFSET)
    assert "x2" not in set(dropped.reason_codes(X)["reason_1"])
    # A selection step ahead of the classifier: coefficients back in column order.
    X, y = credit_table()
    selected = Pipeline([("select", SelectKBest(f_classif, k=2)), ("lr", LogisticRegression())])
    card = Scorecard(estimator=selected).fit(X, y, sample_weight=np.ones(len(y)))
    kept = selected_support = clone(selected).fit(card.binner_.transform(X), y)[0].get_support()
    assert np.count_nonzero(card.coefficients_) == 2
    np.testing.assert_array_equal(card.coefficients_ != 0, selected_support)
    assert kept.sum() == 2


@pytest.mark.parametrize(
    ("params", "y", "message"),
    [
        ({}, np.arange(8) % 3, "Only binary .* is multiclass"),
        ({}, np.linspace(0, 1, 8), "Only binary .* is continuous"),
        ({"binner": TreeDiscretizer()}, None, "encode='woe'"),
        (
            {"binner": TreeDiscretizer(encode="woe", criterion="squared_error")},
            None,
            "classification",
        ),
        ({"scaling": "linear"}, None, "scaling must be one of"),
        ({"pdo": 0}, None, "pdo must be > 0"),
        ({"max_points": 1, "min_points": 2}, None, "max_points must be > min_points"),
        ({"higher_score": "up"}, None, "higher_score must be one of"),
        (
            {
                "estimator": Pipeline(
                    [("scale", "passthrough"), ("linear", FixedLinear(coef=(1.0, 1.0)))]
                )
            },
            None,
            None,
        ),
    ],
)
def test_errors(params, y, message):
    X, y_binary = tiny()
    y = y_binary if y is None else y
    card = Scorecard(**{"binner": TreeDiscretizer(encode="woe", min_bin_size=1), **params})
    if message is None:
        card.fit(X, y)  # a passthrough step is no selection
        return
    with pytest.raises(ValueError, match=message) as error:
        card.fit(X, y)
    assert "\n" not in str(error.value)


# ------------------------------------------------------------------ persistence and search


def test_json_and_pickle_round_trips():
    card = credit_scorecard(rounding=True, estimator=LogisticRegression(C=0.5))
    X = credit_table(500, seed=2)[0]
    text = card.to_json()
    assert "NaN" not in text and "Infinity" not in text
    for copy in (Scorecard.from_json(text), pickle.loads(pickle.dumps(card))):
        np.testing.assert_array_equal(copy.points(X), card.points(X))
        np.testing.assert_array_equal(copy.predict_proba(X), card.predict_proba(X))
        pd.testing.assert_frame_equal(copy.reason_codes(X), card.reason_codes(X))
        assert copy.get_params()["estimator"].C == 0.5
    assert Scorecard.from_json(text).to_json() == text
    assert Scorecard.from_json(Scorecard().to_json()).get_params()["binner"] is None


@pytest.mark.parametrize(
    ("edit", "message"),
    [
        (lambda d: d.update(format="other"), "format"),
        (lambda d: d["fitted"].update(coefficients=[1.0]), "fitted.coefficients"),
        (lambda d: d["fitted"].update(intercept="x"), "fitted.intercept"),
        (lambda d: d["fitted"]["binner"]["fitted"].update(columns=[]), "fitted.binner"),
        (lambda d: d["params"].update(pdo=-1), "params"),
        (lambda d: d["params"].update(estimator={"SVC": {}}), "params.estimator"),
    ],
)
def test_damaged_documents(edit, message):
    import json

    document = json.loads(tiny_scorecard(estimator=None).to_json())
    edit(document)
    with pytest.raises(ValueError, match=f"invalid Scorecard document: {message}"):
        Scorecard.from_json(json.dumps(document))


def test_json_refuses_an_estimator_it_cannot_keep():
    with pytest.raises(ValueError, match="FixedLinear is not a LogisticRegression"):
        tiny_scorecard().to_json()


def test_grid_search_over_binner_and_estimator():
    X, y = credit_table(1500)
    search = GridSearchCV(
        Scorecard(TreeDiscretizer(encode="woe"), LogisticRegression()),
        {"binner__max_bins": [3, 6], "estimator__C": [0.1, 1.0]},
        cv=3,
    ).fit(X, y)
    assert set(search.best_params_) == {"binner__max_bins", "estimator__C"}
    assert (
        search.best_estimator_.binner_.n_bins_.max() <= search.best_params_["binner__max_bins"] + 2
    )
    assert (
        clone(search.best_estimator_).get_params()["binner"].max_bins
        == search.best_params_["binner__max_bins"]
    )


# Checks that test a promise this estimator does not make, and why.
NOT_PROMISED = {
    "check_sample_weight_equivalence_on_dense_data": (
        "the binner's min_bin_size counts rows, not weights (see TreeDiscretizer's checks)"
    ),
}


@pytest.mark.filterwarnings("ignore::discretizers.DiscretizerWarning")
@parametrize_with_checks([Scorecard()], expected_failed_checks=lambda estimator: NOT_PROMISED)
def test_scikit_learn_estimator_checks(estimator, check):
    check(estimator)

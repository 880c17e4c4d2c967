import numpy as np
import pandas as pd
import pytest
from discretizers import Scorecard, TreeDiscretizer, rebin, split_cut


def table(n=2000, seed=0):
    rng = np.random.default_rng(seed)
    X = pd.DataFrame(
        {
            "amount": rng.normal(size=n),
            "code": rng.integers(0, 50, n).astype(float),
            "city": rng.choice(["a", "b", "c", "d", "e"], n),
        }
    )
    X.loc[rng.random(n) < 0.05, "amount"] = np.nan
    X.loc[rng.random(n) < 0.05, "code"] = -9.0
    logit = X["amount"].fillna(0) + (X["city"] == "a") - 0.02 * X["code"]
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return X, y, rng.uniform(0.5, 2.0, n)


@pytest.mark.parametrize(
    "params",
    [
        {"special_values": {"code": [-9.0]}},
        {"criterion": "squared_error"},
        {"criterion": "absolute_error"},
    ],
)
def test_unchanged_bins_count_the_fit_again(params):
    X, y, w = table()
    model = TreeDiscretizer(**params).fit(X, y, sample_weight=w)
    again = rebin(model, X, y, sample_weight=w)
    for ours, fitted in zip(again._column_models, model._column_models):
        np.testing.assert_array_equal(ours["count"], fitted["count"])
        np.testing.assert_allclose(ours["weight"], fitted["weight"], rtol=1e-12)
        np.testing.assert_allclose(ours["stats"], fitted["stats"], rtol=1e-9)
        # The same prediction a leaf of those rows gets: float32 means, the same medians.
        np.testing.assert_array_equal(ours["prediction"], fitted["prediction"])
    # New data, same cuts: nothing moves but the statistics.
    X2, y2, _ = table(seed=1)
    period = rebin(model, X2, y2)
    for ours, fitted in zip(period.bin_edges_, model.bin_edges_):
        assert (ours is None and fitted is None) or np.array_equal(ours, fitted)
    assert period.bin_counts_[0].sum() == len(X2)
    assert model.bin_counts_[0].sum() == len(X)  # the original is left as it was


def test_merge_split_and_move_by_hand():
    X, y, _ = table()
    model = TreeDiscretizer(special_values={"code": [-9.0]}).fit(X, y)
    cuts = model.bin_edges_[0]
    merged = rebin(model, X, y, cuts={"amount": np.delete(cuts, 1)})
    counts = model.bin_counts_[0]
    np.testing.assert_array_equal(
        merged.bin_counts_[0], [counts[0], counts[1] + counts[2], *counts[3:]]
    )
    np.testing.assert_allclose(
        merged.bin_class_weights_[0][1], model.bin_class_weights_[0][1:3].sum(axis=0)
    )
    # A split at 0.1 keeps 0.1 itself in the lower bin although float32(0.1) > 0.1.
    assert float(np.float32(0.1)) > 0.1 and split_cut(0.1) == float(np.float32(0.1))
    assert split_cut(0.5) == 0.5
    rows = pd.DataFrame({"amount": [0.1, 0.1000001], "code": [1.0, 1.0], "city": ["a", "a"]})
    split = rebin(model, X, y, cuts={"amount": [split_cut(0.1)]})
    bins = split.set_params(encode="ordinal").transform(rows)[:, 0]
    assert bins.tolist() == [0, 1]
    raw = rebin(model, X, y, cuts={"amount": [0.1]}).set_params(encode="ordinal")
    assert raw.transform(rows)[:, 0].tolist() == [1, 1]
    # Categories moved between groups; a category in no group goes to the missing bin.
    moved = rebin(model, X, y, groups={"city": [["a", "b"], ["c", "d"]]})
    assert moved.bin_categories_[2] == [["a", "b"], ["c", "d"]]
    codes = moved.set_params(encode="ordinal").transform(X)[:, 2]
    expected = X["city"].map({"a": 0, "b": 0, "c": 1, "d": 1, "e": 2}).to_numpy()
    np.testing.assert_array_equal(codes, expected)
    assert moved.bin_counts_[2][-1] == np.count_nonzero(X["city"] == "e")
    # Edited models are ordinary models: they save and load.
    for edited in (merged, split, moved):
        loaded = TreeDiscretizer.from_json(edited.to_json())
        np.testing.assert_array_equal(loaded.transform(X), edited.transform(X))
        pd.testing.assert_frame_equal(
            loaded.binning_table("amount"), edited.binning_table("amount")
        )


def test_moved_categories_keep_a_special_category_bin():
    X, y, _ = table()
    model = TreeDiscretizer(special_values={"city": ["e"]}).fit(X, y)
    moved = rebin(model, X, y, groups={"city": [["a"], ["b", "c", "d"]]})
    assert moved.bin_categories_[2] == [["a"], ["b", "c", "d"]]
    assert moved.bin_specials_[2] == [["e"]]
    codes = moved.set_params(encode="ordinal").transform(X)[:, 2]
    expected = X["city"].map({"a": 0, "b": 1, "c": 1, "d": 1, "e": 2}).to_numpy()
    np.testing.assert_array_equal(codes, expected)
    np.testing.assert_array_equal(moved.bin_counts_[2][2], model.bin_counts_[2][-2])
    loaded = TreeDiscretizer.from_json(moved.to_json())
    np.testing.assert_array_equal(loaded.transform(X), moved.transform(X))
    with pytest.raises(ValueError, match="special one"):
        rebin(model, X, y, groups={"city": [["a", "e"]]})


def test_scorecard_rebin_refits_the_points():
    X, y, _ = table()
    card = Scorecard().fit(X, y)
    edited = rebin(card, X, y, cuts={"amount": [-1.0, 0.0, 1.0]})
    np.testing.assert_array_equal(edited.binner_.bin_edges_[0], [-1.0, 0.0, 1.0])
    assert len(edited.points_[0]) == 5  # three cuts, four value bins and the missing bin
    assert len(card.points_[0]) == card.binner_.n_bins_[0]
    loaded = Scorecard.from_json(edited.to_json())
    np.testing.assert_array_equal(loaded.points(X), edited.points(X))


@pytest.mark.parametrize(
    ("edit", "error", "message"),
    [
        ({"cuts": {"city": [1.0]}}, ValueError, "column 'city' is categorical"),
        ({"groups": {"amount": [["a"]]}}, ValueError, "column 'amount' is numeric"),
        ({"cuts": {"amount": [1.0, 0.0]}}, ValueError, "strictly ascending"),
        ({"cuts": {"amount": [np.nan]}}, ValueError, "finite"),
        ({"groups": {"city": [["a"], ["a", "b"]]}}, ValueError, "appears twice"),
        ({"cuts": {"nope": [0.0]}}, ValueError, "'nope' is neither"),
        ({"y": np.full(2000, 7)}, ValueError, "not one of the classes"),
    ],
)
def test_errors(edit, error, message):
    X, y, _ = table()
    model = TreeDiscretizer().fit(X, y)
    y = edit.pop("y", y)
    with pytest.raises(error, match=message):
        rebin(model, X, y, **edit)

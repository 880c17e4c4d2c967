import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer
from discretizers._encode import bin_index_dtype, encode
from discretizers._woe import woe_iv
from tree_documents import REGRESSION, load

BINS = np.array([[0, 2], [3, 1], [1, 0]], dtype=np.uint8)  # age bin, city bin per row


def test_encodings_of_a_bin_matrix():
    estimator = load()
    woe = encode(estimator, BINS)
    np.testing.assert_array_equal(woe[:, 1], [0.0, np.log(4), np.log(1 / 4)])
    np.testing.assert_array_equal(woe[:, 0], estimator.bin_woe_[0][[0, 3, 1]])
    estimator.set_params(encode="prediction")
    assert encode(estimator, BINS).tolist() == [[0, 0], [0, 1], [1, 0]]  # empty bin -> class 0
    estimator.set_params(encode="ordinal", dtype=np.float32)
    assert encode(estimator, BINS).dtype == np.float32
    estimator.set_params(encode="onehot-dense")
    dense = encode(estimator, BINS)
    assert dense.shape == (3, 4 + 3) and dense.sum(axis=1).tolist() == [2.0] * 3
    assert dense[1].tolist() == [0, 0, 0, 1, 0, 1, 0]
    estimator.set_params(encode="onehot")
    np.testing.assert_array_equal(encode(estimator, BINS).toarray(), dense)


def test_prediction_keeps_label_type_and_regression_targets():
    estimator = load(**{"fitted.classes": ["bad", "good"], "fitted.classes_dtype": "<U4"})
    estimator.set_params(encode="prediction")
    assert encode(estimator, BINS)[:, 0].tolist() == ["bad", "bad", "good"]
    regression = load(REGRESSION, **{"params.encode": "prediction"})
    bins = np.array([[0], [1], [2]], dtype=np.uint8)
    assert encode(regression, bins).ravel().tolist() == [2.0, 10.0, 4.0]


@pytest.mark.parametrize(
    ("encoding", "names"),
    [
        ("woe", ["age", "city"]),
        (
            "onehot",
            [
                "age_bin0",
                "age_bin1",
                "age_bin2",
                "age_missing",
                "city_bin0",
                "city_bin1",
                "city_missing",
            ],
        ),
    ],
)
def test_feature_names_out(encoding, names):
    estimator = load(**{"params.encode": encoding})
    assert estimator.get_feature_names_out().tolist() == names
    with pytest.raises(ValueError, match="input_features is not equal to feature_names_in_"):
        estimator.get_feature_names_out(["a", "b"])


@pytest.mark.parametrize(
    ("largest", "dtype"), [(2, np.uint8), (256, np.uint8), (257, np.uint16), (70000, np.uint32)]
)
def test_bin_index_dtype_fits_the_missing_bin(largest, dtype):
    assert bin_index_dtype(np.array([2, largest])) is dtype


def test_woe_and_rates_of_more_classes_give_one_column_per_class():
    rng = np.random.default_rng(3)
    X = pd.DataFrame({"x": rng.normal(size=900), "c": rng.choice(list("abcd"), 900)})
    y = np.array(["low", "mid", "high"])[np.digitize(X["x"], [-0.5, 0.7])]
    fitted = TreeDiscretizer(encode="woe", max_bins=4).fit(X, y)
    names = [f"{column}_{c}" for column in ("x", "c") for c in ("high", "low", "mid")]
    assert fitted.get_feature_names_out().tolist() == names
    woe = fitted.transform(X)
    assert woe.shape == (900, 6) and fitted.information_value_.shape == (2, 3)
    table = fitted.binning_table("x")
    bins = fitted.set_params(encode="ordinal").transform(X)[:, 0].astype(int)
    for k, label in enumerate(fitted.classes_):
        # Column k is the binary WoE with class k as the event and the others as non-events.
        events = fitted.bin_class_weights_[0][:, k]
        rest = fitted.bin_weights_[0] - events
        np.testing.assert_allclose(woe[:, k], woe_iv(events, rest)[0][bins])
        np.testing.assert_allclose(table[f"woe[{label}]"][:-1], woe_iv(events, rest)[0])
    rates = fitted.set_params(encode="rate").transform(X)
    np.testing.assert_allclose(rates[:, :3].sum(axis=1), 1.0)
    shares = fitted.bin_class_weights_[0] / fitted.bin_weights_[0][:, None]
    np.testing.assert_allclose(rates[:, :3], shares[bins])


def test_rates_of_a_binary_and_a_regression_target():
    estimator = load(**{"params.encode": "rate"})
    rates = encode(estimator, BINS)
    # age bins: 1/4, 2/3, 2/2, 0/1; the empty missing bin of city takes the table's 5/10.
    assert rates[:, 0].tolist() == [0.25, 0.0, 2 / 3]
    assert rates[:, 1].tolist() == [0.5, 0.8, 0.2]
    regression = load(REGRESSION, **{"params.encode": "rate"})
    sums = regression.bin_target_sums_[0][:, 0] / regression.bin_weights_[0]
    bins = np.array([[0], [1], [2]], dtype=np.uint8)
    np.testing.assert_allclose(encode(regression, bins).ravel(), sums[[0, 1, 2]])

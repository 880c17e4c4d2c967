"""What two fitted TreeDiscretizers must share to be the same model, for the tests that fit
one model through different doors (in memory, Dask, Spark)."""

import numpy as np

FITTED = ("bin_edges_", "bin_categories_", "bin_counts_", "bin_weights_", "bin_predictions_",
          "n_bins_", "classes_")  # fmt: skip


def assert_same_model(a, b):
    for name in FITTED:
        left, right = getattr(a, name, None), getattr(b, name, None)
        if isinstance(left, list):
            assert len(left) == len(right), name
            for x, z in zip(left, right):
                if x is None or isinstance(x, list):
                    assert x == z, name
                else:
                    np.testing.assert_array_equal(x, z, err_msg=name)
        else:
            np.testing.assert_array_equal(left, right, err_msg=name)

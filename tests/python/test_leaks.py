"""Training, transforming and failing in a loop must not grow the process."""

import os

import Discretizers as D
import numpy as np
import pytest


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def exercise(d, X, y, extra):
    d.Train(X, np.array([0], np.uint64), y, *extra, maxLeafNodes=8)
    d.transform(X)
    d.getInSampleDiscretizations()
    d.getLeafNodeWeights()
    d.getBinPredictions()
    for bad in (lambda: d.Train(X, np.array([5], np.uint64), y, *extra),
                lambda: d.Train(X, np.array([0], np.uint64), y[:-1], *extra),
                lambda: d.transform(X[:, :0])):
        with pytest.raises((ValueError, IndexError)):
            bad()


# AddressSanitizer holds freed memory in quarantine, so the resident set grows
# there by design; its own leak checks cover that build.
@pytest.mark.skipif(bool(os.environ.get("DISCRETIZERS_SANITIZED")),
                    reason="resident set is not meaningful under AddressSanitizer")
@pytest.mark.parametrize("make,classification", [
    (lambda: D.UnivariateClassificationDiscretizer("gini"), True),
    (lambda: D.UnivariateRegressionDiscretizer("mae"), False),
    (lambda: D.CategoricalClassificationDiscretizer("entropy"), True),
    (lambda: D.CategoricalRegressionDiscretizer("mse"), False),
])
def test_memory_stays_flat(make, classification):
    rng = np.random.default_rng(0)
    n = 20_000  # a leaked copy of X per call would add 80 KB per iteration
    X = (rng.random((n, 2)) < 0.5).astype(np.float32)
    X[:, 1] = rng.random(n)
    y = (rng.random(n) < 0.3).astype(np.uint64) if classification else rng.random(n).astype(
        np.float32)
    extra = (2,) if classification else ()
    d = make()
    for _ in range(20):
        exercise(d, X, y, extra)
    before = resident_bytes()
    for _ in range(300):
        exercise(d, X, y, extra)
    growth = resident_bytes() - before
    assert growth < 8 * 2**20, f"resident set grew by {growth / 2**20:.1f} MiB"

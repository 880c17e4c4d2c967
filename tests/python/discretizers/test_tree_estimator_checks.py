import pytest
from discretizers import TreeDiscretizer
from sklearn.utils.estimator_checks import parametrize_with_checks

ESTIMATORS = [
    TreeDiscretizer(),
    TreeDiscretizer(criterion="entropy", encode="onehot-dense"),
    TreeDiscretizer(criterion="squared_error", encode="prediction"),
    TreeDiscretizer(criterion="absolute_error", max_bins=None, min_bin_size=3, n_jobs=2),
]

# Checks that test a promise this estimator does not make, and why.
NOT_PROMISED = {
    "check_sample_weight_equivalence_on_dense_data": (
        "min_bin_size counts rows, not weights (as the core does), and a row of weight 0 still "
        "holds a value that places the cut midway to its neighbour"
    ),
}


@pytest.mark.filterwarnings("ignore::discretizers.DiscretizerWarning")
@parametrize_with_checks(ESTIMATORS, expected_failed_checks=lambda estimator: NOT_PROMISED)
def test_scikit_learn_estimator_checks(estimator, check):
    check(estimator)

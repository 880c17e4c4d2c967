"""The constrained fit: its model dict, its transform, and its arguments checked and named
like the plain fit's."""

import pickle

import numpy as np
import pytest
from discretizers import _engine

X0 = np.array([1, 2, 3, 4, 5, 6, -999, -999, np.nan], dtype=np.float32)
LABELS = np.array([0, 0, 1, 0, 1, 1, 1, 1, 0])


def fit_grouped(constraints, **options):
    options.setdefault("criterion", "gini")
    options.setdefault("n_classes", 2)
    return _engine.fit([X0], LABELS, _engine.FitRequest(constraints=constraints, **options))


def test_special_codes_and_forced_cut_in_the_model_dict_and_its_transform():
    (model,) = fit_grouped([{"max_bins": 2, "user_splits": [3.5], "special_values": [[-999]]}])
    assert model["cuts"].tolist() == [3.5]
    assert model["count"].tolist() == [3, 3, 2, 1]
    assert (model["specials"], model["relaxed"], model["trend"]) == ([[-999.0]], [], "none")
    # The transform reads the model as fit returns it, and bins the rows as fit counted them;
    # float64 values that round to the code in float32 are the code too.
    probe = np.concatenate([X0, [-999.00001, np.inf, 3.5, 3.6]]).astype(np.float64)
    out = np.empty((len(probe), 1), np.uint8)
    _engine.transform([probe], [model], out)
    assert out[:, 0].tolist() == [0, 0, 0, 1, 1, 1, 2, 2, 3, 2, 3, 0, 1]
    assert np.bincount(out[: len(X0), 0]).tolist() == model["count"].tolist()


def test_a_request_pickles_and_reads_back_its_arguments():
    request = _engine.FitRequest("entropy", n_classes=3, max_hist_bins=64,
                                 constraints=[{"max_bins": 3}], event_class=0)
    again = pickle.loads(pickle.dumps(request))
    assert again.arguments() == request.arguments()
    assert (again.criterion, again.classifies, again.max_hist_bins, again.grouped) == (
        "entropy", True, 64, True)


@pytest.mark.parametrize(
    ("constraints", "options", "message"),
    [
        ([{"max_bins": 2}, {}], {}, "constraints: 2 entries for 1 columns"),
        ([{}], {"min_leaf_size": [1, 2, 3]}, "constraints: 1 entries for 3 columns"),
        ([{"trend": "ascending"}], {}, "constraints[0]: unknown constraint 'trend'"),
        ([{"monotonic_trend": "up"}], {}, "constraints[0]: monotonic_trend must be"),
        ([{}], {"event_class": 2}, "event_class must be 0 or 1"),
        ([{"special_values": [[1.0], [1.0]]}], {}, "columns[0]: special_values: a code appears"),
        ([{"monotonic_trend": "ascending"}], {"n_classes": 3}, "columns[0]: "),
    ],
)
def test_bad_constraints_name_the_argument(constraints, options, message):
    with pytest.raises(ValueError, match=message.replace("[", r"\[").replace("]", r"\]")):
        fit_grouped(constraints, **options)

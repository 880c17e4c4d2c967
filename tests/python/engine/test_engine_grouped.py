"""fit_grouped: the constrained fit's own arguments are checked and named like fit's."""

import numpy as np
import pytest
from discretizers import _engine

X0 = np.array([1, 2, 3, 4, 5, 6, -999, -999, np.nan], dtype=np.float32)
LABELS = np.array([0, 0, 1, 0, 1, 1, 1, 1, 0])


def fit_grouped(constraints, **options):
    options.setdefault("criterion", "gini")
    options.setdefault("n_classes", 2)
    return _engine.fit_grouped([X0], LABELS, constraints=constraints, **options)


def test_special_codes_and_forced_cut_in_the_model_dict():
    (model,) = fit_grouped([{"max_bins": 2, "user_splits": [3.5], "special_values": [[-999]]}])
    assert model["cuts"].tolist() == [3.5]
    assert model["count"].tolist() == [3, 3, 2, 1]
    assert (model["n_special"], model["relaxed"], model["trend"]) == (1, [], "none")


@pytest.mark.parametrize(
    ("constraints", "options", "message"),
    [
        ([{"max_bins": 2}, {}], {}, "constraints: 2 entries for 1 columns"),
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

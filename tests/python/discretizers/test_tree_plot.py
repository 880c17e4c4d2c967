import matplotlib
import numpy as np
import pytest
from discretizers import TreeDiscretizer
from tree_documents import REGRESSION, load

matplotlib.use("Agg")
import matplotlib.pyplot as plt


@pytest.mark.parametrize(
    ("estimator", "column", "line"),
    [(load(), "age", "event rate (1)"), (load(REGRESSION), 0, "mean target")],
    ids=["binary", "regression"],
)
def test_plot_draws_bins_and_the_target_line(estimator, column, line):
    figure = estimator.plot(column)
    bars, second = figure.axes
    assert len(bars.patches) == estimator.n_bins_[estimator._column_index(column)]
    assert second.get_ylabel() == line
    assert [t.get_text() for t in bars.get_xticklabels()][-1] == "missing"
    plt.close(figure)


def test_plot_on_given_axes_with_many_classes():
    estimator = load(
        **{
            "fitted.classes": [0, 1, 2],
            "fitted.columns.0.stats": [
                [3.0, 1.0, 0.0],
                [1.0, 1.0, 1.0],
                [0.0, 2.0, 0.0],
                [1.0, 0.0, 0.0],
            ],
            "fitted.columns.1.stats": [[4.0, 0.0, 1.0], [1.0, 4.0, 0.0], [0.0, 0.0, 0.0]],
            "params.encode": "ordinal",
        }
    )
    figure, ax = plt.subplots()
    assert estimator.plot("city", ax=ax) is figure
    assert len(ax.patches) == 3 * 3 and ax.get_legend() is not None
    plt.close(figure)


def test_special_and_missing_bins_stand_apart_from_the_line():
    rng = np.random.default_rng(3)
    x = rng.normal(size=600)
    y = (x + rng.normal(size=600) > 0).astype(int)
    x[:40], x[40:60] = -999.0, np.nan
    estimator = TreeDiscretizer(special_values=[-999]).fit(x.reshape(-1, 1), y)
    figure = estimator.plot(0)
    _, second = figure.axes
    line, apart = second.get_lines()
    assert len(line.get_xdata()) == len(estimator.bin_edges_[0]) + 1
    assert list(apart.get_xdata()) == [estimator.n_bins_[0] - 2, estimator.n_bins_[0] - 1]
    assert apart.get_linestyle() == "None"
    plt.close(figure)

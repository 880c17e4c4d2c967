"""Categorical training on the one-hot columns of one variable, every criterion against our
own squared error, with a scikit-learn tree on the same columns for scale."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

CRITERIA = ("gini", "entropy", "squared_error", "absolute_error")
ABSOLUTE_BOUND = 3.0
SKLEARN_CAP_SECONDS = 60.0


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**5, 10**6], quick=[10**3, 10**4])
    largest = sizes[-1]
    section = Section(
        f"Categorical, {data.CATEGORICAL_LEVELS} one-hot levels, no limits",
        intro="Our four criteria are timed alternately, so the ratios to squared error see one "
              "load. The scikit-learn reference grows an ordinary tree on the same one-hot "
              "columns: not the same model, only what a user would otherwise run. Its "
              f"absolute_error passes {SKLEARN_CAP_SECONDS:.0f} s at the largest size, so it is "
              "not run there.",
    )
    rows = []
    for n in sizes:
        one_hot = data.one_hot(n)
        ctx.progress(f"categorical n={n}")
        timed = ctx.time({
            criterion: partial(ours.train_categorical, criterion, one_hot)
            for criterion in CRITERIA
        })
        squared = timed["squared_error"].seconds
        for criterion in CRITERIA:
            sklearn = None
            if not (criterion == "absolute_error" and n == largest and not ctx.quick):
                ctx.progress(f"sklearn categorical {criterion} n={n}")
                y = one_hot.labels if ours.is_classification(criterion) else one_hot.targets
                sklearn = ctx.time_capped(
                    partial(peers.fit_sklearn, criterion, one_hot.X, y, 1, 0),
                    SKLEARN_CAP_SECONDS)
            seconds = timed[criterion].seconds
            sklearn_text = "not run" if sklearn is None else (
                f"> {SKLEARN_CAP_SECONDS:.0f} s" if sklearn.stopped else ms(sklearn.seconds))
            rows.append([
                criterion, power_of_ten(n), str(timed[criterion].result.numLeaves),
                ms(seconds), times(ratio(seconds, squared)), sklearn_text,
                times(ratio(None if sklearn is None else sklearn.seconds, seconds)),
            ])
        section.targets.append(Target(
            f"categorical absolute error, {data.CATEGORICAL_LEVELS} levels, "
            f"n = {power_of_ten(n)}: ours / our categorical squared error",
            ratio(timed["absolute_error"].seconds, squared),
            ABSOLUTE_BOUND if n == largest else None))
    section.tables.append(Table(
        ["criterion", "n", "bins", "ours ms", "ours / our squared error",
         "sklearn tree on the one-hot columns ms", "sklearn / ours"], rows))
    return section


BENCHMARK = Benchmark("categorical", run)

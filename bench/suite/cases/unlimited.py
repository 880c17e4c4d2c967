"""Univariate trees grown without a leaf limit, against the scikit-learn tree."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.cases.univariate import CRITERIA
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

UNLIMITED_BOUND = 3.0


def run(ctx: Context) -> Section:
    n = ctx.sized(full=10**5, quick=10**4)
    section = Section(
        f"Univariate training without leaf limit, n = {power_of_ten(n)}",
        intro="Trees grown until no split is left (minimum leaf size 1, no leaf limit), on a "
              "column of distinct values (every boundary a candidate) and on one of 100 equally "
              "frequent values; both tools on the same data, alternately.",
    )
    rows = []
    for column in (data.distinct(n), data.levels(n)):
        for criterion in CRITERIA:
            y = column.labels if ours.is_classification(criterion) else column.targets
            ctx.progress(f"unlimited {criterion} n={n} {column.name}")
            timed = ctx.time({
                "ours": partial(ours.train, criterion, column.x, y, 1, 0),
                "sklearn": partial(peers.fit_sklearn, criterion, column.x, y, 1, 0),
            })
            model = timed["ours"].result
            cuts = peers.compare_cuts(ours.implied_thresholds(model, column.x),
                                      peers.sklearn_thresholds(timed["sklearn"].result))
            speedup = ratio(timed["sklearn"].seconds, timed["ours"].seconds)
            rows.append([criterion, column.name, str(model.numLeaves), ms(timed["ours"].seconds),
                         ms(timed["sklearn"].seconds), times(speedup), cuts])
            if column.name == "distinct values":
                section.targets.append(Target(
                    f"{criterion}, no leaf limit, {power_of_ten(n)} distinct values: "
                    "sklearn / ours", speedup, UNLIMITED_BOUND, at_most=False))
    section.tables.append(Table(
        ["criterion", "column", "bins", "ours ms", "sklearn ms", "sklearn / ours",
         "cut points vs sklearn"], rows))
    return section


BENCHMARK = Benchmark("unlimited", run)

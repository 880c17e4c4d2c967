"""Gini, entropy and squared error on columns of every shape, against the argsort of each
column's finite values."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.cases.univariate import limit_sets
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio, times

CRITERIA = ("gini", "entropy", "squared_error")
ARGSORT_BOUND = 2.5
# A 10^7 case takes about a second a call; three alternations settle its median.
REPS_AT_LARGEST = 3


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**6, 10**7], quick=[10**4])
    section = Section(
        "Column shapes",
        intro="Our fit against `np.argsort` of the column's finite float32 values (NaN removed "
              "first, untimed), on lognormal values (5% NaN), 1,000 integer levels (1% NaN), "
              "lognormal values with 50% NaN and signed values from 1e-30 to 1e30 (1% NaN); "
              "labels and targets either follow the value's quantile (signal) or ignore it "
              "(noise). The two calls alternate.",
    )
    rows = []
    for n in sizes:
        max_reps = {"ours": REPS_AT_LARGEST, "argsort": REPS_AT_LARGEST} if n >= 10**7 else {}
        for shape in data.COLUMN_SHAPES:
            for label_kind in data.LABEL_KINDS:
                column = data.shaped(n, shape, label_kind)
                xf = column.x[column.finite()]
                for criterion in CRITERIA:
                    y = column.labels if ours.is_classification(criterion) else column.targets
                    for leaves, min_leaf in limit_sets(n):
                        ctx.progress(f"shapes {shape}, {label_kind}, {criterion} n={n} "
                                     f"{leaves} leaves")
                        load = ctx.load.last
                        timed = ctx.time({
                            "ours": partial(ours.train, criterion, column.x, y, min_leaf, leaves),
                            "argsort": partial(peers.argsort, xf),
                        }, max_reps)
                        mine, sort = timed["ours"].seconds, timed["argsort"].seconds
                        over = ratio(mine, sort)
                        rows.append([shape, label_kind, criterion, power_of_ten(n),
                                     f"{leaves}, min {min_leaf:,}",
                                     str(timed["ours"].result.numLeaves), ms(mine), ms(sort),
                                     times(over), f"{load:.2f}"])
                        section.targets.append(Target(
                            f"{criterion}, {shape}, {label_kind}, {leaves} leaves, n = "
                            f"{power_of_ten(n)}: ours / argsort", over, ARGSORT_BOUND,
                            load=load))
    section.tables.append(Table(
        ["column", "labels", "criterion", "n", "leaves, min leaf", "bins", "ours ms",
         "argsort ms", "ours / argsort", "load"], rows))
    return section


BENCHMARK = Benchmark("shapes", run)

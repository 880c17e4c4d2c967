"""Univariate training of Gini, entropy and squared error against the sort it cannot avoid
(NumPy's argsort of the column's finite values), the scikit-learn tree, one LightGBM tree and
optbinning."""

from __future__ import annotations

from functools import partial

from suite import data, ours, peers
from suite.context import Benchmark, Context
from suite.results import Section, Series, Table, Target, ms, power_of_ten, ratio, times

CRITERIA = ("gini", "entropy", "squared_error")
# The criteria whose speed targets name the scikit-learn tree at the largest size; entropy
# there would add half a minute for a figure no target reads.
SKLEARN_AT_LARGEST = ("gini", "squared_error")
ARGSORT_BOUND = 2.0
SKLEARN_BOUND = 20.0
PEER_REPS_AT_LARGEST = {"sklearn": 1, "optbinning": 1, "lightgbm": 3}
# Below this optbinning's fixed costs (imports aside, its solver set-up) are all it shows.
OPTBINNING_FROM = 10**6


def limit_sets(n: int) -> list[tuple[int, int]]:
    """(leaves, minimum leaf size): 8 leaves of at least 5%, 32 of at least 1%."""
    return [(8, max(1, n // 20)), (32, max(1, n // 100))]


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**4, 10**5, 10**6, 10**7], quick=[10**3, 10**4, 10**5])
    target_sizes = sizes[-2:]
    largest = sizes[-1]
    with_lightgbm = peers.available("lightgbm")
    with_optbinning = peers.available("optbinning")
    section = Section(
        "Univariate training with leaf limits",
        intro=(
            "One lognormal float32 column with 5% NaN; a binary label for Gini and entropy, a "
            "float32 target for squared error. `argsort` is `np.argsort` of the column's finite "
            "values (NaN removed first, untimed: NumPy's vectorised sort leaves its fast path "
            "when NaN is present). The scikit-learn tree and LightGBM are fitted on the finite "
            "rows only (untimed selection), which is the data our tree splits. At the largest "
            "size the peers run fewer times (scikit-learn and optbinning once, LightGBM three "
            "times), the scikit-learn tree only for the criteria a target names. LightGBM: "
            "one boosting round on one thread, 255-bin histograms, Dataset construction "
            "included" + ("" if with_lightgbm else " (not installed: skipped)") + ". "
            "optbinning: at most 8 bins of at least 5% (its tree prebinning, then its solver), "
            f"from n = {power_of_ten(OPTBINNING_FROM)} on"
            + ("" if with_optbinning else " (not installed: skipped)") + "."
        ),
    )
    rows = []
    measured: dict[tuple[str, int, int], dict] = {}
    for n in sizes:
        column = data.lognormal(n)
        finite = column.finite()
        xf = column.x[finite]
        for criterion in CRITERIA:
            y = column.labels if ours.is_classification(criterion) else column.targets
            yf = y[finite]
            for leaves, min_leaf in limit_sets(n):
                ctx.progress(f"univariate {criterion} n={n} {leaves} leaves")
                runs = {
                    "ours": partial(ours.train, criterion, column.x, y, min_leaf, leaves),
                    "argsort": partial(peers.argsort, xf),
                }
                # At the largest size a peer's few seconds per fit need no five repetitions.
                max_reps = PEER_REPS_AT_LARGEST if n == largest and not ctx.quick else {}
                if n < largest or criterion in SKLEARN_AT_LARGEST:
                    runs["sklearn"] = partial(peers.fit_sklearn, criterion, xf, yf, min_leaf,
                                              leaves)
                if with_lightgbm and criterion != "entropy":
                    runs["lightgbm"] = partial(peers.fit_lightgbm, criterion, xf, yf, min_leaf,
                                               leaves)
                if with_optbinning and criterion != "entropy" and leaves == 8 and (
                        n >= OPTBINNING_FROM or ctx.quick):
                    runs["optbinning"] = partial(peers.fit_optbinning, criterion, xf, yf, 0.05, 8)
                timed = ctx.time(runs, max_reps)
                model = timed["ours"].result
                cuts = "—"
                if "sklearn" in timed:
                    cuts = peers.compare_cuts(ours.implied_thresholds(model, column.x),
                                              peers.sklearn_thresholds(timed["sklearn"].result))
                seconds = {name: timing.seconds for name, timing in timed.items()}
                measured[(criterion, n, leaves)] = seconds
                rows.append([
                    criterion, power_of_ten(n), f"{leaves}, min {min_leaf:,}",
                    str(model.numLeaves), ms(seconds["ours"]), ms(seconds["argsort"]),
                    times(ratio(seconds["ours"], seconds["argsort"])),
                    ms(seconds.get("sklearn")),
                    times(ratio(seconds.get("sklearn"), seconds["ours"])),
                    ms(seconds.get("lightgbm")), ms(seconds.get("optbinning")), cuts,
                ])
    section.tables.append(Table(
        ["criterion", "n", "leaves, min leaf", "bins", "ours ms", "argsort ms",
         "ours / argsort", "sklearn ms", "sklearn / ours", "LightGBM ms", "optbinning ms",
         "cut points vs sklearn"],
        rows,
        note="Cut points: ours are implied by the training bins (midpoint of the neighbouring "
             "values, the tree's rule), sklearn's are `tree_.threshold` of its split nodes.",
    ))

    for n in target_sizes:
        for criterion in CRITERIA:
            for leaves, _ in limit_sets(n):
                seconds = measured[(criterion, n, leaves)]
                name = f"{criterion}, {leaves} leaves, n = {power_of_ten(n)}"
                over_sort = ratio(seconds["ours"], seconds["argsort"])
                if criterion == "entropy":
                    gini = measured[("gini", n, leaves)]["ours"]
                    section.targets.append(Target(
                        f"{name}: ours / argsort", over_sort,
                        note=f"entropy / Gini {times(ratio(seconds['ours'], gini))}: the same "
                             "walk plus one log2 per class and side at every boundary"))
                    continue
                section.targets.append(Target(f"{name}: ours / argsort", over_sort,
                                              ARGSORT_BOUND))
    for criterion in SKLEARN_AT_LARGEST:
        for leaves, _ in limit_sets(largest):
            seconds = measured[(criterion, largest, leaves)]
            section.targets.append(Target(
                f"{criterion}, {leaves} leaves, n = {power_of_ten(largest)}: sklearn / ours",
                ratio(seconds.get("sklearn"), seconds["ours"]), SKLEARN_BOUND, at_most=False))

    def line(criterion: str, tool: str, leaves: int) -> list[tuple[int, float]]:
        return [(n, measured[(criterion, n, leaves)][tool]) for n in sizes
                if measured[(criterion, n, leaves)].get(tool) is not None]

    for criterion in CRITERIA:
        for leaves in (8, 32):
            section.series.append(Series(criterion, f"ours, {leaves} leaves",
                                         line(criterion, "ours", leaves), ours=True))
            section.series.append(Series(criterion, f"sklearn, {leaves} leaves",
                                         line(criterion, "sklearn", leaves)))
        for tool, label in (("lightgbm", "LightGBM, 8 leaves"),
                            ("optbinning", "optbinning, 8 bins"),
                            ("argsort", "np.argsort (finite values)")):
            section.series.append(Series(criterion, label, line(criterion, tool, 8)))
    return section


BENCHMARK = Benchmark("univariate", run)

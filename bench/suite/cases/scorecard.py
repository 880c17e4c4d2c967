"""Scorecard binning: TreeDiscretizer under a monotonic trend against the optimal-binning
package `optbinning` (a benchmark-only peer from bench/requirements.txt).

One numeric column with a binary target and 5% missing values; trend "ascending" and "auto"
(the peer's "auto_asc_desc": the better of ascending and descending); default prebins (at most
20 of at least 5% of the rows) and 100 prebins (at least 0.5% of the rows). Per setting:

- fit time, each tool with its own prebinning (the peer: its default CP solver);
- IV when both get the same prebins: the peer gets our prebin cuts as its user splits. Both
  results are scored by the same formula (the bin table's, missing bin included, 0.5 added to
  both classes of a bin holding one class only).

Both tools get no bin-count limit and a minimum bin size of one row, so the trend is the only
constraint on the grouping.
"""

from __future__ import annotations

import warnings
from functools import partial

import numpy as np
from discretizers import TreeDiscretizer
from discretizers._woe import woe_iv

from suite import peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, ms, power_of_ten, ratio, times

PREBINS = {"default": (20, 0.05), "100": (100, 0.005)}
TRENDS = {"ascending": "ascending", "auto": "auto_asc_desc"}


def column(n: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    """A skewed amount whose event rate mostly rises, with a dip the trend has to smooth."""
    rng = np.random.default_rng(seed)
    x = rng.lognormal(mean=3.0, sigma=1.0, size=n)
    logit = 0.8 * np.log(x) - 2.5 + 0.4 * np.sin(np.log(x) * 3)
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    x[rng.random(n) < 0.05] = np.nan
    return x, y


def iv_of_cuts(x: np.ndarray, y: np.ndarray, cuts) -> float:
    """IV of the bins (-inf, c1], (c1, c2], ... and the missing bin, by the table's formula."""
    finite = np.isfinite(x)
    bins = np.where(finite, np.searchsorted(np.asarray(cuts), x, side="left"), len(cuts) + 1)
    events = np.bincount(bins, weights=y, minlength=len(cuts) + 2)
    totals = np.bincount(bins, minlength=len(cuts) + 2)
    return float(woe_iv(events, totals - events)[1].sum())


def ours(x: np.ndarray, y: np.ndarray, trend: str, prebins: int, min_share: float):
    return TreeDiscretizer(
        monotonic_trend=trend, max_prebins=prebins, min_prebin_size=min_share, max_bins=None,
        min_bin_size=1,
    ).fit(x.reshape(-1, 1), y)


def prebin_cuts(x: np.ndarray, y: np.ndarray, prebins: int, min_share: float) -> np.ndarray:
    plain = TreeDiscretizer(max_bins=prebins, min_bin_size=min_share).fit(x.reshape(-1, 1), y)
    return plain.bin_edges_[0]


def peer(x: np.ndarray, y: np.ndarray, trend: str, **options):
    from optbinning import OptimalBinning

    binning = OptimalBinning(name="x", dtype="numerical", monotonic_trend=trend, **options)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        binning.fit(x, y)
    return binning


def run(ctx: Context) -> Section:
    sizes = ctx.sized(full=[10**5, 10**6, 10**7], quick=[10**3])
    with_peer = peers.available("optbinning")
    section = Section(
        "Scorecard binning against optbinning",
        intro="TreeDiscretizer with a monotonic trend and no bin-count limit against "
              "`optbinning`'s `OptimalBinning` (its default solver), each with its own "
              "prebinning, on the run's clock, the two alternating (the peer once from 10^6 "
              "rows). Then the peer gets our prebin cuts as user splits and both results are "
              "scored by the bin table's IV formula: the same optimum gives the same IV."
              + ("" if with_peer else " optbinning is not installed: ours only.")
              + (" A quick run leaves out the peer's 100-prebin fits, which take a minute "
                 "at any size." if ctx.quick else ""),
    )
    rows = []
    for n in sizes:
        x, y = column(n)
        for trend, peer_trend in TRENDS.items():
            for label, (prebins, share) in PREBINS.items():
                ctx.progress(f"scorecard n={n} trend={trend} prebins={label}")
                runs = {"ours": partial(ours, x, y, trend, prebins, share)}
                run_peer = with_peer and not (ctx.quick and prebins > 20)
                if run_peer:
                    runs["peer"] = partial(peer, x, y, peer_trend, max_n_prebins=prebins,
                                           min_prebin_size=share)
                once = {"peer": 1} if n >= 10**6 or ctx.quick else None
                timed = ctx.time(runs, once)
                fitted = timed["ours"].result
                cuts = prebin_cuts(x, y, prebins, share)
                row = [power_of_ten(n), trend, f"{label} ({len(cuts) + 1})",
                       ms(timed["ours"].seconds), f"{fitted.information_value_[0]:.6f}",
                       str(len(fitted.bin_edges_[0]) + 1)]
                if run_peer:
                    same = ctx.time({"peer": partial(peer, x, y, peer_trend, user_splits=cuts)},
                                    once)["peer"]
                    speedup = ratio(timed["peer"].seconds, timed["ours"].seconds)
                    row += [ms(timed["peer"].seconds), times(speedup),
                            f"{iv_of_cuts(x, y, same.result.splits):.6f}", ms(same.seconds),
                            same.result.status, str(len(same.result.splits) + 1)]
                elif with_peer:
                    row += ["not run"] + [""] * 5
                rows.append(row)
    header = ["rows", "trend", "prebins (k)", "ours ms", "ours IV", "ours bins"]
    if with_peer:
        header += ["peer ms", "peer / ours", "peer IV, same prebins", "peer ms, same prebins",
                   "peer status", "peer bins"]
    section.tables.append(Table(header, rows))
    return section


BENCHMARK = Benchmark("scorecard", run)

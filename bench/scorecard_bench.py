"""Scorecard binning: TreeDiscretizer under a monotonic trend against the optimal-binning
package `optbinning` (a benchmark-only peer from bench/requirements.txt, installed by
`make bench-scorecard`).

One numeric column with a binary target and 5% missing values, at 10^5, 10^6 and 10^7
rows; trend "ascending" and "auto" (the peer's "auto_asc_desc": the better of ascending
and descending); default prebins (at most 20 of at least 5% of the rows) and 100 prebins
(at least 0.5% of the rows). Per setting:

- fit time, each tool with its own prebinning (the peer: its default CP solver);
- IV when both get the same prebins: the peer gets our prebin cuts as its user splits.
  Both results are scored by the same formula (the bin table's, missing bin included,
  0.5 added to both classes of a bin holding one class only).

Both tools get no bin-count limit and a minimum bin size of one row, so the trend is the
only constraint on the grouping. Medians of wall-clock seconds; the load average is
recorded, since the machine is shared.
Usage: python bench/scorecard_bench.py [--quick | --sizes N ...] [--output PATH]
"""

import argparse
import os
import platform
import statistics
import time
import warnings
from pathlib import Path

import numpy as np
from discretizers import TreeDiscretizer
from discretizers._woe import woe_iv

PREBINS = {"default": (20, 0.05), "100": (100, 0.005)}
TRENDS = {"ascending": "ascending", "auto": "auto_asc_desc"}


def column(n, seed=0):
    """A skewed amount whose event rate mostly rises, with a dip the trend has to smooth."""
    rng = np.random.default_rng(seed)
    x = rng.lognormal(mean=3.0, sigma=1.0, size=n)
    logit = 0.8 * np.log(x) - 2.5 + 0.4 * np.sin(np.log(x) * 3)
    y = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(np.int64)
    x[rng.random(n) < 0.05] = np.nan
    return x, y


def seconds(repeats, action, *args, **kwargs):
    """Median wall-clock seconds of action(*args, **kwargs) and its last result."""
    runs = []
    for _ in range(repeats):
        start = time.perf_counter()
        result = action(*args, **kwargs)
        runs.append(time.perf_counter() - start)
    return statistics.median(runs), result


def iv_of_cuts(x, y, cuts):
    """IV of the bins (-inf, c1], (c1, c2], ... and the missing bin, by the table's formula."""
    finite = np.isfinite(x)
    bins = np.where(finite, np.searchsorted(np.asarray(cuts), x, side="left"), len(cuts) + 1)
    events = np.bincount(bins, weights=y, minlength=len(cuts) + 2)
    totals = np.bincount(bins, minlength=len(cuts) + 2)
    return float(woe_iv(events, totals - events)[1].sum())


def ours(x, y, trend, prebins, min_share):
    return TreeDiscretizer(
        monotonic_trend=trend, max_prebins=prebins, min_prebin_size=min_share, max_bins=None,
        min_bin_size=1,
    ).fit(x.reshape(-1, 1), y)  # fmt: skip


def prebin_cuts(x, y, prebins, min_share):
    plain = TreeDiscretizer(max_bins=prebins, min_bin_size=min_share).fit(x.reshape(-1, 1), y)
    return plain.bin_edges_[0]


def peer(x, y, trend, **options):
    from optbinning import OptimalBinning

    binning = OptimalBinning(name="x", dtype="numerical", monotonic_trend=trend, **options)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        binning.fit(x, y)
    return binning


def run(sizes, repeats, peer_limit):
    rows = []
    for n in sizes:
        x, y = column(n)
        for trend, peer_trend in TRENDS.items():
            for label, (prebins, share) in PREBINS.items():
                t_ours, fitted = seconds(repeats, ours, x, y, trend, prebins, share)
                cuts = prebin_cuts(x, y, prebins, share)
                row = {
                    "rows": n,
                    "trend": trend,
                    "prebins": label,
                    "k": len(cuts) + 1,
                    "ours_s": t_ours,
                    "ours_iv": float(fitted.information_value_[0]),
                    "ours_bins": len(fitted.bin_edges_[0]) + 1,
                }
                if n <= peer_limit:
                    once = 1 if n >= 10**6 else repeats
                    t_peer, _ = seconds(
                        once, peer, x, y, peer_trend, max_n_prebins=prebins, min_prebin_size=share
                    )
                    t_same, same = seconds(once, peer, x, y, peer_trend, user_splits=cuts)
                    row.update(
                        peer_s=t_peer,
                        peer_same_s=t_same,
                        status=same.status,
                        peer_iv=iv_of_cuts(x, y, same.splits),
                        peer_bins=len(same.splits) + 1,
                    )
                rows.append(row)
                print(row, flush=True)
    return rows


def markdown(rows, note):
    lines = [
        "# Scorecard binning: TreeDiscretizer vs optbinning",
        "",
        note,
        "",
        (
            "| rows | trend | prebins (k) | ours fit s | peer fit s | speed-up | ours IV "
            "| peer IV, same prebins | peer s, same prebins | peer status | bins ours/peer |"
        ),
        "|---|---|---|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        if "peer_s" in r:
            peer = (f"{r['peer_s']:.3f} | {r['peer_s'] / r['ours_s']:.0f}x | {r['ours_iv']:.6f} | "
                    f"{r['peer_iv']:.6f} | {r['peer_same_s']:.3f} | {r['status']} | "
                    f"{r['ours_bins']}/{r['peer_bins']}")  # fmt: skip
        else:
            peer = f"not run | | {r['ours_iv']:.6f} | | | | {r['ours_bins']}/"
        lines.append(
            f"| {r['rows']:.0e} | {r['trend']} | {r['prebins']} ({r['k']}) | "
            f"{r['ours_s']:.3f} | {peer} |"
        )
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true", help="10^5 and 10^6 rows only")
    parser.add_argument("--sizes", type=float, nargs="+", help="row counts to run instead")
    parser.add_argument("--peer-limit", type=float, default=1e7, help="largest n the peer runs")
    parser.add_argument("--output", type=Path, default=Path("bench/results/scorecard.md"))
    args = parser.parse_args()
    sizes = [10**5, 10**6] if args.quick else [10**5, 10**6, 10**7]
    if args.sizes:
        sizes = [int(n) for n in args.sizes]
    load = os.getloadavg()[0]
    rows = run(sizes, repeats=3, peer_limit=args.peer_limit)
    import optbinning

    note = (
        f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores shared, load "
        f"average {load:.1f} at the start; optbinning {optbinning.__version__}; medians of 3 "
        "runs (1 run of the peer from 10^6 rows). Speed-up: peer fit time with its own "
        "prebins over ours. IV: both results scored by the bin table's formula."
    )
    args.output.write_text(markdown(rows, note))
    print(markdown(rows, note))


if __name__ == "__main__":
    main()

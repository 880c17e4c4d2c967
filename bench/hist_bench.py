"""Histogram fit and Dask figures, written to bench/results/hist.md.

    python bench/hist_bench.py [--rows 10000000] [--dask-rows 100000000] [--skip-peers]

1. One column of `rows` float32 values with a binary target, one thread: the exact fit,
   the histogram fit (summary + one statistics pass + tree on the prebins, and each part
   alone), scikit-learn's tree and LightGBM's one-tree fit (when installed).
2. `dask-rows` rows x 4 float32 columns, generated partition by partition on a LocalCluster
   of 2 worker processes whose memory limit is below the data size: fit and transform time,
   peak RSS per worker and of the client, against the exact in-memory fit of the 10^7-row
   column scaled to the same rows and columns.
Load averages are recorded beside the figures: the machine is shared.
"""

from __future__ import annotations

import argparse
import os
import resource
import sys
import time
from functools import partial
from pathlib import Path

import numpy as np

RESULTS = Path(__file__).resolve().parent / "results" / "hist.md"


def load() -> str:
    return "/".join(f"{x:.1f}" for x in os.getloadavg())


def best_of(repeat: int, run) -> tuple[float, float]:
    """Best wall and best CPU seconds: on a shared machine CPU time is the steadier one."""
    wall, cpu = [], []
    for _ in range(repeat):
        start, start_cpu = time.perf_counter(), time.process_time()
        run()
        wall.append(time.perf_counter() - start)
        cpu.append(time.process_time() - start_cpu)
    return min(wall), min(cpu)


def column(rows: int, seed: int = 0):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(rows, dtype=np.float32)
    y = (x + rng.standard_normal(rows, dtype=np.float32) > 0.5).astype(np.int64)
    return x, y


def one_machine(rows: int, skip_peers: bool, lines: list[str]) -> float:
    from discretizers import _engine

    x, y = column(rows)
    common = {"criterion": "gini", "n_classes": 2, "min_leaf_size": rows // 20,
              "max_leaf_nodes": 10}  # fmt: skip
    lines += [f"## Histogram fit, {rows:,} rows, one thread", "",
              "| fit | wall s | CPU s | load before |", "|---|---|---|---|"]  # fmt: skip

    def row(name, seconds, before):
        lines.append(f"| {name} | {seconds[0]:.3f} | {seconds[1]:.3f} | {before} |")
        print(
            f"{name}: {seconds[0]:.3f} s wall, {seconds[1]:.3f} s CPU (load {before})", flush=True
        )

    before = load()
    exact = best_of(2, lambda: _engine.fit([x], y, **common))
    row("exact fit (engine)", exact, before)
    for bins in (256, 4096):
        summaries = _engine.summarize([x], max_hist_bins=bins)
        borders = _engine.borders(summaries, max_hist_bins=bins)
        stats = _engine.prebin_stats([x], y, borders, criterion="gini", n_classes=2)
        steps = [
            (f"histogram fit, max_hist_bins={bins} (all steps)",
             partial(_engine.fit_hist, [x], y, max_hist_bins=bins, **common)),
            ("  summary (counting passes)", partial(_engine.summarize, [x], max_hist_bins=bins)),
            ("  statistics pass for given borders",
             partial(_engine.prebin_stats, [x], y, borders, criterion="gini", n_classes=2)),
            ("  tree from the statistics",
             partial(_engine.fit_prebins, stats, criterion="gini", n_classes=2,
                     min_leaf_size=rows // 20, max_leaf_nodes=10)),
        ]  # fmt: skip
        for name, run in steps:
            before = load()
            row(name, best_of(3, run), before)
    if not skip_peers:
        from sklearn.tree import DecisionTreeClassifier

        before = load()
        row("scikit-learn DecisionTreeClassifier(max_leaf_nodes=10)", best_of(1, lambda: (
            DecisionTreeClassifier(max_leaf_nodes=10, min_samples_leaf=rows // 20)
            .fit(x.reshape(-1, 1), y))), before)  # fmt: skip
        try:
            import lightgbm
        except ImportError:
            lines.append("| LightGBM one-tree fit | not installed | |")
        else:
            params = {"objective": "binary", "num_leaves": 10, "min_data_in_leaf": rows // 20,
                      "num_threads": 1, "verbose": -1, "max_bin": 255}  # fmt: skip
            before = load()
            row("LightGBM one-tree fit (255 bins, dataset construction included)",
                best_of(1, lambda: lightgbm.train(params, lightgbm.Dataset(x.reshape(-1, 1), y),
                                                  num_boost_round=1)), before)  # fmt: skip
    lines.append("")
    return exact[1]


def dask_run(rows: int, partitions: int, exact_seconds: float, exact_rows: int,
             lines: list[str]) -> None:  # fmt: skip
    import dask
    import dask.dataframe as dd
    import pandas as pd
    from discretizers import TreeDiscretizer
    from discretizers import dask as ddask
    from distributed import Client, LocalCluster

    columns = 4
    data_bytes = rows * (columns * 4 + 1)
    # Below the data size at 10^8 rows; a worker process alone needs a few hundred MiB.
    limit = min(max(int(data_bytes * 0.7), 768 * 2**20), 3 * 2**30)
    per = rows // partitions

    def part(i):
        rng = np.random.default_rng(1000 + i)
        values = {f"x{j}": rng.standard_normal(per, dtype=np.float32) for j in range(columns)}
        frame = pd.DataFrame(values, index=pd.RangeIndex(i * per, (i + 1) * per))
        signal = frame["x0"] + 0.5 * frame["x1"] - frame["x2"] * frame["x3"]
        frame["target"] = (signal + rng.standard_normal(per, dtype=np.float32) > 0).astype(np.int8)
        return frame

    with dask.config.set({"dataframe.convert-string": False}), LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, memory_limit=limit,
        dashboard_address=None) as cluster, Client(cluster) as client:  # fmt: skip
        ddf = dd.from_map(part, range(partitions))
        start = time.perf_counter()
        before = load()
        fitted = ddask.fit(TreeDiscretizer(min_bin_size=0.05), ddf, "target")
        fit_seconds = time.perf_counter() - start
        start = time.perf_counter()
        out = ddask.transform(fitted, ddf.drop(columns=["target"]))
        checksum = out.sum().compute()
        transform_seconds = time.perf_counter() - start
        peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
        after = load()
    client_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    scaled = exact_seconds * (rows / exact_rows) * columns
    lines += [f"## Dask, {rows:,} rows x {columns} float32 columns, {partitions} partitions",
              "", (f"Data {data_bytes / 2**30:.2f} GiB; 2 worker processes, 1 thread each, "
                   f"memory limit {limit / 2**30:.2f} GiB per worker. Load {before} -> {after}."),
              "",
              "| figure | value |", "|---|---|",
              f"| fit (2 passes over generated partitions) | {fit_seconds:.1f} s |",
              f"| transform (map_partitions, summed) | {transform_seconds:.1f} s |",
              (f"| exact in-memory fit (CPU s), {exact_rows:,}-row column scaled "
               f"x{rows // exact_rows} x{columns} columns, one thread | {scaled:.1f} s |")]  # fmt: skip
    for address, peak in sorted(peaks.items()):
        lines.append(f"| peak RSS worker {address} | {peak / 2**20:.2f} GiB |")
    lines += [f"| peak RSS client | {client_peak / 2**20:.2f} GiB |",
              f"| cuts per column | {[len(c) for c in fitted.bin_edges_]} |",
              f"| checksum of transformed bins | {int(checksum.sum())} |", ""]  # fmt: skip
    print("\n".join(lines[-12:]), flush=True)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=10_000_000)
    parser.add_argument("--dask-rows", type=int, default=100_000_000)
    parser.add_argument("--partitions", type=int, default=100)
    parser.add_argument("--skip-peers", action="store_true")
    parser.add_argument("--skip-dask", action="store_true")
    parser.add_argument("--output", type=Path, default=RESULTS)
    parser.add_argument(
        "--exact-cpu",
        type=float,
        help="skip the one-machine part (and its memory in the client's peak RSS), using this "
        "CPU time of the exact fit of --rows rows for the scaled comparison",
    )
    args = parser.parse_args()
    lines = ["# Histogram fit and Dask", "",
             (f"{time.strftime('%Y-%m-%d %H:%M')} UTC, {os.cpu_count()} cores shared with other "
              f"jobs; Python {sys.version.split()[0]}. Command: `python bench/hist_bench.py "
              f"{' '.join(sys.argv[1:])}`"), ""]  # fmt: skip
    if args.exact_cpu is None:
        exact = one_machine(args.rows, args.skip_peers, lines)
    else:
        exact = args.exact_cpu
        lines += [f"Exact fit of {args.rows:,} rows taken as {exact} CPU s (--exact-cpu).", ""]
    if not args.skip_dask:
        dask_run(args.dask_rows, args.partitions, exact, args.rows, lines)
    args.output.parent.mkdir(exist_ok=True)
    args.output.write_text("\n".join(lines) + "\n")
    print(f"wrote {args.output}")


if __name__ == "__main__":
    main()

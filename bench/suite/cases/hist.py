"""The histogram fit against the exact one and the peers on one column, then `discretizers.dask`
on a table larger than a worker's memory limit.

1. One column of float32 values with a binary target, one thread: the exact fit, the histogram
   fit (all steps, and each step alone: summary, one statistics pass, tree on the prebins),
   scikit-learn's tree and LightGBM's one-tree fit (when installed); the run's clock.
2. Rows x 4 float32 columns, generated partition by partition on a LocalCluster of 2 worker
   processes whose memory limit is below the data size: fit and transform in wall time, peak
   resident set per worker and of this process, against the exact in-memory fit of the first
   part scaled to the same rows and columns.
"""

from __future__ import annotations

import resource
import time
from functools import partial

import numpy as np
from discretizers import _engine

from suite import peers
from suite.context import Benchmark, Context
from suite.results import Section, Table, Target, ms, power_of_ten, ratio

HIST_BOUND_SECONDS = 0.15  # the whole histogram fit of 10^7 rows, 4096 bins
LEAVES = 10
DASK_COLUMNS = 4


def column(rows: int, seed: int = 0) -> tuple[np.ndarray, np.ndarray]:
    rng = np.random.default_rng(seed)
    x = rng.standard_normal(rows, dtype=np.float32)
    y = (x + rng.standard_normal(rows, dtype=np.float32) > 0.5).astype(np.int64)
    return x, y


def one_machine(ctx: Context, rows: int, section: Section) -> float:
    """Times the fits of one column; returns the exact fit's seconds."""
    x, y = column(rows)
    common = {"n_classes": 2, "min_leaf_size": rows // 20, "max_leaf_nodes": LEAVES}
    exact_request = _engine.FitRequest("gini", **common)
    table_rows = []

    def add(runs: dict) -> dict:
        timed = ctx.time(runs)
        for name, timing in timed.items():
            table_rows.append([name, ms(timing.seconds)])
        return timed

    ctx.progress(f"hist: exact fit, {rows} rows")
    exact = add({"exact fit (engine)": partial(_engine.fit, [x], y, exact_request)})
    exact_seconds = exact["exact fit (engine)"].seconds
    whole = {}
    for bins in (256, 4096):
        ctx.progress(f"hist: histogram fit, {bins} bins")
        summaries = _engine.summarize([x], max_hist_bins=bins)
        borders = _engine.borders(summaries, max_hist_bins=bins)
        request = _engine.FitRequest("gini", max_hist_bins=bins, **common)
        stats = _engine.prebin_stats([x], y, borders, request)
        name = f"histogram fit, max_hist_bins={bins} (all steps)"
        timed = add({
            name: partial(_engine.fit, [x], y, request),
            "  summary (counting passes)": partial(_engine.summarize, [x], max_hist_bins=bins),
            "  statistics pass for given borders":
                partial(_engine.prebin_stats, [x], y, borders, request),
            "  tree from the statistics": partial(_engine.fit_prebins, stats, request),
        })
        whole[bins] = timed[name].seconds

    ctx.progress("hist: scikit-learn tree")
    from sklearn.tree import DecisionTreeClassifier

    add({f"scikit-learn DecisionTreeClassifier(max_leaf_nodes={LEAVES})": lambda: (
        DecisionTreeClassifier(max_leaf_nodes=LEAVES, min_samples_leaf=rows // 20)
        .fit(x.reshape(-1, 1), y))})
    if peers.available("lightgbm"):
        import lightgbm

        params = {"objective": "binary", "num_leaves": LEAVES, "min_data_in_leaf": rows // 20,
                  "num_threads": 1, "verbose": -1, "max_bin": 255}
        ctx.progress("hist: LightGBM one-tree fit")
        add({"LightGBM one-tree fit (255 bins, dataset construction included)": lambda: (
            lightgbm.train(params, lightgbm.Dataset(x.reshape(-1, 1), y), num_boost_round=1))})
    else:
        table_rows.append(["LightGBM one-tree fit", "not installed"])

    section.tables.append(Table(["fit", "ms"], table_rows,
                                note=f"One column of {rows:,} rows, binary target, one thread."))
    section.targets.append(Target(
        f"histogram fit, 4096 bins, n = {power_of_ten(rows)}: seconds / "
        f"{HIST_BOUND_SECONDS} s", ratio(whole[4096], HIST_BOUND_SECONDS) if rows == 10**7
        else None, 1.0, note="the bound holds at 10^7 rows"))
    return exact_seconds


def dask_run(ctx: Context, rows: int, partitions: int, exact_seconds: float, exact_rows: int,
             section: Section) -> None:
    import dask
    import dask.dataframe as dd
    import pandas as pd
    from discretizers import TreeDiscretizer
    from discretizers import dask as ddask
    from distributed import Client, LocalCluster

    data_bytes = rows * (DASK_COLUMNS * 4 + 1)
    # Below the data size at 10^8 rows; a worker process alone needs a few hundred MiB.
    limit = min(max(int(data_bytes * 0.7), 768 * 2**20), 3 * 2**30)
    per = rows // partitions

    def part(i: int) -> pd.DataFrame:
        rng = np.random.default_rng(1000 + i)
        values = {f"x{j}": rng.standard_normal(per, dtype=np.float32)
                  for j in range(DASK_COLUMNS)}
        frame = pd.DataFrame(values, index=pd.RangeIndex(i * per, (i + 1) * per))
        signal = frame["x0"] + 0.5 * frame["x1"] - frame["x2"] * frame["x3"]
        frame["target"] = (signal + rng.standard_normal(per, dtype=np.float32) > 0).astype(np.int8)
        return frame

    ctx.progress(f"hist: Dask, {rows} rows x {DASK_COLUMNS} columns, {partitions} partitions")
    with dask.config.set({"dataframe.convert-string": False}), LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, memory_limit=limit,
        dashboard_address=None) as cluster, Client(cluster) as client:
        ddf = dd.from_map(part, range(partitions))
        start = time.perf_counter()
        fitted = ddask.fit(TreeDiscretizer(min_bin_size=0.05), ddf, "target")
        fit_seconds = time.perf_counter() - start
        start = time.perf_counter()
        checksum = ddask.transform(fitted, ddf.drop(columns=["target"])).sum().compute()
        transform_seconds = time.perf_counter() - start
        peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
    client_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    scaled = exact_seconds * (rows / exact_rows) * DASK_COLUMNS
    figures = [
        ["fit (2 passes over generated partitions), wall", f"{fit_seconds:.1f} s"],
        ["transform (map_partitions, summed), wall", f"{transform_seconds:.1f} s"],
        [(f"exact in-memory fit of {exact_rows:,} rows scaled x{rows / exact_rows:g} "
          f"x{DASK_COLUMNS} columns, one thread"), f"{scaled:.1f} s"],
    ]
    figures += [[f"peak RSS worker {i + 1}", f"{peak / 2**20:.2f} GiB"]
                for i, (_, peak) in enumerate(sorted(peaks.items()))]
    figures += [["peak RSS of this process (the client)", f"{client_peak / 2**20:.2f} GiB"],
                ["cuts per column", str([len(c) for c in fitted.bin_edges_])],
                ["checksum of transformed bins", str(int(checksum.sum()))]]
    section.tables.append(Table(
        ["Dask figure", "value"], figures,
        note=f"{rows:,} rows x {DASK_COLUMNS} float32 columns ({data_bytes / 2**30:.2f} GiB), "
             f"{partitions} partitions; 2 worker processes, 1 thread each, memory limit "
             f"{limit / 2**30:.2f} GiB per worker. Both passes generate their partitions anew."))


def spark_run(ctx: Context, rows: int, partitions: int, section: Section) -> None:
    """`discretizers.spark` on local[2] over the Dask run's data, generated in each partition
    by mapInPandas; the peak RSS of the JVM and of the Python workers sampled while it runs."""
    import threading

    import pandas as pd
    import psutil
    from discretizers import TreeDiscretizer
    from discretizers import spark as sspark  # before the session: its workers run this Python
    from pyspark.sql import SparkSession

    per = rows // partitions

    def generate(batches):
        from pyspark import TaskContext

        for _ in batches:
            pass
        i = TaskContext.get().partitionId()
        rng = np.random.default_rng(1000 + i)
        frame = pd.DataFrame({f"x{j}": rng.standard_normal(per, dtype=np.float32)
                              for j in range(DASK_COLUMNS)})  # fmt: skip
        signal = frame["x0"] + 0.5 * frame["x1"] - frame["x2"] * frame["x3"]
        frame["target"] = (signal + rng.standard_normal(per, dtype=np.float32) > 0).astype(np.int8)
        yield frame

    ctx.progress(f"hist: Spark local[2], {rows} rows x {DASK_COLUMNS} columns, {partitions} parts")
    spark = (SparkSession.builder.master("local[2]").config("spark.ui.enabled", "false")
             .config("spark.driver.memory", "2g").getOrCreate())  # fmt: skip
    spark.sparkContext.setLogLevel("ERROR")
    schema = ", ".join(f"x{j} float" for j in range(DASK_COLUMNS)) + ", target byte"
    frame = spark.range(partitions, numPartitions=partitions).mapInPandas(generate, schema)
    peaks = {"jvm": 0, "python workers": 0}
    done = threading.Event()

    def sample():
        me = psutil.Process()
        while not done.wait(0.5):
            jvm, workers = 0, 0
            for child in me.children(recursive=True):
                try:
                    rss = child.memory_info().rss
                    if "java" in child.name():
                        jvm = max(jvm, rss)
                    else:
                        workers += rss
                except psutil.Error:
                    continue
            peaks["jvm"] = max(peaks["jvm"], jvm)
            peaks["python workers"] = max(peaks["python workers"], workers)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    start = time.perf_counter()
    fitted = sspark.fit(TreeDiscretizer(min_bin_size=0.05), frame, "target")
    fit_seconds = time.perf_counter() - start
    start = time.perf_counter()
    binned = sspark.transform(fitted, frame.drop("target"))
    total = binned.selectExpr(*(f"sum(x{j}_bin)" for j in range(DASK_COLUMNS))).collect()[0]
    transform_seconds = time.perf_counter() - start
    done.set()
    sampler.join()
    spark.stop()
    figures = [
        ["fit (2 passes over generated partitions), wall", f"{fit_seconds:.1f} s"],
        ["transform (mapInPandas, summed), wall", f"{transform_seconds:.1f} s"],
        ["peak RSS of the JVM", f"{peaks['jvm'] / 2**30:.2f} GiB"],
        ["peak RSS of the Python workers (summed)", f"{peaks['python workers'] / 2**30:.2f} GiB"],
        ["cuts per column", str([len(c) for c in fitted.bin_edges_])],
        ["checksum of transformed bins", str(int(sum(total)))],
    ]
    section.tables.append(Table(
        ["Spark figure", "value"], figures,
        note=f"{rows:,} rows x {DASK_COLUMNS} float32 columns, {partitions} partitions generated "
             "in each pass; Spark local[2] (the driver JVM runs the tasks; its Python workers "
             "run the engine)."))


def run(ctx: Context) -> Section:
    rows = ctx.sized(full=10**7, quick=10**5)
    dask_rows, partitions = ctx.sized(full=(10**8, 100), quick=(10**5, 4))
    section = Section(
        "Histogram fit and Dask",
        intro="The exact and histogram fits of one column on the run's clock, the tools "
              "alternating; then `discretizers.dask` on a LocalCluster, in wall time. "
              f"Target: the whole histogram fit of 10^7 rows at most {HIST_BOUND_SECONDS} s.",
    )
    exact = one_machine(ctx, rows, section)
    if peers.available("distributed"):
        dask_run(ctx, dask_rows, partitions, exact, rows, section)
    else:
        section.tables.append(Table(["Dask figure", "value"], [["all", "dask not installed"]]))
    if peers.available("pyspark"):
        spark_run(ctx, dask_rows, partitions, section)
    return section


BENCHMARK = Benchmark("hist", run)

"""`discretizers.dask` and `discretizers.spark` on one generated table larger than a Dask
worker's memory limit, beside the exact in-memory fit of the same rows.

Rows x 4 float32 columns and a binary target, generated partition by partition (the same
seeds in every engine, so the engines see the same partitions in the same order). For each
engine, the fit with the default constraints (`monotonic_trend="auto_shape"`, 5% minimum bin
size) and without them (`monotonic_trend=None`), then a transform of the constrained model,
in wall time, with the peak resident set of each process involved. The in-memory exact fit
runs in a child process on the whole table (both settings), with that process's peak.
"""

from __future__ import annotations

import resource
import sys
import threading
import time
from concurrent.futures import ProcessPoolExecutor
from multiprocessing import get_context

import numpy as np

from suite import peers
from suite.context import Benchmark, Context
from suite.results import Section, Table

COLUMNS = 4
SETTINGS = {
    "constrained (auto_shape)": {"min_bin_size": 0.05},
    "plain trees (monotonic_trend=None)": {"min_bin_size": 0.05, "monotonic_trend": None},
}


def part(i: int, per: int):
    """Partition i: the same rows whichever engine asks."""
    import pandas as pd

    rng = np.random.default_rng(1000 + i)
    frame = pd.DataFrame({f"x{j}": rng.standard_normal(per, dtype=np.float32)
                          for j in range(COLUMNS)})  # fmt: skip
    signal = frame["x0"] + 0.5 * frame["x1"] - frame["x2"] * frame["x3"]
    frame["target"] = (signal + rng.standard_normal(per, dtype=np.float32) > 0).astype(np.int8)
    return frame


def _gib(n_bytes: float) -> str:
    return f"{n_bytes / 2**30:.2f} GiB"


def _in_memory(rows: int, partitions: int) -> dict:
    """In a child process: the exact fit of the whole table, each setting, two threads."""
    import pandas as pd
    from discretizers import TreeDiscretizer

    per = rows // partitions
    frame = pd.concat([part(i, per) for i in range(partitions)], ignore_index=True)
    X, y = frame.drop(columns=["target"]), frame["target"].to_numpy()
    del frame
    out = {}
    for name, params in SETTINGS.items():
        start = time.perf_counter()
        fitted = TreeDiscretizer(method="exact", n_jobs=2, **params).fit(X, y)
        out[name] = (time.perf_counter() - start, [len(c) for c in fitted.bin_edges_])
    out["peak"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    return out


def in_memory_run(ctx: Context, rows: int, partitions: int, section: Section) -> None:
    ctx.progress(f"cluster: exact in-memory fit, {rows} rows x {COLUMNS} columns")
    with ProcessPoolExecutor(1, mp_context=get_context("spawn")) as pool:
        out = pool.submit(_in_memory, rows, partitions).result()
    figures = [[f"fit, {name}, wall", f"{out[name][0]:.1f} s", str(out[name][1])]
               for name in SETTINGS]  # fmt: skip
    figures.append(["peak RSS of the process", _gib(out["peak"]), ""])
    section.tables.append(Table(
        ["in-memory exact figure", "value", "cuts per column"], figures,
        note="TreeDiscretizer(method='exact', n_jobs=2) on the whole table in one process "
             "(the table built from the same partitions first)."))


def _timed_fits(ctx: Context, engine: str, fit, rows: int, partitions: int,
                figures: list) -> object:
    """Fits every setting with fit(estimator), appending a figure row each; returns the
    constrained model, the one transform times."""
    from discretizers import TreeDiscretizer

    model = None
    for name, params in SETTINGS.items():
        ctx.progress(f"cluster: {engine} fit, {name}, {rows} rows, {partitions} partitions")
        start = time.perf_counter()
        fitted = fit(TreeDiscretizer(**params))
        figures.append([f"fit, {name}, wall", f"{time.perf_counter() - start:.1f} s",
                        str([len(c) for c in fitted.bin_edges_])])
        if name.startswith("constrained"):
            model = fitted
    return model


def dask_run(ctx: Context, rows: int, partitions: int, section: Section) -> None:
    import cloudpickle
    import dask
    import dask.dataframe as dd
    from discretizers import dask as ddask
    from distributed import Client, LocalCluster

    cloudpickle.register_pickle_by_value(sys.modules[__name__])  # workers lack `suite`
    data_bytes = rows * (COLUMNS * 4 + 1)
    # Below the data size at 10^8 rows; a worker process alone needs a few hundred MiB.
    limit = min(max(int(data_bytes * 0.7), 768 * 2**20), 3 * 2**30)
    per = rows // partitions
    figures = []
    with dask.config.set({"dataframe.convert-string": False}), LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, memory_limit=limit,
        dashboard_address=None) as cluster, Client(cluster) as client:
        ddf = dd.from_map(part, range(partitions), per=per)
        model = _timed_fits(ctx, "Dask", lambda estimator: ddask.fit(estimator, ddf, "target"),
                            rows, partitions, figures)
        ctx.progress("cluster: Dask transform")
        start = time.perf_counter()
        checksum = ddask.transform(model, ddf.drop(columns=["target"])).sum().compute()
        figures.append(["transform (map_partitions, summed), wall",
                        f"{time.perf_counter() - start:.1f} s", f"checksum {int(checksum.sum())}"])
        peaks = client.run(lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024)
    figures += [[f"peak RSS worker {i + 1}", _gib(peak), ""]
                for i, (_, peak) in enumerate(sorted(peaks.items()))]
    client_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    figures.append(["peak RSS of the client (this process, in-memory runs elsewhere)",
                    _gib(client_peak), ""])
    section.tables.append(Table(
        ["Dask figure", "value", "cuts per column"], figures,
        note=f"LocalCluster: 2 worker processes, 1 thread each, memory limit {_gib(limit)} "
             f"per worker, the data {_gib(data_bytes)}. Every pass generates its partitions "
             "anew."))


def spark_run(ctx: Context, rows: int, partitions: int, section: Section) -> None:
    """On local[2]; the peak RSS of the JVM and of the Python workers sampled while it runs."""
    import psutil
    from discretizers import spark as sspark  # before the session: its workers run this Python
    from pyspark import cloudpickle
    from pyspark.sql import SparkSession

    cloudpickle.register_pickle_by_value(sys.modules[__name__])  # workers lack `suite`
    per = rows // partitions

    def generate(batches):
        from pyspark import TaskContext

        for _ in batches:
            pass
        yield part(TaskContext.get().partitionId(), per)

    spark = (SparkSession.builder.master("local[2]").config("spark.ui.enabled", "false")
             .config("spark.driver.memory", "2g").getOrCreate())  # fmt: skip
    spark.sparkContext.setLogLevel("ERROR")
    schema = ", ".join(f"x{j} float" for j in range(COLUMNS)) + ", target byte"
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
    figures = []
    try:
        model = _timed_fits(ctx, "Spark",
                            lambda estimator: sspark.fit(estimator, frame, "target"), rows,
                            partitions, figures)
        ctx.progress("cluster: Spark transform")
        start = time.perf_counter()
        binned = sspark.transform(model, frame.drop("target"))
        total = binned.selectExpr(*(f"sum(x{j}_bin)" for j in range(COLUMNS))).collect()[0]
        figures.append(["transform (mapInPandas, summed), wall",
                        f"{time.perf_counter() - start:.1f} s", f"checksum {int(sum(total))}"])
    finally:
        done.set()
        sampler.join()
        spark.stop()
    figures += [["peak RSS of the JVM (driver; runs the tasks)", _gib(peaks["jvm"]), ""],
                ["peak RSS of the Python workers (summed)", _gib(peaks["python workers"]), ""]]
    section.tables.append(Table(
        ["Spark figure", "value", "cuts per column"], figures,
        note="Spark local[2] (local mode has no separate executors: the driver JVM runs the "
             "tasks, its Python workers run the engine); driver memory 2g. Every pass "
             "generates its partitions anew in mapInPandas."))


def run(ctx: Context) -> Section:
    rows, partitions = ctx.sized(full=(10**8, 100), quick=(10**5, 4))
    section = Section(
        "Dask and Spark",
        intro=f"{rows:,} rows x {COLUMNS} float32 columns and a binary target, "
              f"{partitions} partitions of generated rows, on 2 cores; wall times.",
    )
    in_memory_run(ctx, rows, partitions, section)
    if peers.available("distributed"):
        dask_run(ctx, rows, partitions, section)
    else:
        section.tables.append(Table(["Dask figure", "value"], [["all", "dask not installed"]]))
    if peers.available("pyspark"):
        spark_run(ctx, rows, partitions, section)
    else:
        section.tables.append(Table(["Spark figure", "value"], [["all", "pyspark not installed"]]))
    return section


BENCHMARK = Benchmark("cluster", run)

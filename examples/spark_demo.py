"""discretizers.spark in one screen: a table made partition by partition in Spark's local
mode, binned from per-partition summaries and statistics, then transformed where it lives.
The fitted model is an ordinary TreeDiscretizer."""

import pickle
import time

import numpy as np
import pandas as pd
from discretizers import TreeDiscretizer
from discretizers import spark as sspark  # before the session: its workers run this Python
from pyspark.sql import SparkSession

PARTITIONS, ROWS = 4, 250_000


def partition(batches):
    from pyspark import TaskContext

    for _ in batches:
        pass
    i = TaskContext.get().partitionId()
    rng = np.random.default_rng(i)
    income = rng.lognormal(10, 0.6, ROWS)
    age = rng.integers(18, 90, ROWS).astype(float)
    region = rng.choice(["north", "south", "east", "west"], ROWS)
    risk = -0.00004 * income + 0.6 * (age < 30) + 0.4 * (region == "south")
    default = (rng.random(ROWS) < 1 / (1 + np.exp(-(risk - 0.5)))).astype(np.int64)
    yield pd.DataFrame({"income": income, "age": age, "region": region, "default": default})


def main() -> None:
    spark = (
        SparkSession.builder.master("local[2]")
        .config("spark.ui.enabled", "false")
        .getOrCreate()
    )
    spark.sparkContext.setLogLevel("ERROR")
    seeds = spark.range(PARTITIONS, numPartitions=PARTITIONS)
    schema = "income double, age double, region string, default long"
    frame = seeds.mapInPandas(partition, schema).cache()
    frame.count()
    start = time.perf_counter()
    model = sspark.fit(TreeDiscretizer(max_bins=6), frame, "default")
    print(f"fitted {PARTITIONS * ROWS:,} rows in {time.perf_counter() - start:.1f} s "
          "on Spark local[2]\n")  # fmt: skip
    print(model.binning_table("income").to_string(), "\n")
    print(model.binning_table("region").to_string(), "\n")
    # The rows are taken before the transform: a limit after it would stop the Python worker
    # in mid-write and Spark would print its broken pipe.
    binned = sspark.transform(model, frame.drop("default").limit(5))
    print("bins of the first rows, computed by Spark:")
    binned.show()
    spark.stop()

    # No Spark from here on: the model is plain NumPy arrays and lists.
    model = pickle.loads(pickle.dumps(model))
    print(f"unpickled without Spark, {len(pickle.dumps(model)):,} bytes")


if __name__ == "__main__":
    main()

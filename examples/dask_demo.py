"""discretizers.dask in one screen: a table generated partition by partition on a local
cluster of two worker processes, binned without its rows ever reaching this process,
then transformed where it lives. The fitted model is an ordinary TreeDiscretizer."""

import pickle
import time

import dask.dataframe as dd
import numpy as np
import pandas as pd
from discretizers import TreeDiscretizer
from discretizers import dask as ddask
from distributed import Client, LocalCluster

PARTITIONS, ROWS = 8, 250_000


def partition(i: int) -> pd.DataFrame:
    rng = np.random.default_rng(i)
    income = rng.lognormal(10, 0.6, ROWS).astype(np.float32)
    age = rng.integers(18, 90, ROWS).astype(np.float32)
    region = rng.choice(["north", "south", "east", "west"], ROWS)
    risk = -0.00004 * income + 0.6 * (age < 30) + 0.4 * (region == "south")
    default = (rng.random(ROWS) < 1 / (1 + np.exp(-(risk - 0.5)))).astype(np.int8)
    return pd.DataFrame(
        {"income": income, "age": age, "region": region, "default": default},
        index=pd.RangeIndex(i * ROWS, (i + 1) * ROWS),
    )


def main() -> None:
    with LocalCluster(n_workers=2, threads_per_worker=1, dashboard_address=None) as cluster, \
            Client(cluster):  # fmt: skip
        frame = dd.from_map(partition, range(PARTITIONS))
        start = time.perf_counter()
        model = ddask.fit(TreeDiscretizer(max_bins=6), frame, "default")
        print(f"fitted {PARTITIONS * ROWS:,} rows in {time.perf_counter() - start:.1f} s "
              f"on {len(cluster.workers)} workers\n")  # fmt: skip
        print(model.binning_table("income").to_string(), "\n")
        print(model.binning_table("region").to_string(), "\n")

        bins = ddask.transform(model, frame.drop(columns="default"))
        print("bins of the first rows, computed on the workers:")
        print(bins.head(), "\n")

    # No cluster from here on: the model is plain NumPy arrays and lists.
    model = pickle.loads(pickle.dumps(model))
    print(f"unpickled without Dask, {len(pickle.dumps(model)):,} bytes; IV per column:")
    print(
        {
            name: round(float(iv), 3)
            for name, iv in zip(model.feature_names_in_, model.information_value_)
        }
    )


if __name__ == "__main__":
    main()

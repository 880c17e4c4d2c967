"""Running a TreeDiscretizer's SQL on DuckDB and SQLite, and the values that probe it: the
neighbours of every cut in float64 and float32, the float32 rounding midpoints around them,
subnormal, huge and non-finite values."""

import itertools
import math
import sqlite3

import numpy as np
import pandas as pd

F32_MAX = float(np.finfo(np.float32).max)
F32_TINY = float(np.float32(1.4e-45))
FIXED = [
    0.0, -0.0, 5e-324, -5e-324, F32_TINY, -F32_TINY, 2.0**-150, -(2.0**-150),
    math.nextafter(2.0**-150, 1), math.nextafter(-(2.0**-150), -1), 1.5 * F32_TINY,
    2.5 * F32_TINY, F32_MAX, -F32_MAX, math.nextafter(F32_MAX, math.inf),
    2.0**128 - 2.0**103, -(2.0**128 - 2.0**103), math.nextafter(2.0**128 - 2.0**103, 0),
    1e300, -1e300, 1.7976931348623157e308, -1.7976931348623157e308, math.inf, -math.inf,
    math.nan, None,
]  # fmt: skip


def float32_neighbours(value: float) -> list[float]:
    """The float32 values around `value` and the rounding midpoints between them, each with
    its neighbouring doubles."""
    f = np.float32(value) if abs(value) <= F32_MAX else np.float32(math.copysign(F32_MAX, value))
    around = [f]
    with np.errstate(over="ignore"):
        for _ in range(2):
            around = [np.nextafter(around[0], np.float32(-np.inf)), *around]
            around.append(np.nextafter(around[-1], np.float32(np.inf)))
    around = [float(a) for a in around if np.isfinite(a)]
    points = list(around)
    for a, b in itertools.pairwise(around):
        points.append((a + b) / 2)
    points += [math.nextafter(p, math.inf) for p in points] + [
        math.nextafter(p, -math.inf) for p in points
    ]
    return points


def probes(codes, rng, n_random=60, scale=1.0) -> list:
    """Values at and around every code (cuts and specials), the fixed extremes, random ones."""
    values = list(FIXED)
    for code in codes:
        values += float32_neighbours(float(code))
    values += list(rng.normal(scale=scale, size=n_random))
    return [None if v is None else float(v) for v in values]


def numeric_codes(record: dict) -> list[float]:
    return [*record["cuts"], *(c for group in record.get("specials", []) for c in group)]


def run_duckdb(select: str, frame: pd.DataFrame) -> list[tuple]:
    """The rows of `select` over `frame` registered as table "data"; NaN stays NaN (an
    Arrow table keeps it apart from NULL, which a pandas scan would not)."""
    import duckdb
    import pyarrow as pa

    arrays = {}
    for name in frame.columns:
        column = frame[name]
        if column.dtype == object and all(v is None or isinstance(v, str) for v in column):
            arrays[name] = pa.array(list(column), type=pa.string())
        else:
            values = [None if v is None else float(v) for v in column]
            arrays[name] = pa.array(values, type=pa.float64(), from_pandas=False)
    con = duckdb.connect()
    con.register("data", pa.table(arrays))
    return con.execute(select).fetchall()


def run_sqlite(select: str, frame: pd.DataFrame) -> list[tuple]:
    """The rows of `select` over `frame` as table "data" (SQLite stores NaN as NULL)."""
    con = sqlite3.connect(":memory:")
    names = ", ".join('"' + n.replace('"', '""') + '"' for n in frame.columns)
    con.execute(f"CREATE TABLE data ({names})")
    marks = ", ".join("?" * len(frame.columns))
    rows = [
        tuple(None if v is None or (isinstance(v, float) and math.isnan(v)) else v for v in row)
        for row in frame.itertuples(index=False)
    ]
    con.executemany(f"INSERT INTO data VALUES ({marks})", rows)
    return con.execute(select).fetchall()


def transform_frame(frame: pd.DataFrame) -> pd.DataFrame:
    """The frame as transform reads it: numeric None is NaN."""
    out = frame.copy()
    for name in frame.columns:
        if frame[name].dtype == object and not all(
            v is None or isinstance(v, str) for v in frame[name]
        ):
            out[name] = np.array([np.nan if v is None else v for v in frame[name]], dtype=float)
    return out

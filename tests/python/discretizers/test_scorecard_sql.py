"""Scorecard.to_sql on DuckDB and SQLite: the score, each column's points and the reason
codes of every row equal Python's, with and without rounding, for missing, special and
unseen values."""

import numpy as np
import pandas as pd
import pytest
from discretizers import Scorecard, TreeDiscretizer
from sql_engines import run_duckdb, run_sqlite, transform_frame

pytest.importorskip("sqlglot")


def table(n=1500, seed=5):
    rng = np.random.default_rng(seed)
    frame = pd.DataFrame({
        "income": rng.lognormal(10, 0.5, n),
        "age": rng.integers(18, 80, n).astype(float),
        "job": rng.choice(["a", "b", "c", "d"], n).astype(object),
    })  # fmt: skip
    risk = -frame["income"] / 3e4 + (frame["age"] < 30) + (frame["job"] == "c")
    y = (rng.random(n) < 1 / (1 + np.exp(-risk))).astype(int)
    frame.loc[rng.random(n) < 0.05, "income"] = np.nan
    frame.loc[rng.random(n) < 0.03, "age"] = -1.0  # a special code
    frame.loc[rng.random(n) < 0.03, "job"] = None
    return frame, y


@pytest.mark.parametrize("rounding", [False, True])
@pytest.mark.parametrize("run", [run_duckdb, run_sqlite], ids=["duckdb", "sqlite"])
def test_score_points_and_reasons_equal_python(run, rounding):
    if run is run_duckdb:
        pytest.importorskip("duckdb")
    frame, y = table()
    binner = TreeDiscretizer(encode="woe", special_values={"age": [-1.0]})
    card = Scorecard(binner, rounding=rounding).fit(frame, y)
    probe = pd.concat([frame, pd.DataFrame({
        "income": [np.inf, -np.inf, 0.0, None], "age": [None, -1.0, 1e300, 35.0],
        "job": ["never seen", None, "a", ""],
    })], ignore_index=True)  # fmt: skip
    job = probe["job"].astype(object)
    probe["job"] = job.where(job.notna(), None).astype(object)
    sql = card.to_sql("data", per_column=True, reason_codes=3)
    rows = pd.DataFrame(run(sql, probe), columns=_names(card))
    X = transform_frame(probe)
    np.testing.assert_array_equal(rows["score"].to_numpy(float), card.points(X))
    per_column = rows[[f"{c}_points" for c in frame.columns]].to_numpy(float)
    np.testing.assert_array_equal(per_column, card.points(X, per_column=True))
    reasons = card.reason_codes(X, k=3)
    for i in (1, 2, 3):
        got, expected = rows[f"reason_{i}"], reasons[f"reason_{i}"].astype(object)
        assert [None if pd.isna(v) else v for v in got] == [
            None if pd.isna(v) else v for v in expected
        ]
        np.testing.assert_array_equal(
            rows[f"shortfall_{i}"].to_numpy(float), reasons[f"shortfall_{i}"].to_numpy()
        )


def _names(card):
    columns = ["income", "age", "job"]
    reasons = [f"{kind}_{i}" for i in (1, 2, 3) for kind in ("reason", "shortfall")]
    return ["score", *(f"{c}_points" for c in columns), *reasons]


def test_scorecard_sql_errors():
    frame, y = table(300)
    card = Scorecard().fit(frame, y)
    with pytest.raises(ValueError, match="^reason_codes: the reason codes are a SELECT"):
        card.to_sql(reason_codes=2)
    with pytest.raises(ValueError, match="^reason_codes must be an integer >= 0"):
        card.to_sql("data", reason_codes=-1)
    assert set(card.to_sql(per_column=True)) == {"score", "income_points", "age_points",
                                                  "job_points"}  # fmt: skip
    import sqlglot

    for dialect in ("postgres", "spark", "bigquery", "snowflake"):  # rendered, not run here
        sql = card.to_sql(["db", "data"], dialect=dialect, reason_codes=2)
        assert sqlglot.parse_one(sql, read=dialect).find(sqlglot.exp.Subquery) is not None

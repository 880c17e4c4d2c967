"""Deploying bins: the WoE of one scorecard column as SQL, run in DuckDB on the demo table
and checked against transform."""

import duckdb
import numpy as np
import sqlglot
from discretizers import TreeDiscretizer
from scorecard_demo import SPECIAL, scorecard_table

COLUMN = "mean texture"


def deploy():
    X, y = scorecard_table()
    binner = TreeDiscretizer(
        pos_label="malignant", encode="woe", special_values={COLUMN: [SPECIAL]}
    ).fit(X[[COLUMN]], y)
    expression = binner.to_sql(dialect="duckdb")[COLUMN]
    shown = sqlglot.parse_one(expression, read="duckdb").sql(dialect="duckdb", pretty=True)
    print(f"\nto_sql(dialect='duckdb')[{COLUMN!r}], one CASE per output column:\n{shown}")
    applicants = X[[COLUMN]].copy()
    applicants.iloc[:2, 0] = [np.nan, np.inf]  # both go to the missing bin
    woe = duckdb.sql(f"SELECT {expression} FROM applicants").fetchnumpy()
    same = np.array_equal(next(iter(woe.values())), binner.transform(applicants)[:, 0])
    print(f"run in DuckDB on the {len(applicants)} rows: equal to transform: {same}")

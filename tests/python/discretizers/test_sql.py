"""TreeDiscretizer.to_sql: the SQL run on DuckDB and SQLite gives exactly what transform
gives, on random fitted models and on values chosen to fall at, between and beside the
float32 roundings of every cut and special code."""

import json
import os
import warnings

import numpy as np
import pandas as pd
import pytest
import sqlglot
from discretizers import TreeDiscretizer
from discretizers._sql import DIALECTS, column_case, least_float32_above, total
from hypothesis import given, settings
from hypothesis import strategies as st
from sklearn.exceptions import NotFittedError
from sql_engines import numeric_codes, probes, run_duckdb, run_sqlite, transform_frame
from tree_documents import BINARY, document

# Probes past the float32 range are clamped with a warning, as they should be.
pytestmark = pytest.mark.filterwarnings("ignore::discretizers.DiscretizerWarning")
SANITIZED = bool(os.environ.get("DISCRETIZERS_SANITIZED"))
# DuckDB's own threads and allocator are not built for the sanitizer runtimes.
ENGINES = ["sqlite"] if SANITIZED else ["duckdb", "sqlite"]
RUN = {"duckdb": run_duckdb, "sqlite": run_sqlite}
NUMERIC = ["select", 'a"b', "it's x"]
CATEGORICAL = "grp`1"
CITIES = ["north", "south", "east", "west", "o'hare", "back\\slash", "n/a", "void"]


def random_model(seed: int):
    """A fitted estimator on a frame with awkward column names, and a frame of probes."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(200, 600))
    scales = [10.0 ** rng.integers(-42, 38) for _ in NUMERIC]
    X = pd.DataFrame({name: rng.normal(scale=s, size=n) for name, s in zip(NUMERIC, scales)})
    X[NUMERIC[0]] = np.round(X[NUMERIC[0]] / scales[0], 1)  # ties and a special code
    X.loc[rng.random(n) < 0.1, NUMERIC[0]] = -9.0
    X.loc[rng.random(n) < 0.05, NUMERIC[1]] = np.nan
    X[CATEGORICAL] = pd.Series(rng.choice(CITIES, n), dtype=object)
    X.loc[rng.random(n) < 0.05, CATEGORICAL] = None
    kind = ["binary", "multiclass", "regression"][seed % 3]
    signal = X[NUMERIC[0]].fillna(0).to_numpy() + rng.normal(size=n)
    if kind == "binary":
        y, params = (signal > 0).astype(int), {}
    elif kind == "multiclass":
        y, params = np.array(["lo", "mid", "hi"])[np.digitize(signal, [-0.5, 0.5])], {}
    else:
        y, params = signal, {"criterion": "squared_error"}
    if seed % 2 == 0:
        params["special_values"] = {NUMERIC[0]: [-9.0], CATEGORICAL: ["n/a", ["void", "west"]]}
    params["max_bins"] = int(rng.integers(2, 12))
    params["min_bin_size"] = int(rng.integers(1, 20))
    if seed % 4 == 1:
        params["monotonic_trend"] = None
    params["dtype"] = np.float32 if seed % 5 == 4 else np.float64
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        estimator = TreeDiscretizer(**params).fit(X, y)
    columns = {}
    for j, name in enumerate(NUMERIC):
        record = estimator._column_models[j]
        columns[name] = probes(numeric_codes(record), rng, scale=scales[j])
    columns[CATEGORICAL] = [*CITIES, "unseen", "", "NORTH", None]
    length = max(len(v) for v in columns.values())
    frame = pd.DataFrame(
        {
            name: pd.Series(
                [values[i % len(values)] for i in rng.permutation(length)], dtype=object
            )
            for name, values in columns.items()
        }
    )
    return estimator, frame, kind


def encodings(kind: str) -> list[str]:
    common = ["ordinal", "onehot-dense", "rate", "prediction"]
    return common if kind == "regression" else [*common, "woe"]


def assert_same(rows: list[tuple], expected: np.ndarray, context: str) -> None:
    got = np.array(rows, dtype=object)
    assert got.shape == expected.shape, context
    for (i, o), want in np.ndenumerate(expected):
        value = got[i, o]
        if isinstance(want, str):
            same = value == want
        else:
            same = value is not None and float(value) == float(want)
        assert same, f"{context}: row {i}, output {o}: SQL {value!r}, transform {want!r}"


def ordered_select(expressions: dict) -> str:
    return "SELECT " + ", ".join(expressions.values()) + " FROM data"


@pytest.mark.parametrize("engine", ENGINES)
def test_sql_equals_transform_on_random_models(engine):
    for seed in range(12):
        estimator, frame, kind = random_model(seed)
        data = transform_frame(frame)
        for encoding in encodings(kind):
            estimator.set_params(encode=encoding)
            expected = estimator.transform(data).astype(object)
            select = estimator.to_sql("data", dialect=engine)
            rows = RUN[engine](select, frame)
            assert_same(rows, expected, f"seed {seed}, {kind}, encode={encoding}")


@pytest.mark.parametrize("dialect", DIALECTS)
def test_every_dialect_renders_sql_that_parses_back_to_the_same_bins(dialect):
    # Rendered in each dialect, read back by sqlglot and run on DuckDB: the text of every
    # dialect says what the DuckDB text says; the other engines are not run here.
    estimator, frame, _ = random_model(0)
    estimator.set_params(encode="ordinal")
    select = estimator.to_sql(("db", "data"), dialect=dialect)
    parsed = sqlglot.parse_one(select, read=dialect)
    assert [e.alias for e in parsed.expressions] == list(estimator.get_feature_names_out())
    if SANITIZED:
        return
    parsed = parsed.from_("data")
    rows = run_duckdb(parsed.sql(dialect="duckdb"), frame)
    assert_same(rows, estimator.transform(transform_frame(frame)).astype(object), dialect)


def numeric_document(cuts, specials):
    """A one-column document with these cuts and special groups (bin statistics made up)."""
    n_bins = len(cuts) + 2 + len(specials)
    column = {
        "kind": "numeric",
        "cuts": cuts,
        "count": [1] * n_bins,
        "weight": [1.0] * n_bins,
        "prediction": [b % 2 for b in range(n_bins)],
        "stats": [[float(b % 2 == 0), float(b % 2)] for b in range(n_bins)],
    }
    if specials:
        column["specials"] = specials
    doc = document(
        **{"fitted.n_features_in": 1, "fitted.feature_names_in": ["x"], "fitted.columns": [column]}
    )
    return TreeDiscretizer.from_json(json.dumps(doc))


EXTREME_CUTS = st.one_of(
    st.floats(allow_nan=False, allow_infinity=False, width=64),
    st.floats(allow_nan=False, allow_infinity=False, width=32),
    st.sampled_from([0.0, -0.0, 5e-324, 2.0**-150, 3.4028235677973366e38, -3.4028235677973366e38]),
)


@settings(max_examples=60, deadline=None)
@given(
    cuts=st.lists(EXTREME_CUTS, min_size=0, max_size=6, unique=True),
    codes=st.lists(st.floats(-1e6, 1e6, width=32), min_size=0, max_size=3, unique=True),
    extra=st.lists(st.floats(width=64), max_size=20),
    seed=st.integers(0, 2**16),
)
def test_property_sql_bins_equal_transform_bins(cuts, codes, extra, seed):
    cuts = sorted(cuts)
    codes = [c for c in codes if all(c != k for k in cuts)]
    specials = [codes[:1], codes[1:]] if len(codes) > 1 else [codes] if codes else []
    estimator = numeric_document(cuts, specials)
    estimator.set_params(encode="ordinal")
    values = probes([*cuts, *codes], np.random.default_rng(seed), n_random=5) + extra
    frame = pd.DataFrame({"x": pd.Series(values, dtype=object)})
    expected = estimator.transform(transform_frame(frame)).astype(object)
    for engine in ENGINES:
        rows = RUN[engine](estimator.to_sql("data", dialect=engine), frame)
        assert_same(rows, expected, f"{engine}, cuts {cuts}, specials {specials}")


def test_least_float32_above_is_the_engine_threshold():
    # The boundary the SQL bounds are derived from, at the ends of the float32 range.
    f32_max = float(np.finfo(np.float32).max)
    cases = [
        (0.0, np.float32(1.4e-45)),
        (-1e-50, np.float32(-0.0)),
        (f32_max, np.float32(np.inf)),
        (-f32_max, np.nextafter(np.float32(-f32_max), np.float32(0))),
        (-1e300, np.float32(-f32_max)),
        (1.0, np.nextafter(np.float32(1.0), np.float32(2))),
    ]
    for cut, threshold in cases:
        assert least_float32_above(cut) == threshold, cut


def test_column_case_maps_bins_to_given_values_and_sums():
    # The building block of a scorecard's score: a number per bin, per column, summed.
    estimator, frame, _ = random_model(2)
    records = estimator._column_models
    names = list(estimator.feature_names_in_)
    points = [np.arange(len(r["count"])) * 10.0**j for j, r in enumerate(records)]
    cases = [
        column_case(r, sqlglot.exp.column(sqlglot.exp.to_identifier(n, quoted=True)), p.tolist())
        for r, n, p in zip(records, names, points)
    ]
    select = f"SELECT {total(cases).sql(dialect='duckdb')} FROM data"
    engine = ENGINES[0]
    rows = RUN[engine](select, frame)
    estimator.set_params(encode="ordinal")
    bins = estimator.transform(transform_frame(frame)).astype(int)
    expected = sum(p[bins[:, j]] for j, p in enumerate(points))
    assert_same(rows, expected[:, None], "points")


def test_expressions_per_output_column():
    estimator, _, _ = random_model(1)  # three classes: one WoE column per class
    estimator.set_params(encode="woe")
    expressions = estimator.to_sql(dialect="postgres")
    assert list(expressions) == list(estimator.get_feature_names_out())
    assert all(e.startswith("CASE WHEN") for e in expressions.values())
    assert "CAST('-1.7976931348623157e+308' AS DOUBLE PRECISION)" in expressions["select_hi"]


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda e: e.to_sql(dialect="oracle"), "dialect must be one of"),
        (lambda e: e.to_sql(dialect=None), "dialect must be one of"),
        (lambda e: e.to_sql(""), "table name '' cannot be quoted"),
        (lambda e: e.to_sql(["a", "b", "c", "d"]), "table must be a name or 1 to 3"),
        (lambda e: e.to_sql("t\0"), "cannot be quoted"),
        (lambda e: e.to_sql(input_features=["a\0b"]), "column name 'a\\x00b' cannot be quoted"),
        (lambda e: e.to_sql(input_features=["a", "b"]), "input_features has 2 names"),
        (lambda e: e.to_sql("t", dialect="bigquery", input_features=["a.b"]),
         "column name 'a.b' cannot be quoted in dialect 'bigquery'"),
    ],
)  # fmt: skip
def test_bad_requests_raise_one_line_value_errors(call, message):
    estimator = TreeDiscretizer(min_bin_size=1).fit(np.arange(20.0).reshape(-1, 1), [0, 1] * 10)
    with pytest.raises(ValueError) as error:
        call(estimator)
    assert message in str(error.value)
    assert "\n" not in str(error.value)


def test_unfitted_and_unrenderable_categories():
    with pytest.raises(NotFittedError):
        TreeDiscretizer().to_sql()
    X = pd.DataFrame({"c": pd.Series(["a", 1, "b", 2] * 10, dtype=object)})
    estimator = TreeDiscretizer(categorical_features=["c"], min_bin_size=1).fit(X, [0, 1] * 20)
    with pytest.raises(ValueError, match="column 'c' mixes string and non-string categories"):
        estimator.to_sql()


def test_binary_document_worked_out_by_hand():
    # age: (-inf, 30.5] | (30.5, 50] | (50, inf) | missing; city: {a, b} | {c} | missing.
    estimator = TreeDiscretizer.from_json(json.dumps(BINARY))
    estimator.set_params(encode="ordinal")
    frame = pd.DataFrame(
        {
            "age": pd.Series([30.5, 30.500001, 50.0, 51.0, None, float("-inf")], dtype=object),
            "city": pd.Series(["a", "c", "b", "d", None, "c"], dtype=object),
        }
    )
    for engine in ENGINES:
        rows = RUN[engine](estimator.to_sql("data", dialect=engine), frame)
        assert rows == [(0, 0), (1, 1), (1, 0), (2, 2), (3, 2), (3, 1)]

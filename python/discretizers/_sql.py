"""Fitted columns as SQL: one CASE expression per output column, rendered per dialect by
sqlglot, giving exactly what ``transform`` gives for every row.

Everything here reads the column records (``_state``) and nothing else. The one building
block is ``column_case``: a column's bins, each mapped to a value given per bin (the bin
index, its WoE, rate or prediction, a one-hot indicator, a scorecard's points), so any
per-bin output is that CASE with other values, and a score is a sum of them.

Numbers: the engine rounds a value to float32 and compares that with the float64 cuts. A
4-byte float cast differs across engines (some raise past its range), so the column is cast
to a double and compared with the exact double bounds of the float32 rounding instead: the
midpoint between two neighbouring float32 values rounds to the one whose last significand
bit is 0, which decides between ``<`` and ``<=``. Every number is written as a typed cast of
its shortest round-trip text, so no engine reads it as a decimal. The finite test comes
first: it is false for NaN whether an engine orders NaN above +inf or not at all.
"""

from __future__ import annotations

import math

import numpy as np
import sqlglot
from sqlglot import exp

from ._encode import bin_index_dtype, encode

# The dialects whose rendering is checked by the tests; DuckDB and SQLite run the SQL there.
DIALECTS = ("duckdb", "sqlite", "postgres", "spark", "bigquery", "snowflake")

FLOAT32_MAX = np.float32(np.finfo(np.float32).max)
DOUBLE_MAX = float(np.finfo(np.float64).max)


# --- float32 rounding as double bounds -----------------------------------------------------


def _is_even(value: np.float32) -> bool:
    return int(np.float32(value).view(np.uint32)) & 1 == 0


def _midpoint(a: np.float32, b: np.float32) -> float:
    # Two float32 values and their midpoint are exact in a double.
    return (float(a) + float(b)) / 2


def least_float32_above(cut: float) -> np.float32:
    """The least float32 strictly above `cut` (+inf when none): a float32 x lies above the
    cut exactly when x >= this, as the engine compares."""
    if cut >= float(FLOAT32_MAX):
        return np.float32(np.inf)
    if cut < -float(FLOAT32_MAX):
        return -FLOAT32_MAX
    nearest = np.float32(cut)
    return nearest if float(nearest) > cut else np.nextafter(nearest, np.float32(np.inf))


def rounding_interval(value: np.float32) -> tuple[tuple[float, bool] | None, ...]:
    """The doubles that round to the finite float32 `value` (finite doubles past the float32
    range count as its largest value of their sign, as the engine clamps them): the lower and
    upper bound, each (bound, inclusive), or None where the interval is open to the end."""
    value = np.float32(value)
    if value == 0:
        value = np.float32(0.0)  # -0 and +0 are one value
    with np.errstate(over="ignore"):
        below = np.nextafter(value, np.float32(-np.inf))
        above = np.nextafter(value, np.float32(np.inf))
    even = _is_even(value)
    lower = None if np.isinf(below) else (_midpoint(below, value), even)
    upper = None if np.isinf(above) else (_midpoint(value, above), even)
    return lower, upper


# --- literals and names --------------------------------------------------------------------


def double(value: float) -> exp.Expression:
    """A double literal every dialect reads as one: a cast of the shortest round-trip text."""
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"to_sql: {value!r} has no SQL literal; only finite numbers do")
    return exp.cast(exp.Literal.string(repr(value)), exp.DataType.build("double"))


def literal(value) -> exp.Expression:
    """A per-bin value or a category as a SQL literal of its own type."""
    if isinstance(value, (bool, np.bool_)):
        return exp.Boolean(this=bool(value))
    if isinstance(value, (int, np.integer)):
        return exp.Literal.number(int(value))
    if isinstance(value, (float, np.floating)):
        return double(value)
    if isinstance(value, str):
        if "\0" in value:
            raise ValueError(f"to_sql: {value!r} holds a NUL character, which SQL strings cannot")
        return exp.Literal.string(value)
    raise ValueError(f"to_sql: {value!r} of type {type(value).__name__} has no SQL literal")


def identifier(name: str, dialect: str, what: str = "column name") -> exp.Identifier:
    """`name` as a quoted identifier, refused unless the dialect reads it back as itself."""
    name = str(name)
    quoted = exp.to_identifier(name, quoted=True)
    if name and "\0" not in name:
        try:
            back = sqlglot.parse_one(quoted.sql(dialect=dialect), read=dialect)
        except sqlglot.errors.SqlglotError:
            back = None
        if isinstance(back, exp.Column) and not back.table and back.this.this == name:
            return quoted
    raise ValueError(f"to_sql: {what} {name!r} cannot be quoted in dialect {dialect!r}")


def check_dialect(dialect) -> str:
    if not isinstance(dialect, str) or dialect not in DIALECTS:
        raise ValueError(f"dialect must be one of {', '.join(DIALECTS)}; got {dialect!r}")
    return dialect


# --- one column ------------------------------------------------------------------------------


def _numeric_whens(record: dict, x: exp.Expression, values) -> tuple[list, exp.Expression]:
    """(condition, value) pairs and the default, over the double `x`."""
    n_specials = len(record.get("specials", []))
    cuts = record["cuts"]
    whens = [
        (
            exp.or_(
                exp.Is(this=x.copy(), expression=exp.Null()),
                exp.not_(
                    exp.and_(
                        exp.GTE(this=x.copy(), expression=double(-DOUBLE_MAX)),
                        exp.LTE(this=x.copy(), expression=double(DOUBLE_MAX)),
                    )
                ),
            ),
            values[len(cuts) + 1 + n_specials],
        )
    ]
    for g, group in enumerate(record.get("specials", [])):
        ranges = [_within(x, rounding_interval(np.float32(code))) for code in group]
        whens.append((exp.or_(*ranges), values[len(cuts) + 1 + g]))
    previous = None
    for b, cut in enumerate(cuts):
        threshold = least_float32_above(float(cut))
        if np.isinf(threshold):
            # No float32 lies above the cut: every value left is in this bin.
            return whens, values[b]
        lower, _ = rounding_interval(threshold)
        if lower is None or lower == previous:
            continue  # every value is above this cut, or above the one before: bin b is empty
        previous = lower
        bound, inclusive = lower
        # Below the float32 threshold: x rounds to a float32 at or below the cut.
        below = exp.LT if inclusive else exp.LTE
        whens.append((below(this=x.copy(), expression=double(bound)), values[b]))
    return whens, values[len(cuts)]


def _within(x: exp.Expression, interval) -> exp.Expression:
    lower, upper = interval
    parts = []
    if lower is not None:
        op = exp.GTE if lower[1] else exp.GT
        parts.append(op(this=x.copy(), expression=double(lower[0])))
    if upper is not None:
        op = exp.LTE if upper[1] else exp.LT
        parts.append(op(this=x.copy(), expression=double(upper[0])))
    return exp.and_(*parts) if parts else exp.true()


def category_literals(record: dict, codes: list[int], label: str) -> list[exp.Expression]:
    categories = record["categories"]
    return [literal(categories[code]) for code in codes]


def _categorical_whens(record: dict, x: exp.Expression, values, label: str):
    groups = list(record["groups"]) + list(record.get("specials", []))
    kinds = {isinstance(c, str) for c in record["categories"]}
    if len(kinds) > 1:
        raise ValueError(
            f"to_sql: column {label} mixes string and non-string categories, which one SQL "
            "column type cannot hold"
        )
    whens = []
    # A code listed in two groups takes the later one, as the engine's lookup does.
    for b in reversed(range(len(groups))):
        if groups[b]:
            items = category_literals(record, groups[b], label)
            whens.append((exp.In(this=x.copy(), expressions=items), values[b]))
    # Unseen categories and NULL match no group.
    return whens, values[len(groups)]


def column_case(record: dict, column: exp.Expression, values, label: str = "") -> exp.Expression:
    """A CASE giving values[b] for the rows of bin b of the record's column, the missing bin
    last; `values` holds one Python value (number, string or bool) or SQL expression per
    bin, in the record's bin order."""
    values = [v if isinstance(v, exp.Expression) else literal(v) for v in values]
    if len(values) != len(record["count"]):
        raise ValueError(f"column_case: {len(values)} values for {len(record['count'])} bins")
    if record["kind"] == "numeric":
        x = exp.cast(column, exp.DataType.build("double"))
        whens, default = _numeric_whens(record, x, values)
    else:
        whens, default = _categorical_whens(record, column, values, label)
    if not whens:
        return default.copy()
    case = exp.Case()
    for condition, value in whens:
        case = case.when(condition, value.copy())
    return case.else_(default.copy())


def total(expressions: list[exp.Expression]) -> exp.Expression:
    """The sum of per-column expressions (a scorecard's points)."""
    result = exp.paren(expressions[0].copy(), copy=False)
    for expression in expressions[1:]:
        result = exp.Add(this=result, expression=exp.paren(expression.copy(), copy=False))
    return result


# --- an estimator ----------------------------------------------------------------------------


def _per_bin_outputs(estimator) -> np.ndarray:
    """transform's output for bin b of every column in row b (the last bin repeated past a
    column's own): the same encoding code, so the values are the output's bit for bit."""
    n_bins = estimator.n_bins_
    rows = np.arange(int(n_bins.max()))[:, None]
    bins = np.minimum(rows, n_bins[None, :] - 1).astype(bin_index_dtype(n_bins))
    return encode(estimator, bins)


def output_columns(estimator) -> list[tuple[int, list]]:
    """Per output column of transform, in order: its input column and its value per bin."""
    n_bins = [int(n) for n in estimator.n_bins_]
    encoding = estimator.encode
    if encoding == "ordinal":
        return [(j, list(range(n))) for j, n in enumerate(n_bins)]
    if encoding in ("onehot", "onehot-dense"):
        return [
            (j, [int(b == hot) for b in range(n)]) for j, n in enumerate(n_bins) for hot in range(n)
        ]
    table = _per_bin_outputs(estimator)
    per_input = table.shape[1] // len(n_bins)
    outputs = []
    for o in range(table.shape[1]):
        j = o // per_input
        outputs.append(
            (j, [v.item() if isinstance(v, np.generic) else v for v in table[: n_bins[j], o]])
        )
    return outputs


def _input_names(estimator, input_features) -> list[str]:
    if input_features is not None:
        return [str(n) for n in input_features]
    if hasattr(estimator, "feature_names_in_"):
        return [str(n) for n in estimator.feature_names_in_]
    return [f"x{j}" for j in range(estimator.n_features_in_)]


def _source(table, dialect: str) -> exp.Table:
    parts = [table] if isinstance(table, str) else list(table)
    if not parts or len(parts) > 3:
        raise ValueError(f"table must be a name or 1 to 3 name parts; got {table!r}")
    quoted = [identifier(part, dialect, "table name") for part in parts]
    return exp.Table(
        this=quoted[-1],
        db=quoted[-2] if len(quoted) > 1 else None,
        catalog=quoted[-3] if len(quoted) > 2 else None,
    )


def scorecard_sql(scorecard, table, dialect: str, input_features, per_column: bool, reasons: int):
    """The SQL of a fitted Scorecard: the total points ("score"), optionally each column's
    points ("<column>_points") and the reason codes ("reason_1".., "shortfall_1"..), as
    {name: expression} or, with `table`, a SELECT over it (reason codes need one)."""
    dialect = check_dialect(dialect)
    binner = scorecard.binner_
    records = binner._column_models
    labels = binner._labels()
    names = _input_names(binner, input_features)
    columns = [exp.column(identifier(name, dialect)) for name in names]

    def case(j: int, values) -> exp.Expression:
        return column_case(records[j], columns[j].copy(), [float(v) for v in values], labels[j])

    # Summed in column order, as Scorecard.points adds them.
    expressions = {"score": total([case(j, p) for j, p in enumerate(scorecard.points_)])}
    if per_column:
        for j, points in enumerate(scorecard.points_):
            expressions[f"{names[j]}_points"] = case(j, points)
    if not reasons:
        if table is None:
            return {name: e.sql(dialect=dialect) for name, e in expressions.items()}
        return _select(expressions, _source(table, dialect), dialect)
    if table is None:
        raise ValueError("reason_codes: the reason codes are a SELECT; give the table")
    # Inner: each column's shortfall (its bin's points below the column's best bin, per bin as
    # reason_codes computes it). Outer: a column's rank counts the columns before it in
    # reason_codes' order (larger shortfall first, ties in column order); the r-th reason is
    # the column of rank r-1 whose shortfall is positive.
    shortfalls = scorecard.shortfalls_per_bin()
    inner = dict(expressions)
    inner.update({f"__shortfall_{j}": case(j, s) for j, s in enumerate(shortfalls)})
    n = len(shortfalls)
    keep = {name: exp.column(identifier(name, dialect, "output name")) for name in expressions}

    def shortfall(j: int) -> exp.Expression:
        return exp.column(identifier(f"__shortfall_{j}", dialect, "output name"))

    def rank(j: int) -> exp.Expression:
        before = [
            exp.If(
                this=(exp.GTE if b < j else exp.GT)(this=shortfall(b), expression=shortfall(j)),
                true=literal(1),
                false=literal(0),
            )
            for b in range(n)
            if b != j
        ]
        return total(before) if before else literal(0)

    outer = dict(keep)
    column_names = [str(name) for name in scorecard._column_names()]
    for r in range(min(int(reasons), n)):
        chosen = [
            exp.and_(
                exp.GT(this=shortfall(j), expression=literal(0.0)),
                exp.EQ(this=exp.paren(rank(j), copy=False), expression=literal(r)),
            )
            for j in range(n)
        ]
        which, amount = exp.Case(), exp.Case()
        for j, condition in enumerate(chosen):
            which = which.when(condition.copy(), literal(column_names[j]))
            amount = amount.when(condition.copy(), shortfall(j))
        outer[f"reason_{r + 1}"] = which
        outer[f"shortfall_{r + 1}"] = amount
    subquery = exp.select(
        *(
            exp.alias_(e, identifier(name, dialect, "output name"), quoted=True)
            for name, e in inner.items()
        )
    ).from_(_source(table, dialect))
    return _select(outer, subquery.subquery("scored"), dialect)


def _select(expressions: dict, source, dialect: str) -> str:
    select = exp.select(
        *(
            exp.alias_(e, identifier(name, dialect, "output name"), quoted=True)
            for name, e in expressions.items()
        )
    ).from_(source)
    return select.sql(dialect=dialect)


def estimator_sql(estimator, table, dialect: str, input_features):
    """The SQL of a fitted TreeDiscretizer: {output name: expression}, or a SELECT over
    `table` (a name, or a sequence of its qualifying parts) when one is given."""
    dialect = check_dialect(dialect)
    output_names = estimator.get_feature_names_out(input_features)
    if input_features is not None:
        input_names = list(input_features)
    elif hasattr(estimator, "feature_names_in_"):
        input_names = list(estimator.feature_names_in_)
    else:
        input_names = [f"x{j}" for j in range(estimator.n_features_in_)]
    records = estimator._column_models
    labels = estimator._labels()
    columns = [exp.column(identifier(name, dialect)) for name in input_names]
    expressions = {}
    for name, (j, values) in zip(output_names, output_columns(estimator)):
        case = column_case(records[j], columns[j].copy(), values, labels[j])
        expressions[str(name)] = case
    if table is None:
        return {name: case.sql(dialect=dialect) for name, case in expressions.items()}
    parts = [table] if isinstance(table, str) else list(table)
    if not parts or len(parts) > 3:
        raise ValueError(f"table must be a name or 1 to 3 name parts; got {table!r}")
    quoted = [identifier(part, dialect, "table name") for part in parts]
    source = exp.Table(
        this=quoted[-1],
        db=quoted[-2] if len(quoted) > 1 else None,
        catalog=quoted[-3] if len(quoted) > 2 else None,
    )
    select = exp.select(
        *(
            exp.alias_(case, identifier(name, dialect, "output name"), quoted=True)
            for name, case in expressions.items()
        )
    ).from_(source)
    return select.sql(dialect=dialect)

"""discretizers.spark in local mode: the models of the in-memory histogram fit and of the
Dask fit over the same partitions, empty, all-missing and retried partitions included;
transform appends typed columns equal to the in-memory transform."""

import shutil

import numpy as np
import pandas as pd
import pytest
from discretizers import TreeDiscretizer
from fitted_models import assert_same_model

# A JVM and Python worker processes; neither runs under make sanitize.
pytestmark = [
    pytest.mark.child_interpreter,
    pytest.mark.skipif(shutil.which("java") is None, reason="Spark needs Java"),
]
pyspark = pytest.importorskip("pyspark")
sspark = pytest.importorskip("discretizers.spark")

def frame(n=3000, seed=1, lumpy=False):
    rng = np.random.default_rng(seed)
    df = pd.DataFrame({
        "age": rng.integers(18, 90, n).astype(float),
        # Many distinct values: the summaries are no longer exact, the partitioning counts.
        "score": rng.normal(size=n) if lumpy else np.round(rng.normal(size=n), 2),
        "city": rng.choice(["rome", "oslo", "lima", "kyiv"], n).astype(object),
    })  # fmt: skip
    df.loc[rng.random(n) < 0.05, "score"] = np.nan
    df["target"] = ((df["score"].fillna(0) + (df["age"] > 50) + rng.normal(size=n)) > 0.8)
    df["target"] = df["target"].astype(int)
    df["w"] = rng.random(n) * 2 if lumpy else rng.integers(0, 3, n).astype(float)
    return df


def spark_frame(spark, df, bounds):
    """One Spark partition per row range of df, in order (an empty range: an empty one);
    missing numbers as SQL NULLs."""
    chunks = [[tuple(None if pd.isna(v) else v for v in row)
               for row in df.iloc[a:b].itertuples(index=False)] for a, b in bounds]  # fmt: skip
    rows = spark.sparkContext.parallelize(chunks, len(chunks)).flatMap(lambda chunk: chunk)
    whole = spark.createDataFrame(rows, schema=spark_schema(df))
    assert whole.rdd.getNumPartitions() == len(bounds)
    return whole


def spark_schema(df):
    from pyspark.sql import types as T

    kinds = {"city": T.StringType(), "target": T.LongType()}
    return T.StructType([T.StructField(c, kinds.get(c, T.DoubleType()), True) for c in df])




OPTIONS = {"special_values": {"age": [18.0, [19.0, 20.0]], "city": ["oslo", "paris"]},
           "user_splits": {"score": [0.0, 0.5]}, "monotonic_trend": {"age": "ascending"}}


@pytest.mark.parametrize(
    ("criterion", "options"),
    [("gini", {}), ("squared_error", {}), ("gini", OPTIONS), ("squared_error", OPTIONS)],
)
def test_fit_equals_in_memory_hist_with_empty_and_all_missing_partitions(
    spark, criterion, options
):
    df = frame()
    df.loc[1000:1199, ["age", "score", "city"]] = [np.nan, np.nan, None]
    X = df.drop(columns=["target", "w"])
    expected = TreeDiscretizer(criterion=criterion, method="hist", max_bins=6, **options)
    expected.fit(X, df["target"], sample_weight=df["w"])
    bounds = [(0, 1000), (1000, 1000), (1000, 1200), (1200, 3000)]
    estimator = TreeDiscretizer(criterion=criterion, max_bins=6, **options)
    fitted = sspark.fit(estimator, spark_frame(spark, df, bounds), "target", "w")
    assert_same_model(fitted, expected)
    assert fitted.method == "hist" and estimator.method == "exact"


def test_same_partitions_as_dask_give_the_same_model(spark):
    dd = pytest.importorskip("dask.dataframe")
    ddask = pytest.importorskip("discretizers.dask")
    df = frame(lumpy=True)
    ddf = dd.from_pandas(df, npartitions=3, sort=False)
    ends = np.cumsum(ddf.map_partitions(len).compute(scheduler="sync").tolist())
    bounds = list(zip([0, *ends[:-1]], ends))
    estimator = TreeDiscretizer(criterion="squared_error", max_bins=8, max_hist_bins=64)
    import dask

    with dask.config.set(scheduler="sync"):
        by_dask = ddask.fit(estimator, ddf, "target", "w")
    by_spark = sspark.fit(estimator, spark_frame(spark, df, bounds), "target", "w")
    assert by_spark.to_json() == by_dask.to_json()


def test_a_task_that_fails_once_gives_the_undisturbed_model(spark, tmp_path):
    from pyspark import TaskContext
    from pyspark.sql import functions as F

    marker = str(tmp_path / "failed")

    @F.pandas_udf("double")
    def flaky(age: pd.Series) -> pd.Series:
        context = TaskContext.get()
        if context.attemptNumber() == 0 and context.partitionId() == 1:
            open(marker, "w").close()  # local mode: the driver sees the workers' files
            raise RuntimeError("injected failure of the first attempt")
        return age

    df = frame()
    bounds = [(0, 1500), (1500, 3000)]
    estimator = TreeDiscretizer(max_bins=6)
    calm = sspark.fit(estimator, spark_frame(spark, df, bounds), "target", "w")
    disturbed = spark_frame(spark, df, bounds).withColumn("age", flaky("age"))
    assert_same_model(sspark.fit(estimator, disturbed, "target", "w"), calm)
    assert (tmp_path / "failed").exists()


@pytest.mark.parametrize("encode", ["ordinal", "woe"])
def test_transform_appends_typed_columns_equal_to_in_memory(spark, encode):
    df = frame()
    X = df.drop(columns=["target", "w"])
    fitted = TreeDiscretizer(encode=encode, max_bins=5).fit(X, df["target"])
    out = sspark.transform(fitted, spark_frame(spark, df, [(0, 1700), (1700, 3000)]))
    names = [f"{n}_bin" for n in fitted.get_feature_names_out()]
    assert out.columns == [*df.columns, *names]
    assert {f.name: f.dataType.simpleString() for f in out.schema.fields}[names[0]] == "double"
    result = out.toPandas()
    np.testing.assert_array_equal(result[names].to_numpy(), fitted.transform(X))


def test_errors_name_what_is_wrong(spark):
    df = frame(200)
    sdf = spark_frame(spark, df, [(0, 200)])
    cases = [
        (lambda: sspark.fit(TreeDiscretizer(criterion="absolute_error"), sdf, "target"),
         "does not support criterion"),
        (lambda: sspark.fit(TreeDiscretizer(), sdf, "label"), "^target: no column 'label'"),
        (lambda: sspark.transform(TreeDiscretizer().fit(df[["age"]], df["target"]), sdf,
                                  suffix=""), "^suffix: output column 'age' already exists"),
    ]  # fmt: skip
    for call, message in cases:
        with pytest.raises(ValueError, match=message):
            call()

"""The benchmarks, in report order. A new benchmark is one module in this package that
defines a `suite.context.Benchmark`, added to the list below; nothing else changes."""

from __future__ import annotations

from suite.context import Benchmark


def registered() -> list[Benchmark]:
    from suite.cases import absolute_error, categorical, memory, transform, univariate

    return [
        univariate.LIMITED,
        univariate.UNLIMITED,
        absolute_error.BENCHMARK,
        categorical.BENCHMARK,
        transform.BENCHMARK,
        memory.BENCHMARK,
    ]

"""The benchmarks, in report order.

A new benchmark is one module in this package, added to the list below; nothing else
changes. For example, bench/suite/cases/engine.py::

    from functools import partial

    from suite import data
    from suite.context import Benchmark, Context
    from suite.results import Section, Table, Target, ms, ratio

    def run(ctx: Context) -> Section:
        n = ctx.sized(full=10**7, quick=10**4)        # the module keeps its own sizes
        ctx.progress(f"engine n={n}")                  # notes the load each case starts under
        column = data.lognormal(n)
        timed = ctx.time({                             # timed alternately, medians
            "engine": partial(fit_with_engine, column),
            "module": partial(fit_with_module, column),
        })
        engine, module = timed["engine"].seconds, timed["module"].seconds
        section = Section("Engine fit", intro="What is timed, on what data.")
        section.tables.append(Table(["tool", "ms"], [["engine", ms(engine)],
                                                     ["module", ms(module)]]))
        section.targets.append(Target("engine / module", ratio(engine, module), 1.1))
        return section

    BENCHMARK = Benchmark("engine", run)

The report lists its targets with all others, adds its section, and plots any `Series` it
returns; `--only engine` runs it alone. Peak memory goes through `suite.memory.peak_growth`
with a probe function in the module (see `memory.py` here).
"""

from __future__ import annotations

from suite.context import Benchmark


def registered() -> list[Benchmark]:
    from suite.cases import (
        absolute_error,
        categorical,
        cluster,
        engine,
        engine_column,
        hist,
        memory,
        quality,
        scorecard,
        scorecard_points,
        shapes,
        transform,
        tree_discretizer,
        univariate,
        unlimited,
    )

    return [
        univariate.BENCHMARK,
        unlimited.BENCHMARK,
        absolute_error.BENCHMARK,
        categorical.BENCHMARK,
        transform.BENCHMARK,
        engine_column.BENCHMARK,
        shapes.BENCHMARK,
        memory.BENCHMARK,
        engine.BENCHMARK,
        tree_discretizer.BENCHMARK,
        hist.BENCHMARK,
        cluster.BENCHMARK,
        scorecard.BENCHMARK,
        scorecard_points.BENCHMARK,
        quality.BENCHMARK,
    ]

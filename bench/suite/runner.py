"""Runs the registered benchmarks and writes the results file and the plot."""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

from suite import data, ours, peers
from suite.cases import registered
from suite.context import Context
from suite.plot import plot
from suite.report import Run, markdown
from suite.timing import CLOCKS, Clock

RESULTS_DIR = Path(__file__).resolve().parent.parent / "results"
RESULTS_FILE = "latest.md"
PLOT_FILE = "training_time.png"


def _warm_up() -> None:
    """The first array argument loads NumPy's C interface and the first fit imports
    scikit-learn: keep both out of the timings."""
    column = data.lognormal(1000)
    ours.train("gini", column.x, column.labels, 1, 0).transform(column.x.reshape(-1, 1))
    finite = column.finite()
    peers.fit_sklearn("gini", column.x[finite], column.labels[finite], 1, 0)


def parse(argv: list[str] | None) -> argparse.Namespace:
    names = [benchmark.name for benchmark in registered()]
    parser = argparse.ArgumentParser(description="Benchmarks of Discretizers against its peers.")
    parser.add_argument("--quick", action="store_true",
                        help="smoke-test sizes, to check the benchmarks run (figures mean nothing)")
    parser.add_argument("--only", nargs="+", choices=names, metavar="NAME",
                        help=f"run only these benchmarks: {', '.join(names)}")
    parser.add_argument("--clock", choices=sorted(CLOCKS), default="process",
                        help="process CPU time (default), calling thread CPU time, or wall time")
    parser.add_argument("--reps", type=int, default=5, help="repetitions of a fast case")
    parser.add_argument("--out", type=Path,
                        help=f"directory for {RESULTS_FILE} and {PLOT_FILE}; default "
                             "bench/results, or a temporary one with --quick or --only")
    return parser.parse_args(argv)


def main(argv: list[str] | None = None) -> int:
    args = parse(argv)
    reps = 2 if args.quick else args.reps
    ctx = Context(quick=args.quick, clock=Clock(args.clock), reps=reps)
    load_start = os.getloadavg()[0]
    started = time.perf_counter()
    np.seterr(all="warn")
    _warm_up()

    sections = []
    for benchmark in registered():
        if args.only and benchmark.name not in args.only:
            continue
        print(f"{benchmark.name}:", file=sys.stderr, flush=True)
        section_start = time.perf_counter()
        before = ctx.load.sample()
        ctx.load.highest = before
        section = benchmark.run(ctx)
        section.seconds = time.perf_counter() - section_start
        section.load = (before, ctx.load.highest)
        sections.append(section)

    run = Run(quick=args.quick, clock=args.clock, reps=reps, load_start=load_start,
              load_end=os.getloadavg()[0], load_highest=max(s.load[1] for s in sections),
              seconds=time.perf_counter() - started, sections=sections)
    # Only a complete full run replaces the committed results unless --out says otherwise.
    partial = args.quick or args.only
    out = args.out or (Path(tempfile.mkdtemp(prefix="bench-")) if partial else RESULTS_DIR)
    out.mkdir(parents=True, exist_ok=True)
    text = markdown(run)
    (out / RESULTS_FILE).write_text(text)
    plot(sections, out / PLOT_FILE)
    print(text)
    print(f"written: {out / RESULTS_FILE}, {out / PLOT_FILE}")
    return 0

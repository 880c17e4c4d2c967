"""The results file: machine and load, every target next to its figure, then each section."""

from __future__ import annotations

import contextlib
import os
import platform
import subprocess
import time
from dataclasses import dataclass
from pathlib import Path

from suite import ours, peers
from suite.results import Section, Table
from suite.timing import CLOCK_NOTES, FEW_REPS_AFTER, ONE_REP_AFTER

# Headings the README generator copies; keep them in step with bench/readme_section.py.
MACHINE_HEADING = "## Machine"
TARGETS_HEADING = "## Targets"
QUICK_BANNER = ("**Quick run: smoke-test sizes, not the sizes the targets name. These figures "
                "check that the benchmark runs; they measure nothing.**")


@dataclass
class Run:
    quick: bool
    clock: str
    reps: int
    load_start: float
    load_end: float
    load_highest: float
    seconds: float
    sections: list[Section]


def _cpu() -> str:
    with contextlib.suppress(OSError), open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    return platform.processor() or "unknown"


def _commit() -> str:
    root = Path(__file__).resolve().parents[2]

    def git(*args: str) -> str:
        return subprocess.run(["git", "-C", str(root), *args], capture_output=True,
                              text=True, check=False).stdout.strip()

    commit = git("rev-parse", "--short", "HEAD") or "unknown"
    # What a run writes (its results, the README section made from them) is no change of source.
    changed = git("status", "--porcelain", "--untracked-files=no", "--", ".",
                  ":!bench/results", ":!README.md")
    return commit + (" with uncommitted changes" if changed else "")


def machine_lines(run: Run) -> list[str]:
    versions = ", ".join(f"{name} {version}" for name, version in peers.versions().items())
    return [
        f"- CPU: {_cpu()}, `nproc` = {os.cpu_count()}",
        f"- source at commit {_commit()}; module `{ours.module_path()}`",
        (f"- 1-minute load average: {run.load_start:.2f} at start, {run.load_highest:.2f} at "
         f"the busiest case start, {run.load_end:.2f} at end (the run itself adds about 1; "
         "each section and target below gives its own)"),
        f"- Python {platform.python_version()}; {versions}",
        (f"- times: {CLOCK_NOTES[run.clock]}, median of up to {run.reps} repetitions (3 above "
         f"{FEW_REPS_AFTER:.0f} s, 1 above {ONE_REP_AFTER:.0f} s), each on a fresh object, "
         "NumPy conversions included; tools compared on the same data alternate"),
        f"- run at {time.strftime('%Y-%m-%d %H:%M %Z')}, {run.seconds:.0f} s in all"
        + (" (`--quick`)" if run.quick else ""),
    ]


def targets_table(run: Run) -> Table:
    rows = []
    for section in run.sections:
        for target in section.targets:
            verdict = "(quick run)" if run.quick else target.verdict
            rows.append([target.figure, target.value_text, target.target_text, verdict,
                         f"{section.load[1] if target.load is None else target.load:.2f}",
                         target.note])
    return Table(["figure", "measured", "target", "verdict", "load", "note"], rows,
                 note="Load: the 1-minute load average at the start of the figure's case, or "
                      "where a figure spans cases, the highest at the start of a case in its "
                      "section.")


def markdown(run: Run) -> str:
    parts = ["# Benchmark results"]
    if run.quick:
        parts.append(QUICK_BANNER)
    parts += [MACHINE_HEADING, "\n".join(machine_lines(run)),
              TARGETS_HEADING, targets_table(run).markdown()]
    for section in run.sections:
        parts.append(f"## {section.title}")
        parts.append(f"_{section.seconds:.0f} s; load {section.load[0]:.2f} at start, "
                     f"{section.load[1]:.2f} at most._")
        if section.intro:
            parts.append(section.intro)
        parts += [table.markdown() for table in section.tables]
    return "\n\n".join(parts) + "\n"

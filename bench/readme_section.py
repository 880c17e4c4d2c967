#!/usr/bin/env python3
"""Writes the machine and targets of bench/results/latest.md into README.md, between the
two marker lines of its Benchmarks section. `--check` only tells whether they are in step.

The README never holds a figure typed by hand: `make bench` runs this after every full run,
and `make bench-readme` runs it alone.
"""

from __future__ import annotations

import argparse
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RESULTS = ROOT / "bench" / "results" / "latest.md"
README = ROOT / "README.md"
BEGIN = "<!-- generated from bench/results/latest.md by bench/readme_section.py: do not edit -->"
END = "<!-- end of generated benchmark results -->"
# The parts of the results file the README shows, by heading, in this order.
COPIED = ("## Machine", "## Targets")


def sections(markdown: str) -> dict[str, str]:
    """Text under each level-two heading, and under "" what precedes the first one."""
    found: dict[str, list[str]] = {"": []}
    current = ""
    for line in markdown.splitlines():
        if line.startswith("## "):
            current = line.strip()
            found[current] = []
        else:
            found[current].append(line)
    return {heading: "\n".join(lines).strip() for heading, lines in found.items()}


def generated(results: str) -> str:
    parts = sections(results)
    missing = [heading for heading in COPIED if heading not in parts]
    if missing:
        raise SystemExit(f"{RESULTS.relative_to(ROOT)} lacks {', '.join(missing)}")
    preamble = parts[""].splitlines()[1:]  # drop the title; a quick run's banner stays
    body = ["\n".join(preamble).strip()] if any(line.strip() for line in preamble) else []
    for heading in COPIED:
        body.append("#" + heading)  # one level down, under the README's own heading
        body.append(parts[heading])
    return "\n\n".join([BEGIN, *body, END])


def updated(readme: str, block: str) -> str:
    if BEGIN not in readme or END not in readme:
        raise SystemExit(f"README.md lacks the marker lines:\n{BEGIN}\n{END}")
    head, rest = readme.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return head + block + tail


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="exit 1 if README.md is not what the results file gives")
    args = parser.parse_args()
    readme = README.read_text()
    new = updated(readme, generated(RESULTS.read_text()))
    if args.check:
        if new != readme:
            print("README.md's benchmark section is out of date: run `make bench-readme`",
                  file=sys.stderr)
            return 1
        return 0
    README.write_text(new)
    print(f"README.md: benchmark section regenerated from {RESULTS.relative_to(ROOT)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

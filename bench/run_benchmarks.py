#!/usr/bin/env python3
"""Benchmarks of the Discretizers module against the tools a user would pick instead.

`make bench` runs this: every registered benchmark (bench/suite/cases), then
bench/results/latest.md and bench/results/training_time.png. `--quick` checks the whole run on
tiny sizes in a minute or two and writes to a temporary directory unless `--out` says where.
"""

import sys

from suite.runner import main

if __name__ == "__main__":
    sys.exit(main())

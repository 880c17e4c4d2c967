#!/usr/bin/env python3
"""Benchmarks of the Discretizers module against the tools a user would pick instead.

`make bench` runs this: every registered benchmark (bench/suite/cases), then
bench/results/latest.md and bench/results/training_time.png. `--quick` checks the whole run on
tiny sizes in a minute or two and writes to a temporary directory unless `--out` says where.
"""

import os
import sys

# One thread for every numerical library, set before any is loaded: idle BLAS or OpenMP threads
# that spin after a peer's call would be charged to whatever is timed next.
for variable in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
    os.environ.setdefault(variable, "1")

from suite.runner import main

if __name__ == "__main__":
    sys.exit(main())

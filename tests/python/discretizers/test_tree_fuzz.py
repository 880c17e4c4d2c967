"""The property fuzzer, bounded: FUZZ_SECONDS (default 30) of seeded cases per run of the
suite; `make fuzz` runs it for longer with a new seed."""

import os

from tree_fuzzer import fuzz


def test_fuzzer_finds_no_broken_invariant():
    seconds = float(os.environ.get("FUZZ_SECONDS", "30"))
    tally = fuzz(seconds, seed=int(os.environ.get("FUZZ_SEED", "20261217")))
    assert tally["fitted"] > 0 and tally["refused"] > 0

"""The package's limits, each where a user can read why it is what it is."""

from __future__ import annotations

# Bins, depth, prebins and threads are counted in 32-bit integers by the engine; no fit
# allocates by them (a tree has at most one leaf per row, a histogram at most one prebin
# per distinct value).
MAX_COUNT = 2**31 - 1
# Prebin borders are ranked in 64-bit integers: rows x max_hist_bins must stay below 2**64.
MAX_HIST_BINS = 2**24
# Row counts (min_bin_size and max_bin_size as ints) are 64-bit in the engine.
MAX_ROWS = 2**62
# The smallest magnitude that rounds to infinity in float32 (half a unit past its largest).
FLOAT32_OVERFLOW = 2.0**128 - 2.0**103
# encode="onehot-dense" refuses outputs of more cells (2 GiB of float64); "onehot" is sparse.
MAX_DENSE_CELLS = 2**28

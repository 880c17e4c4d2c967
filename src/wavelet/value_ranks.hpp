#pragma once

#include <cstddef>
#include <vector>

// Rank of every value among the ascending distinct values: how many of them are below it (NaN
// has rank 0, as a lower-bound search gives it). One radix sort and one merge instead of a
// binary search per value, whose misses in a long list of distinct values dominate.
std::vector<int> rankAmong(const float* values, size_t n, const std::vector<float>& distinct);

// The distinct values, ascending, the rank of every value among them and, per rank, how many
// values lie below it (then n), from that one radix sort. Declines (returns false) when a NaN or
// both signed zeros are present: which of two equal floats a comparison sort keeps first is its own
// affair, and the caller must then reproduce it.
bool distinctAndRanks(const float* values, size_t n, std::vector<float>& distinct,
                      std::vector<int>& ranks, std::vector<int>& rankStarts);

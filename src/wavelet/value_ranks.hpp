#pragma once

#include <cstddef>
#include <vector>

// Rank of every value among the ascending distinct values: how many of them are below it (NaN
// has rank 0, as a lower-bound search gives it). One radix sort and one merge instead of a
// binary search per value, whose misses in a long list of distinct values dominate.
std::vector<int> rankAmong(const float* values, size_t n, const std::vector<float>& distinct);

#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/float_column.hpp"

namespace engine::hist {

// A deterministic, mergeable summary of the finite float32 values of a column (or of a part of
// it): ascending values (data values, or the ends of ranges of values), each standing for
// `counts` rows at or below it and above the previous entry. The estimated rank of x (rows <= x) is the sum of the counts of the entries
// <= x; it is off from the true rank by at most `rankError` rows, at every x.
//
// A summary keeps every distinct value with its exact count (rankError 0) while it has at most
// 2 * capacity entries. Beyond that it is compacted: neighbouring entries are joined greedily
// into groups of at most ceil(total / capacity) rows (one heavy value stays alone), which leaves
// at most 2 * capacity + 1 entries and adds at most that group size to rankError. Merging adds
// the two errors and is symmetric in its two parts. A tree of merges over P parts of n rows in
// all has rankError at most (levels + 2) * (n / capacity + 1), levels being its depth (a
// part's own summary may already be off by twice that step, see summarize).
struct QuantileSummary {
  std::vector<float> values;
  std::vector<uint64_t> counts;
  uint64_t total = 0;
  uint64_t rankError = 0;
  size_t capacity = 0;

  size_t size() const { return values.size(); }
  bool exact() const { return rankError == 0; }
};

// The summary of a column's finite values (NaN and +-inf are missing and left out), in one
// pass when they have at most 2 * capacity distinct values, else in two or three counting
// passes (column_summary.cpp).
QuantileSummary summarize(const FloatColumn& column, size_t length, size_t capacity);

// Joins entries of a summary beyond 2 * capacity entries, as described above.
void compact(QuantileSummary& s);

// The summary of the union of both parts' rows; both must share one capacity.
QuantileSummary merge(const QuantileSummary& a, const QuantileSummary& b);

// Up to maxBorders ascending prebin borders: every entry when there are that few (from an exact
// summary: every distinct value), otherwise entries at evenly spaced estimated ranks, the
// largest value always among them. Prebin p holds the values x with
// borders[p-1] < x <= borders[p].
std::vector<float> bordersOf(const QuantileSummary& summary, size_t maxBorders);

}  // namespace engine::hist

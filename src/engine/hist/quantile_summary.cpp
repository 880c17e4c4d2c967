#include "engine/hist/quantile_summary.hpp"

#include <stdexcept>


namespace engine::hist {

void compact(QuantileSummary& s) {
  if (s.size() <= 2 * s.capacity) return;
  const uint64_t limit = (s.total + s.capacity - 1) / s.capacity;
  size_t out = 0;
  uint64_t group = 0;
  uint64_t largestJoined = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // A group closes at its largest value; the next entry would push it past the limit.
    if (group > 0 && group + s.counts[i] > limit) {
      ++out;
      group = 0;
    }
    if (group > 0 && group + s.counts[i] > largestJoined) largestJoined = group + s.counts[i];
    group += s.counts[i];
    s.values[out] = s.values[i];
    s.counts[out] = group;
  }
  s.values.resize(out + 1);
  s.counts.resize(out + 1);
  // Rows of a joined group now sit at its largest value: ranks inside it move by less than it.
  s.rankError += largestJoined;
}

QuantileSummary merge(const QuantileSummary& a, const QuantileSummary& b) {
  if (a.capacity != b.capacity) {
    throw std::invalid_argument("summaries of different max_hist_bins cannot be merged");
  }
  QuantileSummary s;
  s.capacity = a.capacity;
  s.total = a.total + b.total;
  s.rankError = a.rankError + b.rankError;
  s.values.reserve(a.size() + b.size());
  s.counts.reserve(a.size() + b.size());
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool takeA = j == b.size() || (i < a.size() && a.values[i] <= b.values[j]);
    const bool takeB = i == a.size() || (j < b.size() && b.values[j] <= a.values[i]);
    s.values.push_back(takeA ? a.values[i] : b.values[j]);
    s.counts.push_back((takeA ? a.counts[i++] : 0) + (takeB ? b.counts[j++] : 0));
  }
  compact(s);
  return s;
}

std::vector<float> bordersOf(const QuantileSummary& s, size_t maxBorders) {
  if (maxBorders == 0) throw std::invalid_argument("max_hist_bins must be >= 1");
  if (s.size() <= maxBorders) return s.values;
  std::vector<float> borders;
  borders.reserve(maxBorders);
  uint64_t rank = 0;
  size_t next = 1;  // borders[k] aims at rank k * total / maxBorders, in exact integers
  for (size_t i = 0; i + 1 < s.size() && borders.size() + 1 < maxBorders; ++i) {
    rank += s.counts[i];
    // 128-bit free: rank * maxBorders fits as long as total * maxBorders < 2^64.
    if (rank * maxBorders < next * s.total) continue;
    borders.push_back(s.values[i]);
    while (next * s.total <= rank * maxBorders)
      ++next;
  }
  borders.push_back(s.values.back());
  return borders;
}

}  // namespace engine::hist

/*
 * Puts a node's samples in target order by one of two routes. One sorts the whole training set a
 * single time, then marks the node's members in a bitmap and filters that order; the other sorts
 * the node's own targets. The bitmap must be all zero between walks, so each mark needs an unmark
 * over the same samples.
 */
#include "categorical/target_order.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <utility>

namespace {

// Strict, so a repeated index fails too: one bit per sample cannot give two positions.
bool ascending(const std::vector<size_t>& samples) {
  for (size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] >= samples[i]) return false;
  }
  return true;
}

}  // namespace

// Filtering passes over every sample of the training set; sorting the node alone
// costs about m log m.
bool TargetOrder::filterable(const std::vector<size_t>& samples) {
  const size_t n = y_.n_elem;
  const size_t m = samples.size();
  if (n >= std::numeric_limits<uint32_t>::max() || weights_.n_elem != n) return false;
  size_t log = 1;
  while ((size_t{1} << log) < m) ++log;
  // With n = 1000, a node of 200 has log 8 and 1600 <= 2000, so it is sorted alone; 300 has log 9
  // and 2700, so it filters.
  if (m * log <= 2 * n || !ascending(samples)) return false;
  sortAll();
  return usable_;
}

void TargetOrder::sortAll() {
  if (sorted_) return;
  // Set before the NaN scan, so a failed scan is not repeated for later nodes.
  sorted_ = true;
  const float* y = y_.memptr();
  const float* w = weights_.memptr();
  const size_t n = y_.n_elem;
  for (size_t s = 0; s < n; ++s) {
    if (std::isnan(y[s])) return;
  }
  byTarget_.resize(n);
  std::iota(byTarget_.begin(), byTarget_.end(), uint32_t{0});
  std::stable_sort(byTarget_.begin(), byTarget_.end(),
                   [y](uint32_t a, uint32_t b) { return y[a] < y[b]; });
  targetByTarget_.resize(n);
  weightByTarget_.resize(n);
  for (size_t j = 0; j < n; ++j) {
    targetByTarget_[j] = y[byTarget_[j]];
    weightByTarget_[j] = w[byTarget_[j]];
  }
  members_.assign((n + 63) / 64, 0);
  membersBefore_.assign(members_.size(), 0);
  usable_ = true;
}

void TargetOrder::mark(const std::vector<size_t>& samples) {
  for (const size_t s : samples)
    members_[s >> 6] |= uint64_t{1} << (s & 63);
  uint32_t count = 0;
  for (size_t word = 0; word < members_.size(); ++word) {
    membersBefore_[word] = count;
    count += static_cast<uint32_t>(__builtin_popcountll(members_[word]));
  }
}

void TargetOrder::unmark(const std::vector<size_t>& samples) {
  // Clearing whole words suffices, since every set bit belongs to these samples.
  for (const size_t s : samples)
    members_[s >> 6] = 0;
}

void TargetOrder::sortNode(const std::vector<size_t>& samples) {
  const float* y = y_.memptr();
  keyed_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i)
    keyed_[i] = {y[samples[i]], static_cast<uint32_t>(i)};
  std::stable_sort(keyed_.begin(), keyed_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

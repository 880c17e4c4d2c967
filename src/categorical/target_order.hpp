#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Walks the samples of a node in ascending target order, ties by their position
// in the node's list: the order a stable sort of each side's list gives that
// side, since every side lists its samples in node order. One walk serves every
// candidate of the node. Node lists ascend by sample index, so each is a
// subsequence of one order of all samples, sorted once and then filtered; small
// nodes, and lists in another order, are sorted on their own.
class TargetOrder {
 public:
  TargetOrder(const arma::Row<float>& y, const arma::Row<float>& weights)
      : y_(y), weights_(weights) {}

  // Calls visit(i, target, weight) for each position i of samples in target
  // order; false, with nothing visited, when a target of the node is NaN, which
  // leaves no order to share. Indices must have been checked.
  template <typename Visit>
  bool walk(const std::vector<size_t>& samples, Visit visit);

 private:
  const arma::Row<float>& y_;
  const arma::Row<float>& weights_;
  bool sorted_ = false;
  bool usable_ = false;  // no NaN target among all samples
  // Every sample by ascending target, ties by index, with its target and weight.
  std::vector<uint32_t> byTarget_;
  std::vector<float> targetByTarget_;
  std::vector<float> weightByTarget_;
  // Bit s: sample s is in the node being filtered; with the members counted
  // before each word, a member's bit gives its position in the ascending list.
  std::vector<uint64_t> members_;
  std::vector<uint32_t> membersBefore_;
  std::vector<std::pair<float, uint32_t>> keyed_;

  bool filterable(const std::vector<size_t>& samples);
  void sortAll();
  void mark(const std::vector<size_t>& samples);
  void unmark(const std::vector<size_t>& samples);
  void sortNode(const std::vector<size_t>& samples);
};

template <typename Visit>
bool TargetOrder::walk(const std::vector<size_t>& samples, Visit visit) {
  const float* y = y_.memptr();
  for (const size_t s : samples) {
    if (std::isnan(y[s])) return false;
  }
  if (filterable(samples)) {
    mark(samples);
    const uint64_t* members = members_.data();
    const uint32_t* before = membersBefore_.data();
    for (size_t j = 0; j < byTarget_.size(); ++j) {
      const uint32_t s = byTarget_[j];
      const uint64_t word = members[s >> 6];
      const uint64_t bit = uint64_t{1} << (s & 63);
      if ((word & bit) == 0) continue;
      const size_t i = before[s >> 6] + static_cast<size_t>(__builtin_popcountll(word & (bit - 1)));
      visit(i, targetByTarget_[j], weightByTarget_[j]);
    }
    unmark(samples);
    return true;
  }
  sortNode(samples);
  const float* w = weights_.memptr();
  for (const auto& [target, i] : keyed_)
    visit(static_cast<size_t>(i), target, w[samples[i]]);
  return true;
}

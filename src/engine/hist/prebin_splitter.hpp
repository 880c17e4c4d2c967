#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "engine/fit_task.hpp"
#include "engine/hist/prebin_stats.hpp"
#include "tree/univariate_split_candidate.hpp"

namespace engine::hist {

// The exact split search run on prebins instead of sorted rows. A node is an inclusive range of
// prebins; a boundary between two prebins stands for the boundary between the largest value of
// the one and the smallest of the next, so the walk does what the core's walk does at that
// boundary: the same minimum leaf counts, the same scores of the same sums, the same proxy with
// the lowest boundary kept on ties, and the cut midway between the two values.
//
// Empty prebins are dropped and neighbours the core's tie rule joins (largest + kTieTolerance >=
// next smallest, in float32) are merged first, so every boundary left is one the core may cut at.
class PrebinSplitter {
 public:
  PrebinSplitter(const PrebinStats& prebins, Criterion criterion);

  bool empty() const { return count_.empty(); }
  UnivariateSplitCandidate makeRoot();
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize);
  std::vector<UnivariateSplitCandidate> makeChildren(const UnivariateSplitCandidate& c);
  const std::vector<double>& statsOf(const UnivariateSplitCandidate& c) const;
  double predict(const UnivariateSplitCandidate& c) const;

 private:
  using Range = std::pair<size_t, size_t>;

  double score(const std::vector<double>& stats, double weight) const;

  Criterion criterion_;
  size_t width_;
  std::vector<uint64_t> count_;
  std::vector<double> stats_;
  std::vector<float> lowest_;
  std::vector<float> highest_;
  std::vector<uint64_t> countPrefix_;
  std::vector<double> weightPrefix_;
  std::map<Range, std::vector<double>> nodeStats_;
  std::map<Range, std::pair<std::vector<double>, std::vector<double>>> bestSides_;
  std::vector<double> left_, right_, bestLeft_, bestRight_;
};

}  // namespace engine::hist

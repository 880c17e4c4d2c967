#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

// Common trained state of every discretizer: one entry per bin, the last bin
// always being the missing-value routing bin. Always inherited virtually so a
// concrete discretizer holds exactly one copy, reached from either interface.
template <typename D>
class InnerDiscretizerBase {
 public:
  virtual size_t getNumLeaves() const { return numLeaves; }
  virtual void transform(const arma::Mat<float>& X, arma::Row<size_t>& out) const = 0;
  virtual size_t routeToBin(const std::vector<float>& featureValues) const = 0;
  virtual ~InnerDiscretizerBase() = default;

  void ensureTrained() const;
  void setNumLeaves(size_t value) { numLeaves = value; }
  const std::vector<std::vector<size_t>>& getInSampleDiscretizations() const;
  const std::vector<D>& getLeafNodeWeights() const;

  int32_t fitStatus = 0;
  std::vector<std::vector<size_t>> binSampleIndices;
  std::vector<size_t> binSampleCounts;
  std::vector<D> binWeights;
  std::vector<std::vector<D>> binStats;
  size_t numLeaves = 0;
};

extern template class InnerDiscretizerBase<double>;

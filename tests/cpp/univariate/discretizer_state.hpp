/*
 * Takes a snapshot of a discretizer's training results, so a test can tell whether a later call
 * changed them. The constructor copies each field and the comparison goes through the same fields,
 * so the snapshot stays as it was when the discretizer is trained again. A new training output has
 * to be added to the members, the constructor and operator==, or changes to it go unnoticed.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

#include "univariate/univariate_discretizer.hpp"

// Everything a univariate training writes, copied out so that two moments can be compared.
template <typename T>
struct DiscretizerState {
  int32_t fitStatus;
  int32_t treeStatus;
  size_t featureIndex;
  size_t numLeaves;
  std::vector<std::vector<size_t>> binSampleIndices;
  std::vector<size_t> binSampleCounts;
  std::vector<double> binWeights;
  std::vector<std::vector<double>> binStats;
  std::vector<T> binPredictions;
  std::vector<double> thresholds;
  // Only the keys of the leaves are kept, in the container's iteration order; a change inside a
  // leaf does not show here.
  std::vector<std::tuple<size_t, size_t>> leafKeys;
  std::vector<double> nanStats;
  size_t nanCount;
  double nanWeight;
  std::vector<size_t> nanSampleIndices;

  explicit DiscretizerState(const UnivariateDiscretizer<double, T>& d)
      : fitStatus(d.fitStatus),
        treeStatus(d.treeStatus),
        featureIndex(d.featureIndex),
        numLeaves(d.numLeaves),
        binSampleIndices(d.binSampleIndices),
        binSampleCounts(d.binSampleCounts),
        binWeights(d.binWeights),
        binStats(d.binStats),
        binPredictions(d.binPredictions),
        thresholds(d.thresholds),
        nanStats(d.nanStats),
        nanCount(d.nanCount),
        nanWeight(d.nanWeight),
        nanSampleIndices(d.nanSampleIndices) {
    for (const auto& leaf : d.leaves) leafKeys.push_back(leaf.first);
  }

  // Doubles are compared exactly, without tolerance. Infinite thresholds compare equal, but a NaN
  // in any field makes a snapshot differ even from itself.
  bool operator==(const DiscretizerState& o) const {
    return fitStatus == o.fitStatus && treeStatus == o.treeStatus &&
           featureIndex == o.featureIndex && numLeaves == o.numLeaves &&
           binSampleIndices == o.binSampleIndices && binSampleCounts == o.binSampleCounts &&
           binWeights == o.binWeights && binStats == o.binStats &&
           binPredictions == o.binPredictions && thresholds == o.thresholds &&
           leafKeys == o.leafKeys && nanStats == o.nanStats && nanCount == o.nanCount &&
           nanWeight == o.nanWeight && nanSampleIndices == o.nanSampleIndices;
  }
};

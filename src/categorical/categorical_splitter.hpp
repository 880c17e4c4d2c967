#pragma once

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "categorical/categorical_split_candidate.hpp"
#include "categorical/feature_choice.hpp"
#include "categorical/indicator_matrix.hpp"

// Split search over a group of indicator rows: each split peels the samples of
// one category off a node. The splitter borrows everything and owns nothing.
// Source says how an indicator is read: IndicatorMatrix (a float matrix) or
// CategoryCodes (one category row per sample); the search is the same for both.
template <typename D, typename T, typename Source = IndicatorMatrix>
class CategoricalSplitter {
 public:
  CategoricalSplitter(Source indicators, const arma::Row<float>& weights,
                      const std::vector<size_t>& featureIndices, const arma::Row<T>& y)
      : indicators(indicators), weights(weights), featureIndices(featureIndices), y(y) {}
  virtual ~CategoricalSplitter() = default;

  virtual T predict(const std::vector<size_t>& samples) = 0;
  virtual D score(const std::vector<size_t>& samples) = 0;
  virtual std::vector<D> statsForSamples(const std::vector<size_t>& samples) = 0;

  bool findBestSplit(CategoricalSplitCandidate& c, size_t minLeafSize);
  std::vector<CategoricalSplitCandidate> makeChildren(const CategoricalSplitCandidate& c);

  // Widened to D and added in list order, the same everywhere a weight is summed.
  D sumWeights(const std::vector<size_t>& samples) const {
    D total = 0;
    for (const size_t s : samples)
      total += static_cast<D>(weights(s));
    return total;
  }

  const Source indicators;
  const arma::Row<float>& weights;
  const std::vector<size_t>& featureIndices;
  const arma::Row<T>& y;

 protected:
  // Writes the best admissible split of c into c (splitFeature, inSamples,
  // outSamples, gain) and returns true, or returns false and leaves c alone.
  // findBestSplit calls it once every index of c has been checked against the
  // indicators, weights and y (scoring the whole node reads each sample's
  // target). This one partitions the node once per feature and scores both lists
  // through score(); a splitter that can sum its criterion sample by sample
  // overrides it with one pass over the node, which must give bit-identical gains.
  virtual bool splitOnBestFeature(CategoricalSplitCandidate& c, size_t minLeafSize, D parentScore,
                                  D totalWeight);

  // Splits samples on one indicator, both sides in node order; returns the side
  // weights (in, out), summed as sumWeights sums them.
  std::pair<D, D> partition(const std::vector<size_t>& samples, size_t feature,
                            std::vector<size_t>& in, std::vector<size_t>& out) const;

  bool apply(const FeatureChoice<D>& choice, CategoricalSplitCandidate& c) const {
    if (!choice.found) return false;
    partition(c.samples, choice.feature, c.inSamples, c.outSamples);
    c.splitFeature = choice.feature;
    c.gain = choice.gain;
    return true;
  }

 private:
  static bool noSplit(CategoricalSplitCandidate& c) {
    c.gain = 0;
    return false;
  }

  // The search reads indicators unchecked; these keep the out-of-range error of a
  // checked read for indices nobody validated.
  void requireColumns(const std::vector<size_t>& samples) const {
    if (*std::max_element(samples.begin(), samples.end()) >= indicators.sampleCount()) {
      throwOutOfBounds();
    }
  }
  void requireRows(const std::vector<size_t>& features) const {
    if (*std::max_element(features.begin(), features.end()) >= indicators.rowCount()) {
      throwOutOfBounds();
    }
  }
  [[noreturn]] static void throwOutOfBounds() {
    throw std::out_of_range("Mat::operator(): index out of bounds");
  }

  void fillChild(CategoricalSplitCandidate& child, const CategoricalSplitCandidate& parent,
                 const std::vector<size_t>& samples);
};

template <typename D, typename T, typename Source>
bool CategoricalSplitter<D, T, Source>::findBestSplit(CategoricalSplitCandidate& c,
                                                      size_t minLeafSize) {
  if (c.terminal) return false;
  const D parentScore = score(c.samples);
  if (c.samples.empty()) return noSplit(c);
  const D total = sumWeights(c.samples);
  if (total <= 0) return noSplit(c);
  if (c.features.empty()) return noSplit(c);
  // sumWeights has checked every sample against weights; the indicators here once.
  requireColumns(c.samples);
  requireRows(c.features);

  if (!splitOnBestFeature(c, minLeafSize, parentScore, total)) return noSplit(c);
  return true;
}

template <typename D, typename T, typename Source>
bool CategoricalSplitter<D, T, Source>::splitOnBestFeature(CategoricalSplitCandidate& c,
                                                           size_t minLeafSize, D parentScore,
                                                           D totalWeight) {
  std::vector<size_t> in, out;
  FeatureChoice<D> choice;
  for (size_t k = 0; k < c.features.size(); ++k) {
    const std::pair<D, D> sideWeights = partition(c.samples, c.features[k], in, out);
    if (in.size() < minLeafSize || out.size() < minLeafSize) continue;
    const D outScore = score(out);
    const D inScore = score(in);
    choice.offer(k, c.features[k],
                 splitGain(parentScore, inScore, sideWeights.first, outScore, sideWeights.second,
                           totalWeight),
                 in.size(), out.size());
  }
  // Only the winner's side lists are kept, so they are built once more.
  return apply(choice, c);
}

template <typename D, typename T, typename Source>
std::pair<D, D> CategoricalSplitter<D, T, Source>::partition(const std::vector<size_t>& samples,
                                                             size_t feature,
                                                             std::vector<size_t>& in,
                                                             std::vector<size_t>& out) const {
  in.clear();
  out.clear();
  in.reserve(samples.size());
  out.reserve(samples.size());
  const float* w = weights.memptr();
  D inWeight = 0;
  D outWeight = 0;
  for (const size_t s : samples) {
    const D sampleWeight = static_cast<D>(w[s]);
    if (indicators.isSet(s, feature)) {
      in.push_back(s);
      inWeight += sampleWeight;
    } else {
      out.push_back(s);
      outWeight += sampleWeight;
    }
  }
  return {inWeight, outWeight};
}

template <typename D, typename T, typename Source>
std::vector<CategoricalSplitCandidate> CategoricalSplitter<D, T, Source>::makeChildren(
    const CategoricalSplitCandidate& c) {
  std::vector<CategoricalSplitCandidate> children(2);
  CategoricalSplitCandidate& outChild = children[0];
  fillChild(outChild, c, c.outSamples);
  outChild.features.reserve(c.features.size());
  for (const size_t f : c.features) {
    if (f != c.splitFeature) outChild.features.push_back(f);
  }
  CategoricalSplitCandidate& inChild = children[1];
  fillChild(inChild, c, c.inSamples);
  inChild.terminal = true;
  return children;
}

template <typename D, typename T, typename Source>
void CategoricalSplitter<D, T, Source>::fillChild(CategoricalSplitCandidate& child,
                                                  const CategoricalSplitCandidate& parent,
                                                  const std::vector<size_t>& samples) {
  child.depth = parent.depth + 1;
  child.samples = samples;
  child.count = samples.size();
  child.weight = sumWeights(samples);
  child.impurity = score(child.samples);
}

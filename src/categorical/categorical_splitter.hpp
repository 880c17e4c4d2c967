#pragma once

#include <algorithm>
#include <armadillo>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <vector>

#include "categorical/categorical_split_candidate.hpp"

// A NaN indicator compares false and so counts as not set.
inline bool indicatorSet(float value) {
  return value >= 0.5f;
}

// Split search over a group of indicator rows: each split peels the samples of
// one category off a node. The criterion is reached only through score(); the
// splitter borrows everything and owns nothing.
template <typename D, typename T>
class CategoricalSplitter {
 public:
  CategoricalSplitter(const arma::Mat<float>& X, const arma::Row<float>& weights,
                      const std::vector<size_t>& featureIndices, const arma::Row<T>& y)
      : X(X), weights(weights), featureIndices(featureIndices), y(y) {}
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

  const arma::Mat<float>& X;
  const arma::Row<float>& weights;
  const std::vector<size_t>& featureIndices;
  const arma::Row<T>& y;

 private:
  static bool noSplit(CategoricalSplitCandidate& c) {
    c.gain = 0;
    return false;
  }

  // The partition loop reads X unchecked; these keep the out-of-range error of a
  // checked read for indices nobody validated.
  void requireColumns(const std::vector<size_t>& samples) const {
    if (*std::max_element(samples.begin(), samples.end()) >= X.n_cols) throwOutOfBounds();
  }
  void requireRow(size_t feature) const {
    if (feature >= X.n_rows) throwOutOfBounds();
  }
  [[noreturn]] static void throwOutOfBounds() {
    throw std::out_of_range("Mat::operator(): index out of bounds");
  }

  void fillChild(CategoricalSplitCandidate& child, const CategoricalSplitCandidate& parent,
                 const std::vector<size_t>& samples);
};

template <typename D, typename T>
bool CategoricalSplitter<D, T>::findBestSplit(CategoricalSplitCandidate& c, size_t minLeafSize) {
  if (c.terminal) return false;
  const D parentScore = score(c.samples);
  if (c.samples.empty()) return noSplit(c);
  const D total = sumWeights(c.samples);
  if (total <= 0) return noSplit(c);
  if (c.features.empty()) return noSplit(c);
  // sumWeights has checked every sample against weights; X is checked here once.
  requireColumns(c.samples);

  const size_t n = c.samples.size();
  std::vector<size_t> in, out, bestIn, bestOut;
  in.reserve(n);
  out.reserve(n);
  bestIn.reserve(n);
  bestOut.reserve(n);
  const float* values = X.memptr();
  const float* w = weights.memptr();
  const size_t stride = X.n_rows;

  D best = -std::numeric_limits<D>::infinity();
  size_t bestFeature = 0;
  bool found = false;
  for (const size_t f : c.features) {
    requireRow(f);
    in.clear();
    out.clear();
    D inWeight = 0;
    D outWeight = 0;
    for (const size_t s : c.samples) {
      const D sampleWeight = static_cast<D>(w[s]);
      if (indicatorSet(values[s * stride + f])) {
        in.push_back(s);
        inWeight += sampleWeight;
      } else {
        out.push_back(s);
        outWeight += sampleWeight;
      }
    }
    if (in.size() < minLeafSize || out.size() < minLeafSize) continue;
    const D outScore = score(out);
    const D inScore = score(in);
    const D gain = parentScore - (inScore * inWeight + outScore * outWeight) / total;
    // Strict: the first of equal gains wins, and a NaN gain never does.
    if (gain > best) {
      best = gain;
      bestFeature = f;
      in.swap(bestIn);
      out.swap(bestOut);
      found = true;
    }
  }
  if (!found) return noSplit(c);
  c.splitFeature = bestFeature;
  c.inSamples = std::move(bestIn);
  c.outSamples = std::move(bestOut);
  c.gain = best;
  return true;
}

template <typename D, typename T>
std::vector<CategoricalSplitCandidate> CategoricalSplitter<D, T>::makeChildren(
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

template <typename D, typename T>
void CategoricalSplitter<D, T>::fillChild(CategoricalSplitCandidate& child,
                                          const CategoricalSplitCandidate& parent,
                                          const std::vector<size_t>& samples) {
  child.depth = parent.depth + 1;
  child.samples = samples;
  child.count = samples.size();
  child.weight = sumWeights(samples);
  child.impurity = score(child.samples);
}

/*
 * Reads each node sample's indicators into one 64-bit word where the feature rows allow it, and
 * turns a chosen entry back into two sample lists. The constructor fixes the window of rows and,
 * if it fits a word, builds the row-to-entry index. When bits are kept, a tally pass or
 * markSetIndicators must fill the words before apply runs, because setAt reads them.
 */
#include "categorical/node_sides.hpp"

#include <algorithm>
#include <cmath>

#include "categorical/category_codes.hpp"

template <typename Source>
NodeSides<Source>::NodeSides(const Source& indicators, const arma::Row<float>& weights,
                             const CategoricalSplitCandidate& node)
    : indicators(indicators), weights(weights), samples(node.samples), features(node.features) {
  // With no features there is no minimum to dereference, and keepsBits stays false.
  if (features.empty()) return;
  const auto [lowest, highest] = std::minmax_element(features.begin(), features.end());
  firstRow = *lowest;
  rowSpan = *highest - *lowest + 1;
  keepsBits = rowSpan <= kMaxKeptBits;
  if (keepsBits) indexRows();
}

// A counting sort of entries by row that keeps entry order within a repeated row. Rows 5, 7, 5
// give bitOfEntry 0, 2, 0, then entriesFrom 0, 2, 2, 3 and entriesOfBit 0, 2, 1.
template <typename Source>
void NodeSides<Source>::indexRows() {
  bitOfEntry.resize(features.size());
  entriesFrom.assign(rowSpan + 1, 0);
  for (size_t k = 0; k < features.size(); ++k) {
    bitOfEntry[k] = features[k] - firstRow;
    ++entriesFrom[bitOfEntry[k] + 1];
  }
  for (size_t r = 0; r < rowSpan; ++r)
    entriesFrom[r + 1] += entriesFrom[r];
  entriesOfBit.resize(features.size());
  // The write positions advance in a copy, so entriesFrom keeps the start of each row.
  std::vector<size_t> next(entriesFrom.begin(), entriesFrom.end() - 1);
  for (size_t k = 0; k < features.size(); ++k)
    entriesOfBit[next[bitOfEntry[k]]++] = k;
}

template <typename Source>
bool NodeSides<Source>::outSidesDerivable() const {
  constexpr float kMaxWeight = 16777216.0f;  // 2^24
  constexpr size_t kMaxSamples = size_t{1} << 29;
  if (!keepsBits || samples.size() > kMaxSamples) return false;
  const float* w = weights.memptr();
  for (const size_t s : samples) {
    const float magnitude = std::fabs(w[s]);
    // Written so that NaN fails.
    if (!(magnitude <= kMaxWeight) || magnitude != std::trunc(magnitude)) return false;
  }
  return true;
}

template <typename Source>
void NodeSides<Source>::markSetIndicators() {
  if (!keepsBits) return;
  setBits.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    prefetchColumn(i);
    setBits[i] = bitsOf(i);
  }
}

template <typename Source>
bool NodeSides<Source>::apply(const FeatureChoice<double>& choice,
                              CategoricalSplitCandidate& c) const {
  if (!choice.found) return false;
  std::vector<size_t>& in = c.inSamples;
  std::vector<size_t>& out = c.outSamples;
  in.clear();
  out.clear();
  in.reserve(choice.inCount);
  out.reserve(choice.outCount);
  for (size_t i = 0; i < samples.size(); ++i)
    (setAt(i, choice.entry) ? in : out).push_back(samples[i]);
  c.splitFeature = choice.feature;
  c.gain = choice.gain;
  return true;
}

template class NodeSides<IndicatorMatrix>;
template class NodeSides<CategoryCodes>;

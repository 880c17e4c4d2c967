#pragma once

#include <armadillo>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/categorical_split_candidate.hpp"
#include "categorical/feature_choice.hpp"
#include "categorical/indicator_set.hpp"

// Sample count and weight of one side of one candidate split.
struct SideTally {
  size_t count = 0;
  double weight = 0.0;
};

// Weighs the split on entry `entry` (row f) from the tallies of its sides. A
// side scores 0 when it is empty or weightless, as its own sample list would;
// otherwise scoreSide(inSide) gives its criterion value. The out side is scored
// first, like the lists.
template <typename ScoreSide>
void considerSplit(FeatureChoice<double>& choice, size_t entry, size_t f, const SideTally& in,
                   const SideTally& out, size_t minLeafSize, double parentScore, double totalWeight,
                   ScoreSide scoreSide) {
  if (in.count < minLeafSize || out.count < minLeafSize) return;
  auto scoreOf = [&](bool inSide, const SideTally& side) {
    // "<= 0", not "> 0": a NaN weight reaches the criterion, as it does for a list.
    if (side.count == 0 || side.weight <= 0.0) return 0.0;
    return scoreSide(inSide);
  };
  const double outScore = scoreOf(false, out);
  const double inScore = scoreOf(true, in);
  choice.offer(entry, f,
               splitGain(parentScore, inScore, in.weight, outScore, out.weight, totalWeight));
}

// Splits one node on every candidate indicator in a single pass. A sample's
// indicators share one column of X, so they are read contiguously instead of
// once per feature with a stride. Samples are visited in node order, so each
// side receives its samples in the order of its own list and every sum comes out
// as summing that list would give it. Reads are unchecked: every sample and
// feature index must have been checked.
class NodeSides {
 public:
  NodeSides(const arma::Mat<float>& X, const arma::Row<float>& weights,
            const CategoricalSplitCandidate& node)
      : X(X), weights(weights), samples(node.samples), features(node.features) {}

  // Sides of feature entry k sit at slots 2k (out) and 2k + 1 (in).
  static size_t outSlot(size_t k) { return 2 * k; }
  static size_t inSlot(size_t k) { return 2 * k + 1; }
  size_t slotCount() const { return 2 * features.size(); }
  const SideTally& side(size_t slot) const { return tallies[slot]; }

  // Whether tallyInSides may replace tallyBothSides. It may when every weight of
  // the node is an integer of magnitude at most 2^24 and the node has at most
  // 2^29 samples: then every partial sum of weights is an integer of magnitude at
  // most 2^53, which a double holds exactly, so sums do not depend on their order
  // and node minus in gives the bits of the out side summed in order. (Zeros
  // agree too: a sum started at +0 is never -0, nor is x - x.)
  bool outSidesDerivable() const;

  // forSample(s, w) is called once per sample with its weight widened to double
  // and returns the criterion's adder for that sample, called as add(slot) once
  // per feature entry.
  template <typename ForSample>
  void tallyBothSides(ForSample forSample);

  // Tallies the in sides only and derives the out sides; the criterion derives
  // its own out sides from its totals over the node. forSample as above, but
  // add(slot) is called only for entries whose indicator is set.
  template <typename ForSample>
  void tallyInSides(ForSample forSample, double totalWeight);

  // The best entry by the criterion values scoreSlot(slot) of the sides.
  template <typename ScoreSlot>
  FeatureChoice<double> choose(size_t minLeafSize, double parentScore, double totalWeight,
                               ScoreSlot scoreSlot) const;

  // Writes the chosen split into c; false when nothing was chosen.
  bool apply(const FeatureChoice<double>& choice, CategoricalSplitCandidate& c) const;

 private:
  // Bits of one word of setBits.
  static constexpr size_t kMaxKeptBits = 64;

  bool keepsBits() const { return features.size() <= kMaxKeptBits; }
  void partition(size_t k, std::vector<size_t>& in, std::vector<size_t>& out) const;

  const arma::Mat<float>& X;
  const arma::Row<float>& weights;
  const std::vector<size_t>& samples;
  const std::vector<size_t>& features;
  std::vector<SideTally> tallies;
  // Bit k of word i: entry k's indicator is set for the i-th node sample. Kept
  // for up to 64 entries, so that listing the winner's sides needs no second
  // read of X.
  std::vector<uint64_t> setBits;
};

inline bool NodeSides::outSidesDerivable() const {
  constexpr float kMaxWeight = 16777216.0f;  // 2^24
  constexpr size_t kMaxSamples = size_t{1} << 29;
  if (!keepsBits() || samples.size() > kMaxSamples) return false;
  const float* w = weights.memptr();
  for (const size_t s : samples) {
    const float magnitude = std::fabs(w[s]);
    // Written so that NaN fails.
    if (!(magnitude <= kMaxWeight) || magnitude != std::trunc(magnitude)) return false;
  }
  return true;
}

template <typename ForSample>
void NodeSides::tallyBothSides(ForSample forSample) {
  const size_t entries = features.size();
  const bool keepBits = keepsBits();
  tallies.assign(2 * entries, SideTally{});
  setBits.assign(keepBits ? samples.size() : 0, 0);
  SideTally* sides = tallies.data();
  const size_t* rows = features.data();
  const float* w = weights.memptr();
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t s = samples[i];
    const float* indicators = X.colptr(s);
    const double sampleWeight = static_cast<double>(w[s]);
    auto add = forSample(s, sampleWeight);
    uint64_t bits = 0;
    for (size_t k = 0; k < entries; ++k) {
      const bool set = indicatorSet(indicators[rows[k]]);
      const size_t slot = set ? inSlot(k) : outSlot(k);
      ++sides[slot].count;
      sides[slot].weight += sampleWeight;
      add(slot);
      // Wraps past 64 entries, where the bits are not kept.
      bits |= uint64_t{set} << (k % kMaxKeptBits);
    }
    if (keepBits) setBits[i] = bits;
  }
}

template <typename ForSample>
void NodeSides::tallyInSides(ForSample forSample, double totalWeight) {
  const size_t entries = features.size();
  tallies.assign(2 * entries, SideTally{});
  setBits.assign(samples.size(), 0);
  SideTally* sides = tallies.data();
  const size_t* rows = features.data();
  const float* w = weights.memptr();
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t s = samples[i];
    const float* indicators = X.colptr(s);
    uint64_t bits = 0;
    for (size_t k = 0; k < entries; ++k)
      bits |= uint64_t{indicatorSet(indicators[rows[k]])} << k;
    setBits[i] = bits;
    const double sampleWeight = static_cast<double>(w[s]);
    auto add = forSample(s, sampleWeight);
    for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
      const size_t slot = inSlot(static_cast<size_t>(__builtin_ctzll(rest)));
      ++sides[slot].count;
      sides[slot].weight += sampleWeight;
      add(slot);
    }
  }
  for (size_t k = 0; k < entries; ++k) {
    const SideTally& in = sides[inSlot(k)];
    sides[outSlot(k)] = SideTally{samples.size() - in.count, totalWeight - in.weight};
  }
}

template <typename ScoreSlot>
FeatureChoice<double> NodeSides::choose(size_t minLeafSize, double parentScore, double totalWeight,
                                        ScoreSlot scoreSlot) const {
  FeatureChoice<double> choice;
  for (size_t k = 0; k < features.size(); ++k) {
    considerSplit(choice, k, features[k], tallies[inSlot(k)], tallies[outSlot(k)], minLeafSize,
                  parentScore, totalWeight,
                  [&](bool inSide) { return scoreSlot(inSide ? inSlot(k) : outSlot(k)); });
  }
  return choice;
}

inline bool NodeSides::apply(const FeatureChoice<double>& choice,
                             CategoricalSplitCandidate& c) const {
  if (!choice.found) return false;
  partition(choice.entry, c.inSamples, c.outSamples);
  c.splitFeature = choice.feature;
  c.gain = choice.gain;
  return true;
}

inline void NodeSides::partition(size_t k, std::vector<size_t>& in,
                                 std::vector<size_t>& out) const {
  in.clear();
  out.clear();
  in.reserve(tallies[inSlot(k)].count);
  out.reserve(tallies[outSlot(k)].count);
  if (!keepsBits()) {
    const size_t row = features[k];
    for (const size_t s : samples)
      (indicatorSet(X.colptr(s)[row]) ? in : out).push_back(s);
    return;
  }
  const uint64_t mask = uint64_t{1} << k;
  for (size_t i = 0; i < samples.size(); ++i)
    ((setBits[i] & mask) != 0 ? in : out).push_back(samples[i]);
}

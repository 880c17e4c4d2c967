#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "categorical/categorical_split_candidate.hpp"
#include "categorical/feature_choice.hpp"
#include "categorical/indicator_matrix.hpp"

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
               splitGain(parentScore, inScore, in.weight, outScore, out.weight, totalWeight),
               in.count, out.count);
}

// Splits one node on every candidate indicator in a single pass. A sample's
// indicators are read together (one column of a matrix, one code) instead of
// once per feature. Samples are visited in node order, so each side receives its
// samples in the order of its own list and every sum comes out as summing that
// list would give it. Reads are unchecked: every sample and feature index must
// have been checked. Source is how indicators are read (see CategoricalSplitter).
template <typename Source>
class NodeSides {
 public:
  NodeSides(const Source& indicators, const arma::Row<float>& weights,
            const CategoricalSplitCandidate& node);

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

  // Only the indicator bits, for a criterion that lists each candidate's sides
  // itself; setAt then answers without reading indicators where bits are kept.
  void markSetIndicators();
  // Whether entry k's indicator is set for the i-th node sample.
  bool setAt(size_t i, size_t k) const {
    if (!keepsBits) return indicators.isSet(samples[i], features[k]);
    return ((setBits[i] >> bitOfEntry[k]) & 1) != 0;
  }

  // Writes the chosen split into c; false when nothing was chosen.
  bool apply(const FeatureChoice<double>& choice, CategoricalSplitCandidate& c) const;

 private:
  // Rows of one word of setBits.
  static constexpr size_t kMaxKeptBits = 64;

  // Bit r: row firstRow + r of the i-th node sample is set. Needs keepsBits.
  uint64_t bitsOf(size_t i) const { return indicators.bits(samples[i], firstRow, rowSpan); }
  // A node's samples are read in order but with gaps where earlier splits took
  // samples away, and the reads of one sample are few: fetching a few samples
  // ahead keeps the pass from waiting on memory.
  void prefetchColumn(size_t i) const {
    constexpr size_t kAhead = 16;
    if (i + kAhead >= samples.size()) return;
    indicators.prefetch(samples[i + kAhead], firstRow, rowSpan);
  }
  void indexRows();

  const Source indicators;  // a light view, copied
  const arma::Row<float>& weights;
  const std::vector<size_t>& samples;
  const std::vector<size_t>& features;
  // Bits are kept when the features' rows span at most 64 rows, whatever the
  // number of entries.
  bool keepsBits = false;
  size_t firstRow = 0;
  size_t rowSpan = 0;
  // Bit of entry k's row.
  std::vector<size_t> bitOfEntry;
  // Entries of the row of bit r: entriesOfBit[entriesFrom[r]] up to
  // entriesOfBit[entriesFrom[r + 1]]; more than one when a row repeats.
  std::vector<size_t> entriesFrom;
  std::vector<size_t> entriesOfBit;
  std::vector<SideTally> tallies;
  // Word i: the set indicators of the i-th node sample, by bit. Kept so that
  // listing the winner's sides needs no second read of the indicators.
  std::vector<uint64_t> setBits;
};

template <typename Source>
template <typename ForSample>
void NodeSides<Source>::tallyBothSides(ForSample forSample) {
  const size_t entries = features.size();
  tallies.assign(2 * entries, SideTally{});
  setBits.assign(keepsBits ? samples.size() : 0, 0);
  SideTally* sides = tallies.data();
  const size_t* rows = features.data();
  const float* w = weights.memptr();
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t s = samples[i];
    prefetchColumn(i);
    const double sampleWeight = static_cast<double>(w[s]);
    auto add = forSample(s, sampleWeight);
    auto addToSide = [&](size_t k, bool set) {
      const size_t slot = set ? inSlot(k) : outSlot(k);
      ++sides[slot].count;
      sides[slot].weight += sampleWeight;
      add(slot);
    };
    if (keepsBits) {
      const uint64_t bits = bitsOf(i);
      setBits[i] = bits;
      for (size_t k = 0; k < entries; ++k)
        addToSide(k, ((bits >> bitOfEntry[k]) & 1) != 0);
    } else {
      for (size_t k = 0; k < entries; ++k)
        addToSide(k, indicators.isSet(s, rows[k]));
    }
  }
}

template <typename Source>
template <typename ForSample>
void NodeSides<Source>::tallyInSides(ForSample forSample, double totalWeight) {
  const size_t entries = features.size();
  tallies.assign(2 * entries, SideTally{});
  setBits.assign(samples.size(), 0);
  SideTally* sides = tallies.data();
  const float* w = weights.memptr();
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t s = samples[i];
    prefetchColumn(i);
    const uint64_t bits = bitsOf(i);
    setBits[i] = bits;
    const double sampleWeight = static_cast<double>(w[s]);
    auto add = forSample(s, sampleWeight);
    for (uint64_t rest = bits; rest != 0; rest &= rest - 1) {
      const size_t bit = static_cast<size_t>(__builtin_ctzll(rest));
      for (size_t j = entriesFrom[bit]; j < entriesFrom[bit + 1]; ++j) {
        const size_t slot = inSlot(entriesOfBit[j]);
        ++sides[slot].count;
        sides[slot].weight += sampleWeight;
        add(slot);
      }
    }
  }
  for (size_t k = 0; k < entries; ++k) {
    const SideTally& in = sides[inSlot(k)];
    sides[outSlot(k)] = SideTally{samples.size() - in.count, totalWeight - in.weight};
  }
}

template <typename Source>
template <typename ScoreSlot>
FeatureChoice<double> NodeSides<Source>::choose(size_t minLeafSize, double parentScore,
                                                double totalWeight, ScoreSlot scoreSlot) const {
  FeatureChoice<double> choice;
  for (size_t k = 0; k < features.size(); ++k) {
    considerSplit(choice, k, features[k], tallies[inSlot(k)], tallies[outSlot(k)], minLeafSize,
                  parentScore, totalWeight,
                  [&](bool inSide) { return scoreSlot(inSide ? inSlot(k) : outSlot(k)); });
  }
  return choice;
}

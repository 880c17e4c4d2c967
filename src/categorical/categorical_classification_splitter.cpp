#include "categorical/categorical_classification_splitter.hpp"

#include <stdexcept>

#include "splitters/criterion.hpp"

namespace {

// Above this many class counts per node (two sides per candidate) the table
// would outweigh the data; such nodes are scored list by list instead.
constexpr size_t kMaxSideCounts = size_t{1} << 22;

}  // namespace

std::vector<double> CategoricalClassificationSplitter::classCounts(
    const std::vector<size_t>& samples) const {
  std::vector<double> counts(numClasses, 0.0);
  for (const size_t s : samples) {
    const unsigned long label = y(s);
    // Training rejects such labels; this guards direct callers.
    if (label >= numClasses) throw std::invalid_argument("y contains a label >= numClasses");
    counts[label] = static_cast<double>(weights(s)) + counts[label];
  }
  return counts;
}

std::vector<double> CategoricalClassificationSplitter::statsForSamples(
    const std::vector<size_t>& samples) {
  return classCounts(samples);
}

unsigned long CategoricalClassificationSplitter::predict(const std::vector<size_t>& samples) {
  const std::vector<double> counts = classCounts(samples);
  unsigned long best = 0;
  // Strictly greater: the lowest of equal largest counts wins.
  for (size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return best;
}

double CategoricalClassificationSplitter::score(const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const double total = sumWeights(samples);
  if (total <= 0.0) return 0.0;
  return criterionOf(classCounts(samples), total);
}

double CategoricalClassificationSplitter::criterionOf(const std::vector<double>& counts,
                                                      double total) const {
  if (criterion == 0) return Criterion::entropy(counts, total);
  if (criterion == 1) return Criterion::gini(counts, total);
  throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
}

bool CategoricalClassificationSplitter::splitOnBestFeature(CategoricalSplitCandidate& c,
                                                           size_t minLeafSize, double parentScore,
                                                           double totalWeight) {
  NodeSides sides(X, weights, c);
  const size_t slots = sides.slotCount();
  if (numClasses > kMaxSideCounts / slots) {
    return CategoricalSplitter::splitOnBestFeature(c, minLeafSize, parentScore, totalWeight);
  }
  const std::vector<double> sideCounts = tallyClassCounts(sides, totalWeight);
  std::vector<double> counts(numClasses);
  const FeatureChoice<double> choice =
      sides.choose(minLeafSize, parentScore, totalWeight, [&](size_t slot) {
        for (size_t k = 0; k < counts.size(); ++k)
          counts[k] = sideCounts[k * slots + slot];
        return criterionOf(counts, sides.side(slot).weight);
      });
  return sides.apply(choice, c);
}

std::vector<double> CategoricalClassificationSplitter::tallyClassCounts(NodeSides& sides,
                                                                        double totalWeight) const {
  const size_t slots = sides.slotCount();
  std::vector<double> sideCounts(numClasses * slots, 0.0);
  const unsigned long* labels = y.memptr();
  auto adderFor = [&](size_t s, double w) {
    double* countsOfLabel = sideCounts.data() + labels[s] * slots;
    return [countsOfLabel, w](size_t slot) {
      double& count = countsOfLabel[slot];
      count = w + count;
    };
  };
  if (!sides.outSidesDerivable()) {
    sides.tallyBothSides(adderFor);
    return sideCounts;
  }
  std::vector<double> nodeCounts(numClasses, 0.0);
  sides.tallyInSides(
      [&](size_t s, double w) {
        nodeCounts[labels[s]] += w;
        return adderFor(s, w);
      },
      totalWeight);
  for (size_t k = 0; k < numClasses; ++k) {
    double* countsOfClass = sideCounts.data() + k * slots;
    for (size_t entry = 0; entry < slots / 2; ++entry) {
      countsOfClass[NodeSides::outSlot(entry)] =
          nodeCounts[k] - countsOfClass[NodeSides::inSlot(entry)];
    }
  }
  return sideCounts;
}

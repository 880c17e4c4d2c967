/*
 * Supplies the class-label part of categorical splitting: weighted class counts, the impurity
 * worked out from them, the predicted class and the search for a node's best split.
 * splitOnBestFeature collects the counts of all candidate sides in one table and scores each side
 * from it, or leaves the work to the base class when that table would be too large. score and
 * predict instead count from a list of samples. Both paths share criterionOf, so they measure
 * impurity in the same way.
 */
#include "categorical/categorical_classification_splitter.hpp"

#include <stdexcept>

#include "categorical/category_codes.hpp"
#include "core/criterion_names.hpp"
#include "splitters/criterion.hpp"

namespace {

// Above this many class counts per node (two sides per candidate) the table
// would outweigh the data; such nodes are scored list by list instead.
constexpr size_t kMaxSideCounts = size_t{1} << 22;

}  // namespace

template <typename Source>
std::vector<double> BasicCategoricalClassificationSplitter<Source>::classCounts(
    const std::vector<size_t>& samples) const {
  std::vector<double> counts(numClasses, 0.0);
  for (const size_t s : samples) {
    const unsigned long label = this->y(s);
    // Training rejects such labels; this guards direct callers.
    if (label >= numClasses) throw std::invalid_argument("y contains a label >= numClasses");
    // Sums weights, not rows, and does so in double: two samples of class 1 weighing 0.5 and 2
    // give counts[1] = 2.5.
    counts[label] = static_cast<double>(this->weights(s)) + counts[label];
  }
  return counts;
}

template <typename Source>
std::vector<double> BasicCategoricalClassificationSplitter<Source>::statsForSamples(
    const std::vector<size_t>& samples) {
  return classCounts(samples);
}

template <typename Source>
unsigned long BasicCategoricalClassificationSplitter<Source>::predict(
    const std::vector<size_t>& samples) {
  const std::vector<double> counts = classCounts(samples);
  // Counts of {2, 5, 5} give class 1. An empty sample list has all counts at zero and gives class
  // 0.
  unsigned long best = 0;
  // Strictly greater: the lowest of equal largest counts wins.
  for (size_t k = 1; k < counts.size(); ++k) {
    if (counts[k] > counts[best]) best = k;
  }
  return best;
}

template <typename Source>
double BasicCategoricalClassificationSplitter<Source>::score(const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const double total = this->sumWeights(samples);
  // A node with no weight counts as pure, so no zero total is passed on to the criterion from
  // here.
  if (total <= 0.0) return 0.0;
  return criterionOf(classCounts(samples), total);
}

template <typename Source>
double BasicCategoricalClassificationSplitter<Source>::criterionOf(
    const std::vector<double>& counts, double total) const {
  if (criterion == categoricalCode(CriterionKind::Entropy)) {
    return Criterion::entropy(counts, total);
  }
  if (criterion == categoricalCode(CriterionKind::Gini)) return Criterion::gini(counts, total);
  throw std::invalid_argument("CategoricalClassificationSplitter requires Gini or Entropy");
}

template <typename Source>
bool BasicCategoricalClassificationSplitter<Source>::splitOnBestFeature(
    CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore, double totalWeight) {
  NodeSides<Source> sides(this->indicators, this->weights, c);
  const size_t slots = sides.slotCount();
  // Dividing the limit avoids the overflow that numClasses * slots could cause. With 1024 slots
  // the limit is 4096 classes; one more takes the fallback.
  if (numClasses > kMaxSideCounts / slots) {
    return Base::splitOnBestFeature(c, minLeafSize, parentScore, totalWeight);
  }
  // Must come before choose, whose scoring function reads this table.
  const std::vector<double> sideCounts = tallyClassCounts(sides, totalWeight);
  std::vector<double> counts(numClasses);
  const FeatureChoice<double> choice =
      sides.choose(minLeafSize, parentScore, totalWeight, [&](size_t slot) {
        // The table is stored class by class, so the counts of one side lie `slots` apart: with 6
        // slots, class 2 of slot 1 is at 2 * 6 + 1 = 13.
        for (size_t k = 0; k < counts.size(); ++k)
          counts[k] = sideCounts[k * slots + slot];
        return criterionOf(counts, sides.side(slot).weight);
      });
  return sides.apply(choice, c);
}

template <typename Source>
std::vector<double> BasicCategoricalClassificationSplitter<Source>::tallyClassCounts(
    NodeSides<Source>& sides, double totalWeight) const {
  const size_t slots = sides.slotCount();
  std::vector<double> sideCounts(numClasses * slots, 0.0);
  const unsigned long* labels = this->y.memptr();
  // Finds the row of the sample's class once and returns a function that adds the weight to
  // whichever slots the sample belongs to. That function keeps a pointer into sideCounts, so the
  // table must not be resized during the tally. Labels are not checked here and must be below
  // numClasses.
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
  // Only the in sides are summed here. The node's own class counts are gathered in the same pass,
  // which relies on the callback running once per sample.
  std::vector<double> nodeCounts(numClasses, 0.0);
  sides.tallyInSides(
      [&](size_t s, double w) {
        nodeCounts[labels[s]] += w;
        return adderFor(s, w);
      },
      totalWeight);
  for (size_t k = 0; k < numClasses; ++k) {
    double* countsOfClass = sideCounts.data() + k * slots;
    // Each entry has two slots, in and out, hence slots / 2. What is not in is out: a class
    // weighing 10 in the node and 4 on the in side leaves 6 for the out side.
    for (size_t entry = 0; entry < slots / 2; ++entry) {
      countsOfClass[NodeSides<Source>::outSlot(entry)] =
          nodeCounts[k] - countsOfClass[NodeSides<Source>::inSlot(entry)];
    }
  }
  return sideCounts;
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here; a new Source needs its own line.
template class BasicCategoricalClassificationSplitter<IndicatorMatrix>;
template class BasicCategoricalClassificationSplitter<CategoryCodes>;

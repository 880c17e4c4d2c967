/*
 * Predicts, scores and splits lists of weighted float targets, by squared error or by absolute
 * error around the weighted median. Split search tallies both sides of every candidate feature,
 * scores them against the parent and applies the winning choice to the node. Squared error needs
 * two running sums per side; absolute error feeds per-side medians from one shared target order
 * and falls back to sorting separate lists when that order can't be used. The absolute-error path
 * reuses member buffers, so one splitter must not run two such searches at once.
 */
#include "categorical/categorical_regression_splitter.hpp"

#include <stdexcept>

#include "categorical/category_codes.hpp"
#include "categorical/node_sides.hpp"
#include "core/criterion_names.hpp"
#include "splitters/criterion.hpp"

namespace {

constexpr int kSquaredError = categoricalCode(CriterionKind::SquaredError);
constexpr int kAbsoluteError = categoricalCode(CriterionKind::AbsoluteError);

// Being noreturn, it can end a function that returns a value without a return statement after it.
[[noreturn]] void throwUnknownCriterion() {
  throw std::invalid_argument(
      "CategoricalRegressionSplitter requires SquaredError or AbsoluteError");
}

// Targets and weights of one side in node order, as ysForSamples and
// wsForSamples would list them, with the side's tally.
struct SideTargets {
  std::vector<float> ys;
  std::vector<float> ws;
  SideTally tally;

  // Capacity is the node size, since one side may receive every sample; later fills then need no
  // reallocation.
  explicit SideTargets(size_t capacity) {
    ys.reserve(capacity);
    ws.reserve(capacity);
  }
  void clear() {
    ys.clear();
    ws.clear();
    tally = SideTally{};
  }
  void add(float target, float weight) {
    ys.push_back(target);
    ws.push_back(weight);
    ++tally.count;
    tally.weight += static_cast<double>(weight);
  }
};

}  // namespace

// Keeps the order and duplicates of the list, so entry i pairs with entry i of ysForSamples.
template <typename Source>
std::vector<float> BasicCategoricalRegressionSplitter<Source>::wsForSamples(
    const std::vector<size_t>& samples) const {
  std::vector<float> ws;
  ws.reserve(samples.size());
  for (const size_t s : samples)
    ws.push_back(this->weights(s));
  return ws;
}

template <typename Source>
std::vector<float> BasicCategoricalRegressionSplitter<Source>::ysForSamples(
    const std::vector<size_t>& samples) const {
  std::vector<float> ys;
  ys.reserve(samples.size());
  for (const size_t s : samples)
    ys.push_back(this->y(s));
  return ys;
}

// Targets 1 and 3 with weights 2 and 1 give {5, 11}: 2*1 + 1*3, and 2*1*1 + 1*3*3. With total
// weight 3, predict turns the first sum into the mean 5/3.
template <typename Source>
std::vector<double> BasicCategoricalRegressionSplitter<Source>::squaredErrorSums(
    const std::vector<size_t>& samples) const {
  double sumWy = 0.0;
  double sumWyy = 0.0;
  for (const size_t s : samples) {
    const double w = this->weights(s);
    const double v = this->y(s);
    sumWy += w * v;
    // Keep this grouping equal to the one in splitBySquaredError; another order of multiplication
    // can round differently and make a side's score differ from the score of the same list.
    sumWyy += (v * w) * v;
  }
  return {sumWy, sumWyy};
}

template <typename Source>
std::vector<double> BasicCategoricalRegressionSplitter<Source>::statsForSamples(
    const std::vector<size_t>& samples) {
  if (criterion == kSquaredError) return squaredErrorSums(samples);
  // Absolute error has no additive sums to store, so each bin gets an empty statistics row, which
  // still counts as a row when bins are counted.
  if (criterion == kAbsoluteError) return {};
  throwUnknownCriterion();
}

template <typename Source>
double BasicCategoricalRegressionSplitter<Source>::score(const std::vector<size_t>& samples) {
  if (samples.empty()) return 0.0;
  const double total = this->sumWeights(samples);
  // A list without positive total weight counts as pure, which also keeps the total from being
  // used as a zero divisor.
  if (total <= 0.0) return 0.0;
  if (criterion == kSquaredError) return Criterion::squaredError(squaredErrorSums(samples), total);
  if (criterion == kAbsoluteError) return absoluteErrorOf(samples, total);
  throwUnknownCriterion();
}

template <typename Source>
double BasicCategoricalRegressionSplitter<Source>::absoluteErrorOf(
    const std::vector<size_t>& samples, double total) {
  // A bad index must fail here as on every path.
  for (const size_t s : samples) {
    // Has to precede plainWeights, which reads through a raw pointer without any bounds check.
    if (s >= this->y.n_elem) throw std::out_of_range("Mat::operator(): index out of bounds");
  }
  SideMedian median;
  median.start(total);
  // Weights are tested first, so the walk is skipped for unsuitable lists. If the walk itself
  // reports failure, whatever the median gathered is dropped and the value is computed from
  // freshly built lists.
  if (!plainWeights(samples) ||
      !targetOrder.walk(samples, [&](size_t, float y, float w) { median.add(y, w); })) {
    return Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).meanAbsError;
  }
  return median.meanAbsError(total);
}

template <typename Source>
bool BasicCategoricalRegressionSplitter<Source>::plainWeights(
    const std::vector<size_t>& samples) const {
  const float* w = this->weights.memptr();
  for (const size_t s : samples) {
    // Written so that NaN fails too.
    if (!(w[s] >= 0.0f)) return false;
  }
  return true;
}

// Returns the weighted mean for squared error and the weighted median for absolute error. An empty
// list gives 0 under squared error, while under absolute error it goes on to the median
// computation.
template <typename Source>
float BasicCategoricalRegressionSplitter<Source>::predict(const std::vector<size_t>& samples) {
  if (samples.empty() && criterion == kSquaredError) return 0.0f;
  if (samples.empty() && criterion != kAbsoluteError) throwUnknownCriterion();
  // Summed even where unused: a bad index must fail here as on every path.
  const double total = this->sumWeights(samples);
  if (criterion == kSquaredError) {
    const std::vector<double> stats = statsForSamples(samples);
    return total > 0.0 ? static_cast<float>(stats[0] / total) : 0.0f;
  }
  if (criterion == kAbsoluteError) {
    return static_cast<float>(
        Criterion::absoluteError(ysForSamples(samples), wsForSamples(samples)).median);
  }
  throwUnknownCriterion();
}

template <typename Source>
bool BasicCategoricalRegressionSplitter<Source>::splitOnBestFeature(CategoricalSplitCandidate& c,
                                                                    size_t minLeafSize,
                                                                    double parentScore,
                                                                    double totalWeight) {
  if (criterion == kSquaredError) {
    return splitBySquaredError(c, minLeafSize, parentScore, totalWeight);
  }
  if (criterion == kAbsoluteError) {
    return splitByAbsoluteError(c, minLeafSize, parentScore, totalWeight);
  }
  throwUnknownCriterion();
}

// Both sides of all candidates share one flat array: slot s owns elements 2s and 2s+1, so slot 3
// uses 6 and 7.
template <typename Source>
bool BasicCategoricalRegressionSplitter<Source>::splitBySquaredError(CategoricalSplitCandidate& c,
                                                                     size_t minLeafSize,
                                                                     double parentScore,
                                                                     double totalWeight) const {
  NodeSides<Source> sides(this->indicators, this->weights, c);
  // Per slot: the sum of w*v, then the sum of (v*w)*v, as squaredErrorSums forms them.
  std::vector<double> sideSums(2 * sides.slotCount(), 0.0);
  double* sums = sideSums.data();
  const float* targets = this->y.memptr();
  // The outer lambda reads a sample's target once; the lambda it returns adds that sample to a
  // given slot, so the read is not repeated for each candidate.
  sides.tallyBothSides([&](size_t s, double w) {
    const double v = targets[s];
    return [sums, v, w](size_t slot) {
      sums[2 * slot] += w * v;
      sums[2 * slot + 1] += (v * w) * v;
    };
  });
  // One buffer refilled for every slot scored, which avoids an allocation per side.
  std::vector<double> stats(2);
  const FeatureChoice<double> choice =
      sides.choose(minLeafSize, parentScore, totalWeight, [&](size_t slot) {
        stats[0] = sums[2 * slot];
        stats[1] = sums[2 * slot + 1];
        return Criterion::squaredError(stats, sides.side(slot).weight);
      });
  return sides.apply(choice, c);
}

template <typename Source>
bool BasicCategoricalRegressionSplitter<Source>::splitByAbsoluteError(CategoricalSplitCandidate& c,
                                                                      size_t minLeafSize,
                                                                      double parentScore,
                                                                      double totalWeight) {
  if (!plainWeights(c.samples)) {
    return splitByAbsoluteErrorLists(c, minLeafSize, parentScore, totalWeight);
  }
  // Two passes are needed: a side's median must be started with that side's full weight, so the
  // weights are tallied before any target is fed in.
  NodeSides<Source> sides(this->indicators, this->weights, c);
  // Each side's weight in node order, as its own list sums it.
  sides.tallyBothSides([](size_t, double) { return [](size_t) {}; });
  sideMedians.resize(sides.slotCount());
  for (size_t slot = 0; slot < sides.slotCount(); ++slot)
    sideMedians[slot].start(sides.side(slot).weight);
  SideMedian* medians = sideMedians.data();
  const size_t entries = c.features.size();
  bool ordered = false;
  // A mask has one bit per feature entry, so above 64 entries the sides are looked up during the
  // walk instead. Both branches feed each median the same targets in the same order.
  if (entries > kMaxMaskedEntries) {
    ordered = targetOrder.walk(c.samples, [&](size_t i, float y, float w) {
      for (size_t k = 0; k < entries; ++k)
        medians[sides.setAt(i, k) ? sides.inSlot(k) : sides.outSlot(k)].add(y, w);
    });
  } else {
    // Gathered once into one run in target order, the walk over the sides below
    // reads memory in order.
    const size_t m = c.samples.size();
    // Zeroed for every node because bits are only ORed in below. A sample with entries 0 and 2 set
    // gets mask 1 + 4 = 5.
    entryMasks.assign(m, 0);
    for (size_t i = 0; i < m; ++i) {
      for (size_t k = 0; k < entries; ++k)
        entryMasks[i] |= static_cast<uint64_t>(sides.setAt(i, k)) << k;
    }
    walk.clear();
    walk.reserve(m);
    // Here i is the position within c.samples, not the sample number; entryMasks and setAt are
    // indexed the same way.
    ordered = targetOrder.walk(c.samples, [&](size_t i, float y, float w) {
      walk.push_back({y, w, entryMasks[i]});
    });
    for (const WalkStep& step : walk) {
      const double y = step.target;
      const double weight = step.weight;
      for (size_t k = 0; k < entries; ++k) {
        // Mask 5 over three entries sends the target to the in-side of entries 0 and 2 and to the
        // out-side of entry 1.
        const size_t slot = ((step.inEntries >> k) & 1) != 0 ? sides.inSlot(k) : sides.outSlot(k);
        medians[slot].add(y, weight);
      }
    }
  }
  // An incomplete walk makes the medians unusable, so the search starts again from lists; no
  // choice has been applied to the node yet.
  if (!ordered) return splitByAbsoluteErrorLists(c, minLeafSize, parentScore, totalWeight);
  const FeatureChoice<double> choice =
      sides.choose(minLeafSize, parentScore, totalWeight, [&](size_t slot) {
        return medians[slot].meanAbsError(sides.side(slot).weight);
      });
  return sides.apply(choice, c);
}

// Slower path that splits the node's targets anew for each candidate and computes each side's
// error from its own lists, without relying on the shared order.
template <typename Source>
bool BasicCategoricalRegressionSplitter<Source>::splitByAbsoluteErrorLists(
    CategoricalSplitCandidate& c, size_t minLeafSize, double parentScore, double totalWeight) const {
  NodeSides<Source> sides(this->indicators, this->weights, c);
  // No tally pass runs in this method, so the indicator marks are filled explicitly before setAt
  // is read.
  sides.markSetIndicators();
  const size_t n = c.samples.size();
  // Copied once by node position, so the loop over candidates does not go through the sample
  // numbers again.
  std::vector<float> nodeTargets(n);
  std::vector<float> nodeWeights(n);
  for (size_t i = 0; i < n; ++i) {
    nodeTargets[i] = this->y[c.samples[i]];
    nodeWeights[i] = this->weights[c.samples[i]];
  }
  SideTargets in(n);
  SideTargets out(n);
  FeatureChoice<double> choice;
  for (size_t k = 0; k < c.features.size(); ++k) {
    in.clear();
    out.clear();
    for (size_t i = 0; i < n; ++i)
      (sides.setAt(i, k) ? in : out).add(nodeTargets[i], nodeWeights[i]);
    // Takes both k, the position in the node's feature list, and the feature number itself. The
    // error of a side is passed as a callback, so its lists are processed only when a score is
    // asked for.
    considerSplit(choice, k, c.features[k], in.tally, out.tally, minLeafSize, parentScore,
                  totalWeight, [&](bool inSide) {
                    const SideTargets& side = inSide ? in : out;
                    return Criterion::absoluteError(side.ys, side.ws).meanAbsError;
                  });
  }
  return sides.apply(choice, c);
}

// The member definitions live in this source file, so each indicator source in use has to be
// instantiated here or linking fails.
template class BasicCategoricalRegressionSplitter<IndicatorMatrix>;
template class BasicCategoricalRegressionSplitter<CategoryCodes>;

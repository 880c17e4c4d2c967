/*
 * Searches for splits over prebin sums, a node being a range of prebins. The constructor merges
 * prebins that may not be separated and builds prefix sums, from which a range's count and weight
 * come by one subtraction. makeRoot stores the root's statistics under its range; findBestSplit
 * needs them there, and on success leaves both sides' statistics for makeChildren, which moves
 * them under the children's ranges. So a node must come from makeRoot or makeChildren, and be
 * searched successfully before it is split.
 */
#include "engine/hist/prebin_splitter.hpp"

#include <limits>
#include <stdexcept>

#include "core/tie_tolerance.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"

namespace engine::hist {

namespace {

// As the core's walk: a midpoint that rounds up onto the right value would send it left.
double midpoint(float a, float b) {
  const double mid = 0.5 * static_cast<double>(a) + 0.5 * static_cast<double>(b);
  return mid == static_cast<double>(b) ? static_cast<double>(a) : mid;
}

}  // namespace

PrebinSplitter::PrebinSplitter(const PrebinStats& s, Criterion criterion)
    : criterion_(criterion), width_(s.statsWidth) {
  if (criterion == Criterion::AbsoluteError) {
    throw std::invalid_argument(
        "absolute_error cannot be fitted from prebin sums: a node's median needs its targets");
  }
  for (size_t p = 0; p < s.prebins(); ++p) {
    if (s.count[p] == 0) continue;
    const double* stats = s.stats.data() + p * width_;
    // The test uses the highest value of the group built so far, so ties chain: three prebins,
    // each within the tolerance of the next, become one even if the first and third lie further
    // apart.
    const bool joins = !count_.empty() && highest_.back() + kTieTolerance >= s.lowest[p];
    if (!joins) {
      count_.push_back(0);
      weightPrefix_.push_back(0.0);
      stats_.resize(stats_.size() + width_, 0.0);
      lowest_.push_back(s.lowest[p]);
      highest_.push_back(s.highest[p]);
    }
    count_.back() += s.count[p];
    weightPrefix_.back() += s.weight[p];
    highest_.back() = s.highest[p];
    double* into = stats_.data() + stats_.size() - width_;
    for (size_t k = 0; k < width_; ++k)
      into[k] += stats[k];
  }
  // Turn the per-prebin weights into prefix sums, as the core's weight prefix over rows.
  const size_t m = count_.size();
  countPrefix_.assign(m + 1, 0);
  // Up to here weightPrefix_ held one weight per merged prebin. Weights 2, 3, 5 become 0, 2, 5,
  // 10, so prebins 1 to 2 weigh 10 - 2 = 8.
  std::vector<double> weights = std::move(weightPrefix_);
  weightPrefix_.assign(m + 1, 0.0);
  for (size_t p = 0; p < m; ++p) {
    countPrefix_[p + 1] = countPrefix_[p] + count_[p];
    weightPrefix_[p + 1] = weightPrefix_[p] + weights[p];
  }
}

double PrebinSplitter::score(const std::vector<double>& stats, double weight) const {
  switch (criterion_) {
    case Criterion::Gini:
      return GiniSplitter::gini(stats);
    case Criterion::Entropy:
      return EntropySplitter::entropy(stats);
    default:
      return SquaredErrorSplitter::squaredError(stats, weight);
  }
}

UnivariateSplitCandidate PrebinSplitter::makeRoot() {
  const size_t m = count_.size();
  std::vector<double> stats(width_, 0.0);
  for (size_t p = 0; p < m; ++p) {
    for (size_t k = 0; k < width_; ++k)
      stats[k] += stats_[p * width_ + k];
  }
  UnivariateSplitCandidate root;
  root.start = 0;
  // Needs at least one merged prebin, since m - 1 wraps around at 0; callers check empty() first.
  root.end = m - 1;
  root.count = countPrefix_[m];
  root.weight = weightPrefix_[m] - weightPrefix_[0];
  root.upperBound = std::numeric_limits<double>::infinity();
  root.impurity = score(stats, root.weight);
  nodeStats_[{root.start, root.end}] = std::move(stats);
  return root;
}

bool PrebinSplitter::findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) {
  left_.assign(width_, 0.0);
  right_ = nodeStats_.at({c.start, c.end});
  // Too few rows for two leaves, no weight to divide by below, or a single prebin, which has no
  // boundary inside.
  if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;
  const double total = weightPrefix_.back();
  // The node's share of the training weight; by count when there is no weight.
  const double nodeShare = total > 0 ? c.weight / total
                                     : static_cast<double>(c.count) /
                                           static_cast<double>(countPrefix_.back());
  const size_t start = c.start;
  const size_t end = c.end;
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  for (size_t i = start, j = start + 1; j <= end; ++i, ++j) {
    const double* moved = stats_.data() + i * width_;
    for (size_t k = 0; k < width_; ++k) {
      // Prebin i changes sides before any count check, so skipped boundaries still keep both sums
      // right.
      left_[k] += moved[k];
      right_[k] -= moved[k];
    }
    const uint64_t leftCount = countPrefix_[j] - countPrefix_[start];
    // The left count only grows and the right only shrinks, hence continue here but break below.
    // With counts 3, 1, 4, 2 and a minimum of 4, the first boundary is skipped, the second (4 and
    // 6) is scored and the third (8 and 2) ends the walk.
    if (leftCount < minLeafSize) continue;
    const uint64_t rightCount = countPrefix_[end + 1] - countPrefix_[j];
    if (rightCount < minLeafSize) break;
    const double leftWeight = weightPrefix_[j] - weightPrefix_[start];
    const double rightWeight = weightPrefix_[end + 1] - weightPrefix_[j];
    const double leftImpurity = score(left_, leftWeight);
    const double rightImpurity = score(right_, rightWeight);
    const double proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
    // Strict: among equal proxies the lowest boundary stays.
    if (best >= proxy) continue;
    c.threshold = midpoint(highest_[i], lowest_[j]);
    c.leftStart = start;
    c.leftEnd = i;
    c.leftCount = leftCount;
    c.leftWeight = leftWeight;
    c.leftImpurity = leftImpurity;
    c.rightStart = j;
    c.rightEnd = end;
    c.rightCount = rightCount;
    c.rightWeight = rightWeight;
    c.rightImpurity = rightImpurity;
    bestLeft_ = left_;
    bestRight_ = right_;
    // The proxy only ranks boundaries; the gain is the impurity decrease scaled by the node's
    // share. A node with half the weight, impurity 0.5 and two pure sides gains 0.5 * 0.5 = 0.25.
    c.gain = nodeShare * (c.impurity - (leftWeight / c.weight * leftImpurity +
                                        rightWeight / c.weight * rightImpurity));
    best = proxy;
    found = true;
  }
  if (found) bestSides_[{c.start, c.end}] = {bestLeft_, bestRight_};
  return found;
}

std::vector<UnivariateSplitCandidate> PrebinSplitter::makeChildren(
    const UnivariateSplitCandidate& c) {
  const UnivariateSplitCandidate left = leftChildOf(c);
  const UnivariateSplitCandidate right = rightChildOf(c);
  auto sides = bestSides_.find({c.start, c.end});
  nodeStats_[{left.start, left.end}] = std::move(sides->second.first);
  nodeStats_[{right.start, right.end}] = std::move(sides->second.second);
  // The vectors were moved out, so the entry is spent: another split of this range needs a new
  // search.
  bestSides_.erase(sides);
  return {left, right};
}

const std::vector<double>& PrebinSplitter::statsOf(const UnivariateSplitCandidate& c) const {
  return nodeStats_.at({c.start, c.end});
}

double PrebinSplitter::predict(const UnivariateSplitCandidate& c) const {
  const std::vector<double>& stats = statsOf(c);
  if (isClassification(criterion_)) {
    size_t best = 0;
    for (size_t k = 1; k < stats.size(); ++k) {
      // Strict, so the lowest class wins a tie: class weights 3, 5, 5 predict class 1.
      if (stats[k] > stats[best]) best = k;
    }
    return static_cast<double>(best);
  }
  if (c.weight <= 0) {
    throw std::runtime_error("Not possible to have a partition of weight 0 for a decision tree");
  }
  // For regression stats[0] is the sum of w*y, so this is the weighted mean, rounded to float32
  // and widened again.
  return static_cast<double>(static_cast<float>(stats[0] / c.weight));
}

}  // namespace engine::hist

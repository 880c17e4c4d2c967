/*
 * Checks the split searches of the Gini, entropy and squared error splitters against slower
 * searches written out in the tests. bruteForce rescores both sides of each allowed boundary from
 * the samples and is compared on roots whose sums are exact. LiteralWalk moves samples from right
 * to left one at a time, in a fixed order of arithmetic, and is compared on each node of a grown
 * tree, where sums may round. The last tests compare the splitters' inline and looked-up scores
 * with direct computations. The random generators have fixed seeds, so a failing trial can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <armadillo>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "splitters/criterion.hpp"
#include "splitters/entropy_splitter.hpp"
#include "splitters/gini_splitter.hpp"
#include "splitters/squared_error_splitter.hpp"

namespace {

// Weights are small powers of two and targets small integers, so every sum is exact and the
// reference below, which recomputes each side from scratch, must agree bit for bit.
struct RandomNode {
  arma::Row<float> values;
  arma::Row<float> weights;
  arma::Row<unsigned long> labels;
  arma::Mat<float> targets;
  size_t minLeafSize;
};

// levels: the highest value level (0: a default for the size).
RandomNode randomNode(std::mt19937& rng, size_t maxSize = 12, int levels = 0) {
  const size_t n = std::uniform_int_distribution<size_t>(1, maxSize)(rng);
  // Small nodes use the levels 0 to 4; a larger limit uses half of itself, for instance 200 for
  // 400 samples.
  if (levels == 0) levels = maxSize > 12 ? static_cast<int>(maxSize / 2) : 4;
  std::uniform_int_distribution<int> level(0, levels);
  std::uniform_int_distribution<int> weightCode(0, 3);
  std::uniform_int_distribution<int> label(0, 2);
  // A quarter of the weights are zero, so a side can hold samples and still weigh nothing.
  const float weightOf[] = {0.0f, 0.5f, 1.0f, 2.0f};
  RandomNode node;
  node.values.set_size(n);
  node.weights.set_size(n);
  node.labels.set_size(n);
  node.targets.set_size(1, n);
  for (size_t i = 0; i < n; ++i) {
    node.values[i] = static_cast<float>(level(rng));  // few levels: many ties
    node.weights[i] = weightOf[weightCode(rng)];
    node.labels[i] = static_cast<unsigned long>(label(rng));
    node.targets[i] = static_cast<float>(level(rng) * 3 - 5);
  }
  // Only the values are sorted. The other arrays were drawn independently of them, so they need no
  // matching reordering.
  node.values = arma::sort(node.values);
  node.minLeafSize = std::uniform_int_distribution<size_t>(0, 3)(rng);
  return node;
}

// Score of the positions first..last computed from scratch.
using RangeScore = std::function<double(size_t first, size_t last)>;

struct ReferenceSplit {
  bool found = false;
  size_t leftEnd = 0;
  double threshold = 0;
  double gain = 0;
};

// Tries each boundary in ascending order and rescores both sides through score, so no error can
// carry over from one boundary to the next. The cost grows with the square of the node size, which
// suits the small nodes it is given.
ReferenceSplit bruteForce(const RandomNode& node, const RangeScore& score) {
  const size_t n = node.values.n_elem;
  double total = 0;
  for (size_t i = 0; i < n; ++i)
    total += node.weights[i];
  ReferenceSplit best;
  // Refuses nodes with fewer than two samples, too few for two minimal leaves, or no weight. With
  // minLeafSize 3, five samples are already too few.
  if (n < 2 || n < 2 * node.minLeafSize || total <= 0) return best;
  const double impurity = score(0, n - 1);
  double bestProxy = -std::numeric_limits<double>::infinity();
  for (size_t leftEnd = 0; leftEnd + 1 < n; ++leftEnd) {
    const size_t leftCount = leftEnd + 1;
    const size_t rightCount = n - leftCount;
    if (leftCount < node.minLeafSize || rightCount < node.minLeafSize) continue;
    // The sum is taken in float, as a double sum would separate some neighbouring values that the
    // splitters treat as tied.
    if (node.values[leftEnd] + 1e-7f >= node.values[leftEnd + 1]) continue;
    double wl = 0;
    for (size_t i = 0; i <= leftEnd; ++i)
      wl += node.weights[i];
    const double wr = total - wl;
    const double il = score(0, leftEnd);
    const double ir = score(leftEnd + 1, n - 1);
    // The proxy is the negated weighted impurity of both sides. The node's impurity and total
    // weight are the same for each boundary, so the highest proxy also has the highest gain.
    const double proxy = -wr * ir - il * wl;
    // Only a strictly better proxy replaces the best one, so the lowest boundary wins a tie.
    if (proxy <= bestProxy) continue;
    bestProxy = proxy;
    best.found = true;
    best.leftEnd = leftEnd;
    best.threshold = 0.5 * node.values[leftEnd] + 0.5 * node.values[leftEnd + 1];
    // The node is the root and carries the whole weight, so no scaling by its share is needed.
    best.gain = impurity - (wl / total * il + wr / total * ir);
  }
  return best;
}

// The returned function refers to node without copying it, so node must outlive it.
RangeScore classScore(const RandomNode& node, bool entropy) {
  return [&node, entropy](size_t first, size_t last) {
    std::vector<double> classWeights(3, 0.0);
    for (size_t i = first; i <= last; ++i)
      classWeights[node.labels[i]] += node.weights[i];
    const double total = classWeights[0] + classWeights[1] + classWeights[2];
    return entropy ? Criterion::entropy(classWeights, total) : Criterion::gini(classWeights, total);
  };
}

RangeScore squaredErrorScore(const RandomNode& node) {
  return [&node](size_t first, size_t last) {
    // Collects the weighted sum of the targets, the weighted sum of their squares and the weight,
    // which is what squaredError needs. Small integers and power-of-two weights keep all three
    // exact.
    double s1 = 0, s2 = 0, w = 0;
    for (size_t i = first; i <= last; ++i) {
      const double y = node.targets[i];
      s1 += node.weights[i] * y;
      s2 += node.weights[i] * y * y;
      w += node.weights[i];
    }
    return Criterion::squaredError({s1, s2}, w);
  };
}

// Searches the root with both methods and compares the results with exact equality. The split
// fields are compared only when a split was found.
template <typename S>
void expectSameAsReference(S& splitter, const RandomNode& node, const RangeScore& score,
                           int trial) {
  UnivariateSplitCandidate root = splitter.makeRoot();
  const bool found = splitter.findBestSplit(root, node.minLeafSize);
  const ReferenceSplit expected = bruteForce(node, score);
  ASSERT_EQ(found, expected.found) << "trial " << trial;
  if (!found) return;
  EXPECT_EQ(root.leftEnd, expected.leftEnd) << "trial " << trial;
  EXPECT_EQ(root.threshold, expected.threshold) << "trial " << trial;
  EXPECT_EQ(root.gain, expected.gain) << "trial " << trial;
}

TEST(SplitSearchReference, MatchesABruteForceScanOnRandomNodes) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 400; ++trial) {
    RandomNode node = randomNode(rng);
    GiniSplitter gini(node.values, node.weights, node.labels, 3);
    expectSameAsReference(gini, node, classScore(node, false), trial);
    EntropySplitter entropy(node.values, node.weights, node.labels, 3);
    expectSameAsReference(entropy, node, classScore(node, true), trial);
    SquaredErrorSplitter squared(node.values, node.weights, node.targets);
    expectSameAsReference(squared, node, squaredErrorScore(node), trial);
  }
}

// The walk written out literally: fresh vectors for every node, the Criterion functions, every
// side weight recomputed from the prefix. Weights here are arbitrary floats, so sums round; the
// splitters must still agree bit for bit, field by field.
enum class Kind { kGini, kEntropy, kSquaredError };

// Holds a reference to the node, not a copy, along with the running weights that the walk and the
// squared error score read.
struct LiteralWalk {
  const RandomNode& node;
  Kind kind;
  std::vector<double> prefix;

  LiteralWalk(const RandomNode& node, Kind kind) : node(node), kind(kind) {
    // Entry k is the weight of the samples before position k, so first to last weighs prefix[last
    // + 1] - prefix[first]. Weights 1, 2, 0.5 give 0, 1, 3, 3.5.
    prefix.assign(node.values.n_elem + 1, 0.0);
    for (size_t k = 0; k < node.values.n_elem; ++k) {
      prefix[k + 1] = prefix[k] + static_cast<double>(node.weights[k]);
    }
  }

  // Takes sample p out of one side and adds it to the other. For squared error the slots are the
  // sums of w * y and of (w * y) * y; multiplying in another order could round differently and
  // break the bitwise comparison.
  void move(std::vector<double>& from, std::vector<double>& to, size_t p) const {
    const double w = node.weights[p];
    if (kind != Kind::kSquaredError) {
      to[node.labels[p]] += w;
      from[node.labels[p]] -= w;
      return;
    }
    const double y = node.targets(0, p);
    const double d = w * y;
    from[0] -= d;
    to[0] += d;
    const double e = d * y;
    from[1] -= e;
    to[1] += e;
  }

  // Class weights are added up in slot order to get the total. Squared error stats contain no
  // weight, so it comes from the prefix sums instead.
  double score(const std::vector<double>& stats, size_t first, size_t last) const {
    if (kind == Kind::kSquaredError) {
      return Criterion::squaredError(stats, prefix[last + 1] - prefix[first]);
    }
    double total = 0;
    for (double w : stats)
      total += w;
    return kind == Kind::kGini ? Criterion::gini(stats, total) : Criterion::entropy(stats, total);
  }

  // Fills c and sides with the best split, or returns false and leaves both alone. The stats
  // passed in must be those of c's range, since the right side starts with all of them and the
  // left with none.
  bool findBestSplit(UnivariateSplitCandidate& c, const std::vector<double>& stats,
                     size_t minLeafSize, std::vector<std::vector<double>>& sides) const {
    std::vector<double> left(stats.size(), 0.0);
    std::vector<double> right = stats;
    if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;
    const float* v = node.values.memptr();
    const double share = prefix.back() > 0 ? c.weight / prefix.back()
                                           : static_cast<double>(c.count) / node.values.n_elem;
    double best = -std::numeric_limits<double>::infinity();
    bool found = false;
    for (size_t i = c.start, j = c.start + 1; j <= c.end; ++i, ++j) {
      // The sample moves before the checks below, so those passed over by a continue are still
      // counted on the left.
      move(right, left, i);
      if (j - c.start < minLeafSize) continue;
      // The right side only shrinks from here on, so the walk can stop; a left side that is too
      // small will still grow, so that check just continues. With six samples and a minimum of 2,
      // j runs through 1 unscored, is scored at 2 to 4 and stops at 5.
      if (c.end + 1 - j < minLeafSize) break;
      if (v[i] + 1e-7f >= v[j]) continue;
      const double wl = prefix[j] - prefix[c.start];
      const double wr = prefix[c.end + 1] - prefix[j];
      const double il = score(left, c.start, i);
      const double ir = score(right, j, c.end);
      const double proxy = (-wr) * ir - il * wl;
      if (best >= proxy) continue;
      const double mid = 0.5 * static_cast<double>(v[i]) + 0.5 * static_cast<double>(v[j]);
      // If the midpoint equals the right value, as it does when that value is infinite, the left
      // value is taken so that the threshold stays below the right side.
      c.threshold = mid == static_cast<double>(v[j]) ? static_cast<double>(v[i]) : mid;
      c.leftStart = c.start;
      c.leftEnd = i;
      c.leftCount = j - c.start;
      c.leftWeight = wl;
      c.leftImpurity = il;
      c.rightStart = j;
      c.rightEnd = c.end;
      c.rightCount = c.end + 1 - j;
      c.rightWeight = wr;
      c.rightImpurity = ir;
      sides = {left, right};
      // The gain is scaled by the node's share of the whole weight, so a node with 4 of 6 units
      // keeps two thirds of its impurity decrease.
      c.gain = share * (c.impurity - (wl / c.weight * il + wr / c.weight * ir));
      best = proxy;
      found = true;
    }
    return found;
  }
};

RandomNode randomlyWeightedNode(std::mt19937& rng) {
  // Some trees big enough for the caches to grow while they are in use.
  RandomNode node = randomNode(rng, rng() % 4 == 0 ? 400 : 12);
  // Fractions like these make sums depend on the order of addition, which exact weights would
  // hide. A fifth of the samples are then set to zero weight.
  std::uniform_real_distribution<float> weight(0.0f, 2.0f);
  std::normal_distribution<float> target(0.0f, 10.0f);
  for (size_t i = 0; i < node.values.n_elem; ++i) {
    node.weights[i] = rng() % 5 == 0 ? 0.0f : weight(rng);
    node.targets[i] = target(rng);
  }
  return node;
}

// Both candidates start as copies of the same node, so fields that a search leaves alone match and
// a difference in the last bit of a written field is caught.
bool sameBits(const UnivariateSplitCandidate& a, const UnivariateSplitCandidate& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Grows the whole tree with the splitter and checks every node against the literal walk.
template <typename S>
void expectSameTreeAsLiteralWalk(S& splitter, const LiteralWalk& literal, size_t minLeafSize,
                                 int trial) {
  // Children join at the back and nodes are taken from the front, so the tree is grown level by
  // level.
  std::deque<UnivariateSplitCandidate> pending = {splitter.makeRoot()};
  while (!pending.empty()) {
    UnivariateSplitCandidate fast = pending.front();
    pending.pop_front();
    UnivariateSplitCandidate slow = fast;
    // The literal walk starts from the splitter's own stats for this node, so both searches begin
    // with the same rounding from earlier levels.
    const std::vector<double> stats = splitter.getStats(fast);
    std::vector<std::vector<double>> sides;
    const bool found = splitter.findBestSplit(fast, minLeafSize);
    ASSERT_EQ(found, literal.findBestSplit(slow, stats, minLeafSize, sides)) << trial;
    // This is checked before the early continue because a failed search must leave the candidate
    // as it was.
    ASSERT_TRUE(sameBits(fast, slow)) << "trial " << trial << " node " << fast.start;
    if (!found) continue;
    const std::array<UnivariateSplitCandidate, 2> children = splitter.makeChildPair(fast);
    // The children must receive the side sums as the walk left them. Adding them up afresh from
    // the samples could round differently.
    ASSERT_EQ(splitter.getStats(children[0]), sides[0]) << trial;
    ASSERT_EQ(splitter.getStats(children[1]), sides[1]) << trial;
    pending.insert(pending.end(), children.begin(), children.end());
  }
}

TEST(SplitSearchReference, WholeTreesMatchTheLiteralWalkWithRoundingWeights) {
  std::mt19937 rng(20241215);
  for (int trial = 0; trial < 300; ++trial) {
    RandomNode node = randomlyWeightedNode(rng);
    GiniSplitter gini(node.values, node.weights, node.labels, 3);
    expectSameTreeAsLiteralWalk(gini, LiteralWalk(node, Kind::kGini), node.minLeafSize, trial);
    EntropySplitter entropy(node.values, node.weights, node.labels, 3);
    expectSameTreeAsLiteralWalk(entropy, LiteralWalk(node, Kind::kEntropy), node.minLeafSize,
                                trial);
    SquaredErrorSplitter squared(node.values, node.weights, node.targets);
    expectSameTreeAsLiteralWalk(squared, LiteralWalk(node, Kind::kSquaredError), node.minLeafSize,
                                trial);
  }
}

// Two classes and squared error take walks of their own: on whole-number weights one with
// integer sums that skips the boundaries Gini cannot reach, and on long nodes one that passes
// whole blocks of boundaries unscored. Long nodes of few levels give them gaps to skip over and
// near-ties to get wrong; targets and labels that follow the value in places put the best
// split where blocks around it come close. Runs of hundreds of tied values hold whole blocks
// the walks pass on their sums alone; weights up to 3 * 2^22 fill the lanes that count a
// block's classes.
TEST(SplitSearchReference, ScreenedWalksMatchTheLiteralWalk) {
  struct Case {
    const char* name;
    bool wholeWeights;
    size_t maxSize;
    int levels;  // 0: randomNode's default
    float weightUnit;
  };
  // The first case draws its nodes from randomlyWeightedNode, which picks its own sizes and
  // levels; there maxSize only sets the width of the bands below.
  const Case cases[] = {
      {"rounding weights", false, 400, 0, 1.0f},
      {"whole weights, short nodes", true, 12, 0, 1.0f},
      {"whole weights, long nodes", true, 3000, 0, 1.0f},
      {"whole weights, longer nodes", true, 20000, 0, 1.0f},
      {"whole weights, long runs of ties", true, 20000, 40, 1.0f},
      {"heavy whole weights, long runs of ties", true, 20000, 40, 4194304.0f},
  };
  std::mt19937 rng(20251215);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int trial = 0; trial < 60; ++trial) {
      RandomNode node =
          c.wholeWeights ? randomNode(rng, c.maxSize, c.levels) : randomlyWeightedNode(rng);
      // Forty levels give bands of 40/20 + 1 = 3 levels, so the levels 0 to 2 lean to label 0, 3
      // to 5 to label 1, and so on.
      const size_t levelsPerBand = c.levels != 0 ? c.levels / 20 + 1 : c.maxSize / 40 + 1;
      std::uniform_int_distribution<int> whole(0, 3);
      for (size_t i = 0; i < node.values.n_elem; ++i) {
        // Labels follow the value in places, so the best split stands out from the noise.
        const bool noisy = rng() % 3 == 0;
        const auto band = static_cast<unsigned long>(node.values[i]) / levelsPerBand;
        // Each label is rewritten as 0 or 1, because randomNode also draws label 2, which has no
        // slot in the two-class splitters below.
        node.labels[i] = noisy ? rng() % 2 : band % 2;
        node.targets[i] =
            noisy ? static_cast<float>(rng() % 7) - 3.0f : std::sin(0.05f * node.values[i]) * 8.0f;
        // Weights are 0 to 3 times the unit, all exact in float. The rounding case keeps the
        // weights it was drawn with.
        if (c.wholeWeights) node.weights[i] = static_cast<float>(whole(rng)) * c.weightUnit;
      }
      SquaredErrorSplitter squared(node.values, node.weights, node.targets);
      expectSameTreeAsLiteralWalk(squared, LiteralWalk(node, Kind::kSquaredError), node.minLeafSize,
                                  trial);
      GiniSplitter gini(node.values, node.weights, node.labels, 2);
      expectSameTreeAsLiteralWalk(gini, LiteralWalk(node, Kind::kGini), node.minLeafSize, trial);
      EntropySplitter entropy(node.values, node.weights, node.labels, 2);
      expectSameTreeAsLiteralWalk(entropy, LiteralWalk(node, Kind::kEntropy), node.minLeafSize,
                                  trial);
      // A failed ASSERT returns only from the helper it is in, so the test has to stop here itself
      // to avoid running the remaining trials.
      if (HasFatalFailure()) return;
    }
  }
}

TEST(SplitSearchReference, InlineScoresEqualTheCriterionFunctions) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> weight(-1.0, 3.0);
  for (int trial = 0; trial < 2000; ++trial) {
    // Between none and four classes, with zero and negative weights among them, so empty input,
    // skipped classes and totals below zero are reached as well.
    std::vector<double> stats(rng() % 5);
    for (double& w : stats)
      w = rng() % 4 == 0 ? 0.0 : weight(rng);
    double total = 0;
    for (double w : stats)
      total += w;
    EXPECT_EQ(GiniSplitter::gini(stats), Criterion::gini(stats, total)) << trial;
    EXPECT_EQ(EntropySplitter::entropy(stats), Criterion::entropy(stats, total)) << trial;
    const std::vector<double> sums = {weight(rng) * 10, weight(rng) * 100};
    // The range weight is drawn apart from the sums and lies between -5 and 15, so weights that
    // are not positive are covered.
    const double rangeWeight = weight(rng) * 5;
    EXPECT_EQ(SquaredErrorSplitter::squaredError(sums, rangeWeight),
              Criterion::squaredError(sums, rangeWeight))
        << trial;
  }
}

// Whole class weights look their entropy terms up on light sides; every pair of sides up to
// past the table's reach must give the bits of the log2 computation.
TEST(SplitSearchReference, LookedUpEntropyTermsEqualTheLog2Computation) {
  // Going two totals beyond kMaxTotal covers the last looked-up totals and the first ones past
  // them.
  const int64_t past = EntropyTerms::kMaxTotal + 2;
  for (int64_t t = 0; t <= past; ++t) {
    for (int64_t c0 = 0; c0 <= t; ++c0) {
      const int64_t c1 = t - c0;
      const double expected =
          EntropySplitter::TwoClasses::side(static_cast<double>(c0), static_cast<double>(c1));
      // The right side is the left one with its classes swapped, so one call yields the scores of
      // (c0, c1) and (c1, c0).
      const auto both = EntropySplitter::TwoClasses::countedScores(c0, c1, c1, c0, 0.0, 0.0);
      // Comparing bytes also tells 0.0 from -0.0, which an equality check would let pass.
      ASSERT_EQ(std::memcmp(&both.first, &expected, sizeof expected), 0) << c0 << " " << c1;
      ASSERT_EQ(EntropySplitter::TwoClasses::side(static_cast<double>(c1), static_cast<double>(c0)),
                both.second)
          << c0 << " " << c1;
    }
  }
}

}  // namespace

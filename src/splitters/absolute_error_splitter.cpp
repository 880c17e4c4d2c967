#include "splitters/absolute_error_splitter.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/fresh_pages.hpp"
#include "core/tie_tolerance.hpp"
#include "splitters/boundary_walk.hpp"
#include "wavelet/median_sweep.hpp"

namespace {

// Elements ahead of the walk whose rank slots an exact pass loads early: the ranks follow the
// feature order, so they are scattered. The values come in sequence with the targets.
constexpr size_t kLookahead = 16;

// The proxy below every other.
constexpr double kNoProxy = -std::numeric_limits<double>::infinity();

// Survivors that only the slack of the bucketed screening lets through, beyond which passes on
// exact ranks, with no slack, cost less than the tree's queries: a query costs about as much as
// a few hundred inserts.
size_t survivorLimit(size_t scoredCount) {
  return std::max<size_t>(256, scoredCount / 64);
}

// Survivors of the grid's blocks beyond which estimating every boundary of a node of `size`
// elements costs less than the tree's queries: a query costs about as much as a hundred
// inserts and estimates of the two sides.
size_t denseLimit(size_t size) {
  return std::max<size_t>(256, size / 64);
}

// The spans of medians only the grid's blocks use.
double noSpan(size_t) {
  return -1.0;
}

// max(0, d) for d not NaN, without a branch: the compiler keeps one for std::max, as the two
// differ on -0.
inline double positivePart(double d) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(d), _mm_setzero_pd()));
#else
  return std::max(0.0, d);
#endif
}

// For sweeps that may want any element's boundary.
size_t everyElement(size_t k) {
  return k;
}

// First position from..to-1 whose bit is set, or to: a word at a time.
size_t firstSet(const std::vector<uint64_t>& bits, size_t from, size_t to) {
  for (size_t p = from; p < to;) {
    const uint64_t word = bits[p >> 6] >> (p & 63);
    if (word != 0) return std::min(to, p + static_cast<size_t>(__builtin_ctzll(word)));
    p = (p | 63) + 1;
  }
  return to;
}

// The tree reads the targets while it is built only: a single row is viewed in place, not
// copied. row() keeps its bounds check.
arma::Row<float> firstRow(arma::Mat<float>& targets) {
  if (targets.n_rows != 1) return targets.row(0);
  return arma::Row<float>(targets.memptr(), targets.n_cols, false, true);
}

}  // namespace

AbsoluteErrorSplitter::AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                             arma::Mat<float>& targets, int bucketBits,
                                             size_t sweepFrom)
    : Splitter(values, weights, 0),
      targets(&targets),
      tree(firstRow(targets), weights),
      sweepFrom(sweepFrom) {
  buildWeightPrefix();
  measureTargets();
  markBoundaries();
  bucketShift = BucketedMedianDeviation::shiftFor(tree.getUniqueValues().size(), bucketBits);
  // The distinct values and bucket size never change: each pass only clears the buckets.
  if (boundable) bucketed.reset(tree.getUniqueValues(), bucketShift);
}

// Costs, in nanoseconds measured on long columns, of answering survivors and of screening. A
// query per side descends every level of the tree on prefixes it looks up, most of them out of
// cache on long columns: about 3 us a boundary. A sweep's step updates the first few nodes of a
// path it keeps (25 ns for both sides), and its answer descends those nodes, looking up only
// where the median's path moved (800 ns). A screening pass inserts every element of a side:
// about 8 ns on buckets or on ranks that fit the caches, 60 ns on ranks that do not.
double AbsoluteErrorSplitter::answerCost(size_t count, size_t span) const {
  const double queries = 3000.0 * static_cast<double>(count);
  const double sweeps = 25.0 * static_cast<double>(span) + 800.0 * static_cast<double>(count);
  return targets->n_rows == 1 ? std::min(queries, sweeps) : queries;
}

double AbsoluteErrorSplitter::passCost(size_t size, bool exact) const {
  const bool missing = exact && tree.getUniqueValues().size() > (size_t{1} << 20);
  return 2.0 * static_cast<double>(size) * (missing ? 60.0 : 8.0);
}

// Whether another screening costing `cost`, which would still let at least `left` survivors
// through, is worth running rather than answering the survivors there are. Where the passes fit
// the caches they always are (their cost is a small part of the answers); where they do not, a
// node whose survivors the rounding bound lets through by the million answers them instead.
bool AbsoluteErrorSplitter::screeningPays(double cost, size_t left) const {
  if (tree.getUniqueValues().size() <= (size_t{1} << 20)) return true;
  if (survivors.empty()) return false;
  const size_t span = survivors.back() - survivors.front();
  const double now = answerCost(survivors.size(), span);
  return cost + answerCost(left, span) < now;
}

// Whether two sweeps over `span` positions answer `count` survivors at less cost than queries.
// A test may force either way (sweepFrom).
bool AbsoluteErrorSplitter::sweepPays(size_t count, size_t span) const {
  if (sweepFrom != kSweepByCost) return count >= sweepFrom;
  return 25.0 * static_cast<double>(span) + 800.0 * static_cast<double>(count) <
         3000.0 * static_cast<double>(count);
}

UnivariateSplitCandidate AbsoluteErrorSplitter::makeRoot() {
  const size_t n = targets->n_cols;
  UnivariateSplitCandidate root = rootCandidate(n);
  root.impurity = score(emptyStats, 0, n - 1);
  return root;
}

float AbsoluteErrorSplitter::predict(const UnivariateSplitCandidate& c) {
  return static_cast<float>(getMedianQuantileStats(c.start, c.end).median);
}

void AbsoluteErrorSplitter::measureTargets() {
  const size_t n = targets->n_cols;
  if (n == 0) return;
  const float* y = targets->memptr();
  const float* w = weights->memptr();
  // Only the rounding bound is made of these sums: two of each, added in any order, differ from
  // one running sum by far less than its margin, and halve the chain of dependent additions.
  double sumAbs[2] = {0.0, 0.0};
  double weightSum[2] = {0.0, 0.0};
  float largest = 0.0f;
  float lowest = y[0];
  float highest = y[0];
  bool usable = true;
  bool whole = true;
  const auto take = [&](size_t k, double& absolute, double& weighted) {
    const float target = y[k];
    const float weight = w[k];
    usable &= std::isfinite(target) & std::isfinite(weight) & (weight >= 0.0f);
    whole &= (std::trunc(target) == target) & (std::trunc(weight) == weight);
    absolute += std::fabs(static_cast<double>(weight) * target);
    weighted += weight;
    largest = std::max(largest, std::fabs(target));
    lowest = std::min(lowest, target);
    highest = std::max(highest, target);
  };
  size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    take(k, sumAbs[0], weightSum[0]);
    take(k + 1, sumAbs[1], weightSum[1]);
  }
  if (k < n) take(k, sumAbs[0], weightSum[0]);
  if (!usable) return;
  totalWeight = weightSum[0] + weightSum[1];
  this->sumAbs = sumAbs[0] + sumAbs[1];
  scale = this->sumAbs + static_cast<double>(largest) * totalWeight;
  wholeWeights = countedWeights();
  span = static_cast<double>(highest) - lowest;
  if (!std::isfinite(roundingBound(8 * n + 64, n)) || tree.getSigma() == 0) return;
  boundable = true;
  // Every sum the tree and the screening take is then a multiple of one half below 2^52 (the
  // midpoint median brings the half), so each is exact whatever its order: 2^48 leaves room
  // for the deviation's two terms and the products by the median.
  wholeSums = whole && scale <= std::ldexp(1.0, 48);
}

// Whether two neighbours tie, or a value is not finite, does not depend on the node: marked
// once, a node's scored boundaries are copied a word at a time.
void AbsoluteErrorSplitter::markBoundaries() {
  const float* v = values->memptr();
  const size_t n = values->n_elem;
  distinctFromPrevious.assign(n / 64 + 1, 0);
  notFinite.assign(n / 64 + 1, 0);
  for (size_t w = 0; w * 64 < n; ++w) {
    uint64_t distinct = 0;
    uint64_t missing = 0;
    const size_t last = std::min(n, w * 64 + 64);
    for (size_t k = w * 64; k < last; ++k) {
      missing |= static_cast<uint64_t>(!isFinite(v[k])) << (k & 63);
      if (k == 0) continue;
      const float tolerated = v[k - 1] + kTieTolerance;
      distinct |= static_cast<uint64_t>(!(tolerated >= v[k])) << (k & 63);
    }
    distinctFromPrevious[w] = distinct;
    notFinite[w] = missing;
  }
}

// Largest difference between an exact proxy of the walk and the screening's, both sides
// together, for a node of nodeSize positions after `operations` running-sum updates of the
// screening passes; a bucketed side's slack comes on top. Each double sum of t terms is off by at
// most t units of roundoff times the sum of their magnitudes: the screening's sums run over
// `operations` terms, and a side's deviation reads its running sums up to eight times over. A
// median (rank or bucket) picked one off by that rounding, or by the 1e-12 half tolerance, costs
// at most twice the weight error times the span of the targets; a slack, computed from rounded
// weights, misses by at most five times the weight error times the span. Doubled for margin.
//
// The tree's sums are differences of two prefixes of one running sum (over a band of ranks, from
// position 0), the later one the earlier continued over the terms between: the earlier prefix's
// own rounding cancels, and what is left is one rounding per term of the range, each at most a
// unit of roundoff of a prefix, so at most |sum of |w*y|| over the whole column. A side's terms
// fall in one partial sum each of those the tree folds, and a deviation reads three such sums
// (over the range, at or below the median, below it), so a node's two sides are off by at most
// 3 * nodeSize roundings of that magnitude (8 * nodeSize counted), however far from position 0
// the node lies. Weight sums round the same way and reach the proxy multiplied by a median, up
// to the largest |target|. Whole-number weights make every weight sum exact (in the tree, the
// passes and the weight prefix alike): then the median is exactly the walk's, and what is left
// are the partial sums' differences, the folds' additions (at most 32 per sum) and the products
// and sums that end a deviation and make the proxy: a constant count of roundings of at most
// |sum of |w*y|| + largest |target| * weight (256 counted). Otherwise every weight sum may carry
// its terms' roundings into the proxy, and the bound counts the whole column's.
double AbsoluteErrorSplitter::roundingBound(size_t operations, size_t nodeSize) const {
  const double unit = std::ldexp(1.0, -53);
  const double t = static_cast<double>(operations);
  if (wholeWeights) {
    const double m = static_cast<double>(nodeSize) + 64.0;
    const double sums = (8.0 * m + 8.0 * t + 8.0) * unit * sumAbs + 256.0 * unit * scale;
    return 2.0 * (sums + 4e-12 * span);
  }
  const double n = static_cast<double>(targets->n_cols) + 64.0;
  const double sums = (28.0 * n + 8.0 * t + 8.0) * unit * scale;
  const double medians = (4e-12 + (8.0 * n + 16.0 * t) * unit * totalWeight) * span;
  return 2.0 * (sums + medians);
}

bool AbsoluteErrorSplitter::findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) {
  if (!boundable) return searchBestSplit(*this, c, minLeafSize);
  if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;

  const float* values = this->values->memptr();
  const size_t start = c.start;
  const size_t end = c.end;

  // The boundaries the walk scores, found as it skips, stops and fails: it stops at the first
  // value that is not finite, skips the first minLeafSize - 1 boundaries, stops before the last
  // minLeafSize - 1, and fails on a NaN before a finite value and on ties.
  // Bit j - scoredBase, counted from a multiple of 64 so that a block of the grid is four bits
  // of one word.
  scoredBase = start & ~size_t{63};
  scored.assign((end - scoredBase) / 64 + 1, 0);
  size_t scoredCount = 0;
  const size_t fromJ = start + std::max<size_t>(minLeafSize, 1);
  const size_t toJ = minLeafSize == 0 ? end : end + 1 - minLeafSize;
  const size_t skippedEnd = std::min(fromJ, end + 1);
  const bool stopped = firstSet(notFinite, start + 1, skippedEnd) != skippedEnd;
  if (!stopped && fromJ <= toJ) {
    // The walk stops at the first value that is not finite: every value before it is.
    const size_t stop = firstSet(notFinite, fromJ, toJ + 1);
    if (stop > fromJ && !isFinite(values[fromJ - 1])) {
      throw std::runtime_error("NaN value passed to findBestSplit");
    }
    // The scored boundaries are the distinct neighbours fromJ..stop-1, in words that line up.
    for (size_t j = fromJ; j < stop;) {
      const size_t wordEnd = std::min(stop, (j | 63) + 1);
      const uint64_t inRange =
          (~uint64_t{0} << (j & 63)) & (~uint64_t{0} >> (63 - ((wordEnd - 1) & 63)));
      const uint64_t word = distinctFromPrevious[j >> 6] & inRange;
      scored[(j - scoredBase) >> 6] = word;
      scoredCount += static_cast<size_t>(__builtin_popcountll(word));
      j = wordEnd;
    }
  }
  size_t firstScored = end + 1;
  size_t lastScored = start;
  for (size_t w = 0; w < scored.size(); ++w) {
    if (scored[w] == 0) continue;
    if (firstScored > end) firstScored = scoredBase + w * 64 + __builtin_ctzll(scored[w]);
    lastScored = scoredBase + w * 64 + 63 - __builtin_clzll(scored[w]);
  }

  if (wholeSums) {
    if (scoredCount == 0) return false;
    return searchWholeSums(c, firstScored, lastScored);
  }

  // Each side grows from its end of the node, so neither ever loses an element. A child's side
  // that shares its parent's end is the parent's pass cut short: its estimates are reused. Where
  // the parent's buckets let too much through, the child's would too: it goes exact at once.
  const Inherited inherited = takeInherited(start, end, minLeafSize);
  if (scoredCount == 0) return false;
  Pass left = inherited.left;
  Pass right = inherited.right;
  const bool leftHeld = holds(leftSide, left, firstScored, lastScored);
  const bool rightHeld = holds(rightSide, right, firstScored, lastScored);
  const bool exact = (leftHeld && left.exact) || (rightHeld && right.exact);
  if (!leftHeld) left = screenLeft(start, firstScored, lastScored, exact);
  if (!rightHeld) right = screenRight(end, firstScored, lastScored, exact);
  const size_t size = end + 1 - start;
  const size_t throughSlack = screenSurvivors(size, firstScored, lastScored, left, right);
  if (!(left.exact && right.exact) && throughSlack > survivorLimit(scoredCount) &&
      screeningPays(passCost(size, true), survivors.size() - throughSlack)) {
    // Buckets straddling wide gaps between targets: their slack rules out too little. Where the
    // rounding bound lets as many through, screening on exact ranks would not help.
    if (!left.exact) left = screenLeft(start, firstScored, lastScored, true);
    if (!right.exact) right = screenRight(end, firstScored, lastScored, true);
    screenSurvivors(size, firstScored, lastScored, left, right);
  }
  // Past this many survivors the tree's queries cost more than a pass estimating every
  // boundary.
  if (survivors.size() > denseLimit(size) &&
      screeningPays(passCost(size, left.exact && right.exact), survivors.size() / 2)) {
    const bool exactly = left.exact && right.exact;
    const size_t slackOnly = screenEveryBoundary(start, end, firstScored, lastScored, exactly);
    if (!exactly && slackOnly > survivorLimit(scoredCount) &&
        screeningPays(passCost(size, true), survivors.size() - slackOnly)) {
      screenEveryBoundary(start, end, firstScored, lastScored, true);
    }
  }

  const bool found = scoreSurvivors(c);
  if (found) {
    keepBestSides(c);
    // Only for children the search can split: the others would never claim theirs.
    if (c.leftCount >= 2 * minLeafSize) {
      Inherited& leftChild = inheritance[{c.leftStart, c.leftEnd}];
      leftChild.left = left;
      leftChild.minLeafSize = minLeafSize;
    }
    if (c.rightCount >= 2 * minLeafSize) {
      Inherited& rightChild = inheritance[{c.rightStart, c.rightEnd}];
      rightChild.right = right;
      rightChild.minLeafSize = minLeafSize;
    }
  }
  return found;
}

// The walk over the survivors, in walk order, each side scored as the tree scores it: by a query
// each when they are few, by the two sweeps over the positions from the first survivor to the
// last when a query per side would cost more (see sweepPays).
bool AbsoluteErrorSplitter::scoreSurvivors(UnivariateSplitCandidate& c) {
  if (survivors.empty()) return false;
  const size_t start = c.start;
  const size_t end = c.end;
  const WeightPrefix<double> prefix = this->prefix();
  const double share = nodeShare(c);
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  const auto walk = [&](auto scores) {
    for (const size_t j : survivors) {
      const size_t i = j - 1;
      const double leftWeight = prefix[j] - prefix[start];
      const double rightWeight = prefix[end + 1] - prefix[j];
      const auto [leftImpurity, rightImpurity] = scores(j);
      const double proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
      if (best >= proxy) continue;
      recordSplit(c, i, j, leftWeight, rightWeight, leftImpurity, rightImpurity, share);
      best = proxy;
      found = true;
    }
  };
  if (targets->n_rows != 1 || !sweepPays(survivors.size(), survivors.back() - survivors.front())) {
    walk([&](size_t j) {
      return std::make_pair(score(emptyStats, start, j - 1), score(emptyStats, j, end));
    });
    return found;
  }
  const float* weight = weights->memptr();
  const float* target = targets->memptr();
  const int first = toPosition(survivors.front());
  MedianSweep left(tree, weight, target, MedianSweep::Side::kLeft, toPosition(start), first);
  MedianSweep right(tree, weight, target, MedianSweep::Side::kRight, toPosition(end), first);
  walk([&](size_t j) {
    while (static_cast<size_t>(left.boundary()) < j) {
      left.advance();
      right.advance();
    }
    return std::make_pair(left.stats().meanAbsError, right.stats().meanAbsError);
  });
  return found;
}

// Inserts `count` elements of one side in the order it grows, the k-th at position at(k), and
// hands take(boundary, estimate) the estimate of every wanted boundary boundaryOf(k), with the
// span of the side's medians for reach(boundary) when that is not negative: on exact ranks when
// asked and the buckets hold several ranks each, else on buckets. candidate(k) is the first
// element at or after k whose boundary may be wanted: the bucketed sweep asks no other.
template <typename At, typename BoundaryOf, typename Wanted, typename Candidate, typename Reach,
          typename Take>
AbsoluteErrorSplitter::Sweep AbsoluteErrorSplitter::sweepSide(size_t count, bool exact, At at,
                                                              BoundaryOf boundaryOf,
                                                              Wanted wanted, Candidate candidate,
                                                              Reach reach, Take take) {
  const float* w = weights->memptr();
  const float* y = targets->memptr();
  const int* ranks = tree.getRanks().data();
  if (exact && bucketShift > 0) {
    ranked.reset(tree.getUniqueValues());
    for (size_t k = 0; k < count; ++k) {
      if (k + kLookahead < count) ranked.prefetch(ranks[at(k + kLookahead)]);
      const size_t i = at(k);
      ranked.insert(ranks[i], w[i], y[i]);
      const size_t boundary = boundaryOf(k);
      if (!wanted(boundary)) continue;
      Estimate e;
      e.deviation = ranked.deviation();
      const double joining = reach(boundary);
      if (joining >= 0.0) ranked.medianSpan(joining, e.low, e.high);
      take(boundary, e);
    }
    return {ranked.operations(), true};
  }
  bucketed.clear();
  // With every weight 1 the weights are not read: the product by one is the target itself, the
  // sums the same.
  const auto run = [&](auto unitWeights) {
    constexpr bool kUnit = decltype(unitWeights)::value;
    const auto weightAt = [w](size_t i) { return kUnit ? 1.0f : w[i]; };
    // The buckets stay in cache: fetching them ahead costs more than it saves.
    bucketed.sweep(
        count,
        [&](size_t k) {
          const size_t i = at(k);
          return BucketedMedianDeviation::Element{ranks[i], weightAt(i), y[i], false, -1.0};
        },
        [&](size_t k) {
          const size_t i = at(k);
          const size_t boundary = boundaryOf(k);
          const bool wantedHere = wanted(boundary);
          return BucketedMedianDeviation::Element{ranks[i], weightAt(i), y[i], wantedHere,
                                                  wantedHere ? reach(boundary) : -1.0};
        },
        candidate, [&](size_t k, BucketedMedianDeviation::Estimate e) {
          take(boundaryOf(k), Estimate{e.deviation, e.slack, e.low, e.high});
        });
  };
  if (prefix().sums == nullptr) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
  return {bucketed.operations(), bucketShift == 0};  // exact with one rank per bucket
}

// The sides of the boundaries from the node's start up to each, growing rightward. At a grid
// point g the side is about to take the elements g..g+2 of the block after it.
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenLeft(size_t start, size_t firstScored,
                                                              size_t lastScored, bool exact) {
  const WeightPrefix<double> prefix = this->prefix();
  const bool spans = wholeWeights;
  // Boundary start + k + 1: the first end, or the grid point or last end at or above it.
  const auto candidate = [start, firstScored, lastScored](size_t k) -> size_t {
    const size_t j = start + k + 1;
    if (j <= firstScored) return firstScored - start - 1;
    return std::min((j + kGrid - 1) / kGrid * kGrid, lastScored) - start - 1;
  };
  return screenSide(
      leftSide, lastScored - start, firstScored, lastScored, exact,
      [start](size_t k) { return start + k; }, [start](size_t k) { return start + k + 1; },
      candidate, [prefix, spans, lastScored](size_t g) {
        return spans && g % kGrid == 0 ? prefix[std::min(g + kGrid - 1, lastScored)] - prefix[g]
                                       : -1.0;
      });
}

// The sides of the boundaries from each up to the node's end, growing leftward. At a grid point
// g the side is about to take the elements g-3..g-1 of the block before it.
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenRight(size_t end, size_t firstScored,
                                                               size_t lastScored, bool exact) {
  const WeightPrefix<double> prefix = this->prefix();
  const bool spans = wholeWeights;
  // Boundary end - k: the last end, or the grid point or first end at or below it.
  const auto candidate = [end, firstScored, lastScored](size_t k) -> size_t {
    const size_t j = end - k;
    if (j >= lastScored) return end - lastScored;
    return end - std::max(j / kGrid * kGrid, firstScored);
  };
  return screenSide(
      rightSide, end + 1 - firstScored, firstScored, lastScored, exact,
      [end](size_t k) { return end - k; }, [end](size_t k) { return end - k; },
      candidate, [prefix, spans, firstScored](size_t g) {
        const size_t from = std::max(g, firstScored + kGrid - 1) + 1 - kGrid;
        return spans && g % kGrid == 0 ? prefix[g] - prefix[from] : -1.0;
      });
}

// One side over `count` elements in the order it grows: the k-th is at position at(k) and
// completes the side of boundary boundaryOf(k). Estimates are taken at the grid points among
// the boundaries lo..hi, with the span of the side's medians for reach(point), and at those two.
template <typename At, typename BoundaryOf, typename Candidate, typename Reach>
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenSide(SideDeviations& side, size_t count,
                                                              size_t lo, size_t hi, bool exact,
                                                              At at, BoundaryOf boundaryOf,
                                                              Candidate candidate, Reach reach) {
  Pass pass;
  pass.id = newPass();
  pass.lo = lo;
  pass.hi = hi;
  // In locals: the compiler cannot tell the stores through them from the members holding them.
  double* const deviation = side.deviation.get();
  float* const slack = side.slack.get();
  float* const low = side.low.get();
  float* const high = side.high.get();
  const auto wanted = [lo, hi](size_t j) -> bool {
    return (j - lo <= hi - lo) & ((j % kGrid == 0) | (j == lo) | (j == hi));
  };
  const auto write = [&](size_t j, const Estimate& e) {
    if (j % kGrid == 0) {
      deviation[j / kGrid] = e.deviation;
      slack[j / kGrid] = e.slack;
      low[j / kGrid] = e.low;
      high[j / kGrid] = e.high;
    }
    if (j == lo) pass.atLo = e;
    if (j == hi) pass.atHi = e;
  };
  const Sweep sweep = sweepSide(count, exact, at, boundaryOf, wanted, candidate, reach, write);
  pass.operations = sweep.operations;
  pass.exact = sweep.exact;
  side.passes.push_back(pass);
  return pass;
}

// Every scored boundary estimated on its own, both sides, with no grid: for nodes where the
// proxy is nearly flat (noise, ties, heavy tails), a grid step's growth of each side outweighs
// the differences between boundaries and most blocks survive. The estimates go to scratch
// arrays, not to the sides' grid points, so no pass a child may reuse is touched. Collects the
// survivors as screenSurvivors does and returns how many only the slacks let through.
size_t AbsoluteErrorSplitter::screenEveryBoundary(size_t start, size_t end, size_t firstScored,
                                                  size_t lastScored, bool exact) {
  const size_t count = lastScored - firstScored + 1;
  if (denseLower.size() < count) {
    denseLower.resize(count);
    denseSlack.resize(count);
  }
  double* const lower = denseLower.data();
  float* const slack = denseSlack.data();
  const Sweep left = sweepSide(
      lastScored - start, exact, [start](size_t k) { return start + k; },
      [start](size_t k) { return start + k + 1; },
      [firstScored](size_t j) { return j >= firstScored; }, everyElement, noSpan,
      [&](size_t j, const Estimate& e) {
        lower[j - firstScored] = -e.deviation;
        slack[j - firstScored] = e.slack;
      });
  const Sweep right = sweepSide(
      end + 1 - firstScored, exact, [end](size_t k) { return end - k; },
      [end](size_t k) { return end - k; }, [lastScored](size_t j) { return j <= lastScored; },
      everyElement, noSpan, [&](size_t j, const Estimate& e) {
        lower[j - firstScored] -= e.deviation;
        // Both slacks in one float, rounded upward: a wider slack only lets more through.
        const double both = static_cast<double>(slack[j - firstScored]) + e.slack;
        float rounded = static_cast<float>(both);
        if (static_cast<double>(rounded) < both) {
          rounded = std::nextafter(rounded, std::numeric_limits<float>::infinity());
        }
        slack[j - firstScored] = rounded;
      });
  const double bound = roundingBound(left.operations + right.operations, end + 1 - start);
  const auto forEachScored = [&](auto visit) {
    for (size_t w = 0; w < scored.size(); ++w) {
      for (uint64_t bits = scored[w]; bits != 0; bits &= bits - 1)
        visit(scoredBase + w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
    }
  };
  double highest = kNoProxy;
  forEachScored([&](size_t j) { highest = std::max(highest, lower[j - firstScored]); });
  const double floor = highest - bound;
  survivors.clear();
  size_t throughSlack = 0;
  forEachScored([&](size_t j) {
    const double screened = lower[j - firstScored];
    if (!(screened + slack[j - firstScored] + bound >= floor)) return;
    survivors.push_back(j);
    throughSlack += screened + bound >= floor ? 0 : 1;
  });
  return throughSlack;
}

// On whole sums the exact passes' deviations are the tree's numerators bit for bit, and a side's
// weight is the tree's total: each boundary's proxy is the walk's own, taken from the passes.
// The walk's first-best rule picks the boundary; the tree scores only that one (and any side
// without weight, which the tree scores zero rather than dividing).
bool AbsoluteErrorSplitter::searchWholeSums(UnivariateSplitCandidate& c, size_t firstScored,
                                            size_t lastScored) {
  const size_t start = c.start;
  const size_t end = c.end;
  const size_t count = lastScored - firstScored + 1;
  if (denseLower.size() < count) {
    denseLower.resize(count);
    denseSlack.resize(count);
  }
  double* const deviations = denseLower.data();
  sweepSide(
      lastScored - start, true, [start](size_t k) { return start + k; },
      [start](size_t k) { return start + k + 1; },
      [firstScored](size_t j) { return j >= firstScored; }, everyElement, noSpan,
      [&](size_t j, const Estimate& e) { deviations[j - firstScored] = e.deviation; });
  const WeightPrefix<double> prefix = this->prefix();
  // The right pass turns each boundary's left deviation into its proxy.
  sweepSide(
      end + 1 - firstScored, true, [end](size_t k) { return end - k; },
      [end](size_t k) { return end - k; }, [lastScored](size_t j) { return j <= lastScored; },
      everyElement, noSpan, [&](size_t j, const Estimate& e) {
        const double deviation = e.deviation;
        const double leftWeight = prefix[j] - prefix[start];
        const double rightWeight = prefix[end + 1] - prefix[j];
        double& slot = deviations[j - firstScored];
        if (!(leftWeight > 0.0) || !(rightWeight > 0.0)) {
          slot = std::numeric_limits<double>::quiet_NaN();  // the tree's, below
          return;
        }
        slot = splitProxy(leftWeight, slot / leftWeight, rightWeight, deviation / rightWeight);
      });
  double best = -std::numeric_limits<double>::infinity();
  size_t bestJ = 0;
  for (size_t w = 0; w < scored.size(); ++w) {
    for (uint64_t bits = scored[w]; bits != 0; bits &= bits - 1) {
      const size_t j = scoredBase + w * 64 + static_cast<size_t>(__builtin_ctzll(bits));
      double proxy = deviations[j - firstScored];
      if (std::isnan(proxy)) {
        proxy = splitProxy(prefix[j] - prefix[start], score(emptyStats, start, j - 1),
                           prefix[end + 1] - prefix[j], score(emptyStats, j, end));
      }
      if (best >= proxy) continue;
      best = proxy;
      bestJ = j;
    }
  }
  if (bestJ == 0) return false;
  const size_t i = bestJ - 1;
  recordSplit(c, i, bestJ, prefix[bestJ] - prefix[start], prefix[end + 1] - prefix[bestJ],
              score(emptyStats, start, i), score(emptyStats, bestJ, end), nodeShare(c));
  keepBestSides(c);
  return true;
}

// The estimate a pass took at one of its points: an end, or a grid point between them.
AbsoluteErrorSplitter::Estimate AbsoluteErrorSplitter::estimateAt(const SideDeviations& side,
                                                                  const Pass& pass, size_t point) {
  if (point == pass.lo) return pass.atLo;
  if (point == pass.hi) return pass.atHi;
  return {side.deviation[point / kGrid], side.slack[point / kGrid]};
}

// How much more than left(g) + right(g + 4) every boundary j strictly between grid points g and
// g + 4 must deviate, whatever side the block's elements g..g+3 fall on, with leftLow..leftHigh
// the span of the left side's medians at g for the elements g..g+2 joining it and
// rightLow..rightHigh the right side's at g + 4 for g+1..g+3. A side's minimal deviation at j
// is its minimum at the grid point plus, for each element joined since, at least the element's
// weighted distance from the side's median at j (the side's deviation from that median at the
// grid point is at least the minimum there); that median lies in the side's span. Where the
// proxy is flat (noise, heavy tails), the elements of a block are far from both medians
// compared with the differences between boundaries: without it a block's bound counts none of
// them. Computed from below: each term rounds by at most two units of roundoff, and the whole
// is taken 2^-40 short of itself.
//
// Without branches: on noise an element falls below, inside or above a span at random. A span's
// low never exceeds its high (the quantile at the lower target is at most the one at the
// higher), so at most one of the two differences is positive and their maximum with zero is the
// distance, the same double.
double AbsoluteErrorSplitter::blockGain(size_t g, float leftLow, float leftHigh, float rightLow,
                                        float rightHigh) const {
  const float* y = targets->memptr();
  const float* w = weights->memptr();
  const auto distance = [y](size_t i, float low, float high) {
    const double v = y[i];
    return positivePart(
        std::max(static_cast<double>(low) - v, v - static_cast<double>(high)));
  };
  const auto toLeft = [&](size_t i) { return distance(i, leftLow, leftHigh); };
  const auto toRight = [&](size_t i) { return distance(i, rightLow, rightHigh); };
  const double first = w[g] * toLeft(g);
  const double second = w[g + 1] * std::min(toLeft(g + 1), toRight(g + 1));
  const double third = w[g + 2] * std::min(toLeft(g + 2), toRight(g + 2));
  const double fourth = w[g + 3] * toRight(g + 3);
  return ((first + second) + (third + fourth)) * (1.0 - 0x1p-40);
}

// Collects the scored boundaries whose exact proxy may reach the best one's, in walk order, and
// returns how many of them only the slacks let through. A grid point g has estimates of both
// sides; a boundary j between g and the next point has its left side bounded below by the point
// below (a) and above by the point above (a'), its right side the other way round (b above,
// b' below), since a side only grows. So the proxy at j lies within
//   [-(left(a') + right(b')) - bound, -(left(a) - slack + right(b) - slack) + bound],
// the same for every such j of a block, less blockGain's, and a block is ruled out, or let
// through, whole.
size_t AbsoluteErrorSplitter::screenSurvivors(size_t nodeSize, size_t firstScored,
                                              size_t lastScored, const Pass& left,
                                              const Pass& right) {
  const double bound = roundingBound(left.operations + right.operations, nodeSize);
  const double* leftDeviation = leftSide.deviation.get();
  const double* rightDeviation = rightSide.deviation.get();
  const float* leftSlack = leftSide.slack.get();
  const float* rightSlack = rightSide.slack.get();
  constexpr uint64_t kBlockBits = (uint64_t{1} << kGrid) - 1;
  const auto bitsAt = [&](size_t g) {
    const size_t offset = g - scoredBase;
    return (scored[offset >> 6] >> (offset & 63)) & kBlockBits;
  };
  // The block of grid point g: the bounds of g and of the boundaries after it up to the next.
  struct Block {
    double pointScreened;  // -(left + right) at g: at most the exact proxy there, but for rounding
    double pointSlack;
    double betweenLowest;    // at most the exact proxy of any boundary after g, but for rounding
    double betweenScreened;  // with betweenSlack, at least it
    double betweenSlack;
    bool regular;  // blockGain may lower betweenScreened
  };
  // Where g and the next grid point lie between the ends of both passes, every point is in the
  // arrays; elsewhere a point may be an end of a pass.
  const auto regularBlock = [&](size_t g) {
    const size_t q = g / kGrid;
    return Block{
        -rightDeviation[q] - leftDeviation[q], static_cast<double>(leftSlack[q]) + rightSlack[q],
        -rightDeviation[q] - leftDeviation[q + 1], -rightDeviation[q + 1] - leftDeviation[q],
        static_cast<double>(leftSlack[q]) + rightSlack[q + 1], true};
  };
  // Only for blocks that would survive without it: the gain reads the block's elements.
  const auto lowerByGain = [&](size_t g, Block& block) {
    const size_t q = g / kGrid;
    if (!wholeWeights) return;
    block.betweenScreened -= blockGain(g, leftSide.low[q], leftSide.high[q], rightSide.low[q + 1],
                                       rightSide.high[q + 1]);
  };
  const auto edgeBlock = [&](size_t g) {
    const size_t above = g + kGrid;
    const Estimate l = estimateAt(leftSide, left, std::clamp(g, left.lo, left.hi));
    const Estimate r = estimateAt(rightSide, right, std::clamp(g, right.lo, right.hi));
    const Estimate a = estimateAt(leftSide, left, std::max(g, left.lo));
    const Estimate aAbove = estimateAt(leftSide, left, std::min(above, left.hi));
    const Estimate b = estimateAt(rightSide, right, std::min(above, right.hi));
    const Estimate bBelow = estimateAt(rightSide, right, std::max(g, right.lo));
    return Block{-r.deviation - l.deviation, static_cast<double>(l.slack) + r.slack,
                 -bBelow.deviation - aAbove.deviation, -b.deviation - a.deviation,
                 static_cast<double>(a.slack) + b.slack, false};
  };
  const size_t lowest = std::max(left.lo, right.lo);
  const size_t highestPoint = std::min(left.hi, right.hi);
  const auto blockAt = [&](size_t g) {
    return g >= lowest && g + kGrid <= highestPoint ? regularBlock(g) : edgeBlock(g);
  };
  // The floor, and per word of boundaries the highest upper end of its blocks: only the words
  // that may hold survivors are looked into again.
  const size_t firstBlock = firstScored / kGrid * kGrid;
  // A word whose blocks are all regular reads its bounds straight from the arrays, sixteen
  // blocks without a branch on their outcome: on noise whether a block survives is a coin toss.
  // Its blocks beyond the scored boundaries have no bits, and lie between the passes' ends.
  const auto regularWord = [&](size_t wordStart) {
    return wordStart >= lowest && wordStart + 64 <= highestPoint;
  };
  constexpr size_t kBlocks = 64 / kGrid;
  wordUpper.assign(scored.size(), kNoProxy);
  double highest = kNoProxy;
  for (size_t w = 0; w < scored.size(); ++w) {
    const uint64_t word = scored[w];
    if (word == 0) continue;
    const size_t wordStart = scoredBase + w * 64;
    double& upper = wordUpper[w];
    if (regularWord(wordStart)) {
      const size_t q0 = wordStart / kGrid;
      for (size_t b = 0; b < kBlocks; ++b) {
        const uint64_t bits = (word >> (b * kGrid)) & kBlockBits;
        const size_t q = q0 + b;
        const double pointScreened = -rightDeviation[q] - leftDeviation[q];
        const double pointSlack = static_cast<double>(leftSlack[q]) + rightSlack[q];
        const double betweenLowest = -rightDeviation[q] - leftDeviation[q + 1];
        const double betweenScreened = -rightDeviation[q + 1] - leftDeviation[q];
        const double betweenSlack = static_cast<double>(leftSlack[q]) + rightSlack[q + 1];
        const bool point = (bits & 1) != 0;
        const bool between = (bits >> 1) != 0;
        highest = std::max(highest, point ? pointScreened : kNoProxy);
        highest = std::max(highest, between ? betweenLowest : kNoProxy);
        upper = std::max(upper, point ? pointScreened + pointSlack : kNoProxy);
        upper = std::max(upper, between ? betweenScreened + betweenSlack : kNoProxy);
      }
      continue;
    }
    for (size_t g = std::max(wordStart, firstBlock); g < wordStart + 64 && g <= lastScored;
         g += kGrid) {
      const uint64_t bits = bitsAt(g);
      if (bits == 0) continue;
      const Block block = blockAt(g);
      const bool point = (bits & 1) != 0;
      const bool between = (bits >> 1) != 0;
      highest = std::max(highest, point ? block.pointScreened : kNoProxy);
      highest = std::max(highest, between ? block.betweenLowest : kNoProxy);
      upper = std::max(upper, point ? block.pointScreened + block.pointSlack : kNoProxy);
      upper = std::max(upper, between ? block.betweenScreened + block.betweenSlack : kNoProxy);
    }
  }
  const double floor = highest - bound;
  survivors.clear();
  size_t throughSlack = 0;
  for (size_t w = 0; w < scored.size(); ++w) {
    if (!(wordUpper[w] + bound >= floor)) continue;
    const size_t wordStart = scoredBase + w * 64;
    if (regularWord(wordStart)) {
      // The gain only lowers a bound, so taking it from every block rules out what taking it
      // from the blocks that survive without it would, and no more.
      const uint64_t word = scored[w];
      const size_t q0 = wordStart / kGrid;
      uint64_t kept = 0;
      uint64_t slackOnly = 0;
      for (size_t b = 0; b < kBlocks; ++b) {
        const uint64_t bits = (word >> (b * kGrid)) & kBlockBits;
        const size_t q = q0 + b;
        const double pointScreened = -rightDeviation[q] - leftDeviation[q];
        const double pointSlack = static_cast<double>(leftSlack[q]) + rightSlack[q];
        double betweenScreened = -rightDeviation[q + 1] - leftDeviation[q];
        const double betweenSlack = static_cast<double>(leftSlack[q]) + rightSlack[q + 1];
        if (wholeWeights) {
          betweenScreened -= blockGain(q0 * kGrid + b * kGrid, leftSide.low[q], leftSide.high[q],
                                       rightSide.low[q + 1], rightSide.high[q + 1]);
        }
        const uint64_t point =
            pointScreened + pointSlack + bound >= floor ? bits & 1 : uint64_t{0};
        const uint64_t between =
            betweenScreened + betweenSlack + bound >= floor ? bits & ~uint64_t{1} : uint64_t{0};
        kept |= (point | between) << (b * kGrid);
        const uint64_t pointSlackOnly = pointScreened + bound >= floor ? uint64_t{0} : point;
        const uint64_t betweenSlackOnly = betweenScreened + bound >= floor ? uint64_t{0} : between;
        slackOnly |= (pointSlackOnly | betweenSlackOnly) << (b * kGrid);
      }
      for (uint64_t rest = kept; rest != 0; rest &= rest - 1)
        survivors.push_back(wordStart + static_cast<size_t>(__builtin_ctzll(rest)));
      throughSlack += static_cast<size_t>(__builtin_popcountll(slackOnly));
      continue;
    }
    for (size_t g = std::max(wordStart, firstBlock); g < wordStart + 64 && g <= lastScored;
         g += kGrid) {
      const uint64_t bits = bitsAt(g);
      if (bits == 0) continue;
      Block block = blockAt(g);
      if ((bits & 1) != 0 && block.pointScreened + block.pointSlack + bound >= floor) {
        survivors.push_back(g);
        throughSlack += block.pointScreened + bound >= floor ? 0 : 1;
      }
      const uint64_t between = bits >> 1;
      if (between == 0 || !(block.betweenScreened + block.betweenSlack + bound >= floor)) continue;
      if (block.regular) {
        lowerByGain(g, block);
        if (!(block.betweenScreened + block.betweenSlack + bound >= floor)) continue;
      }
      for (uint64_t rest = between; rest != 0; rest &= rest - 1)
        survivors.push_back(g + 1 + __builtin_ctzll(rest));
      if (!(block.betweenScreened + bound >= floor))
        throughSlack += static_cast<size_t>(__builtin_popcountll(between));
    }
  }
  return throughSlack;
}

uint32_t AbsoluteErrorSplitter::newPass() {
  const size_t n = targets->n_cols / kGrid + 1;
  if (!leftSide.deviation) {
    for (SideDeviations* sides : {&leftSide, &rightSide}) {
      sides->deviation.reset(new double[n]);
      sides->slack.reset(new float[n]);
      sides->low.reset(new float[n]);
      sides->high.reset(new float[n]);
      populateFreshPages(sides->deviation.get(), n * sizeof(double));
      populateFreshPages(sides->slack.get(), n * sizeof(float));
    }
  }
  if (passes == std::numeric_limits<uint32_t>::max()) {
    // Ids would repeat: forget every pass instead.
    for (SideDeviations* sides : {&leftSide, &rightSide})
      sides->passes.clear();
    inheritance.clear();
    passes = 0;
  }
  return ++passes;
}

AbsoluteErrorSplitter::Inherited AbsoluteErrorSplitter::takeInherited(size_t start, size_t end,
                                                                      size_t minLeafSize) {
  const auto it = inheritance.find({start, end});
  if (it == inheritance.end()) return {};
  Inherited inherited = it->second;
  inheritance.erase(it);
  // A smaller minimum leaf scores boundaries the parent's pass did not.
  if (minLeafSize < inherited.minLeafSize) return {};
  return inherited;
}

// Whether the points the node reads, those of the pass from the grid point at or below
// firstScored to the one at or above lastScored, still hold that pass's estimates: it covered
// firstScored..lastScored, and no pass of the side since wrote near them. (The node's scored
// boundaries are among those of the parent that ran the pass: the same walk with the same or a
// smaller minimum leaf, on part of its range.) Passes since are usually few, but depth-first
// growth runs a whole subtree's between a parent and its second child: past as many as a look
// at every 64th boundary would cost, the pass is taken not to hold and runs again.
bool AbsoluteErrorSplitter::holds(const SideDeviations& sides, Pass pass, size_t firstScored,
                                  size_t lastScored) {
  if (pass.id == 0) return false;
  if (pass.lo > firstScored || pass.hi < lastScored) return false;
  const size_t limit = std::max<size_t>(64, (lastScored - firstScored) / 64);
  size_t looked = 0;
  for (auto since = sides.passes.rbegin(); since != sides.passes.rend(); ++since) {
    if (since->id <= pass.id) return since->id == pass.id;
    if (++looked > limit) return false;
    const bool overlaps = since->lo <= lastScored + kGrid && firstScored <= since->hi + kGrid;
    if (overlaps) return false;
  }
  return false;
}

#include "splitters/absolute_error_splitter.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/fresh_pages.hpp"

namespace {

// Elements ahead of the walk whose rank slots an exact pass loads early: the ranks follow the
// feature order, so they are scattered. The values come in sequence with the targets.
constexpr size_t kLookahead = 16;

// The proxy of a word without scored boundaries.
constexpr double kNoProxy = -std::numeric_limits<double>::infinity();

// Survivors that only the slack of the bucketed screening lets through, beyond which passes on
// exact ranks, with no slack, cost less than the tree's queries: a query costs about as much as
// a few hundred inserts.
size_t survivorLimit(size_t scoredCount) {
  return std::max<size_t>(256, scoredCount / 64);
}

// First of values[from..to-1] that is not finite, or to: a block of them at a time, with no
// branch per value (a float is finite unless its exponent bits are all ones, as isFinite says).
size_t firstNotFinite(const float* values, size_t from, size_t to) {
  constexpr size_t kBlock = 16;
  size_t j = from;
  for (; j + kBlock <= to; j += kBlock) {
    uint32_t missing = 0;
    for (size_t b = 0; b < kBlock; ++b) {
      uint32_t bits;
      std::memcpy(&bits, values + j + b, sizeof bits);
      missing |= static_cast<uint32_t>((bits & 0x7f800000u) == 0x7f800000u);
    }
    if (missing != 0) break;
  }
  while (j < to && std::isfinite(values[j]))
    ++j;
  return j;
}

// The tree reads the targets while it is built only: a single row is viewed in place, not
// copied. row() keeps its bounds check.
arma::Row<float> firstRow(arma::Mat<float>& targets) {
  if (targets.n_rows != 1) return targets.row(0);
  return arma::Row<float>(targets.memptr(), targets.n_cols, false, true);
}

}  // namespace

AbsoluteErrorSplitter::AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                                             arma::Mat<float>& targets, int bucketBits)
    : Splitter(values, weights, 0), targets(&targets), tree(firstRow(targets), weights) {
  buildWeightPrefix();
  measureTargets();
  bucketShift = BucketedMedianDeviation::shiftFor(tree.getUniqueValues().size(), bucketBits);
  // The distinct values and bucket size never change: each pass only clears the buckets.
  if (boundable) bucketed.reset(tree.getUniqueValues(), bucketShift);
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
  const float* y = targets->memptr();
  const float* w = weights->memptr();
  double sumAbs = 0.0;
  double largest = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  for (size_t k = 0; k < n; ++k) {
    if (!std::isfinite(y[k]) || !std::isfinite(w[k]) || w[k] < 0.0f) return;
    sumAbs += std::fabs(static_cast<double>(w[k]) * y[k]);
    totalWeight += w[k];
    largest = std::max(largest, std::fabs(static_cast<double>(y[k])));
    lowest = k == 0 ? y[k] : std::min(lowest, static_cast<double>(y[k]));
    highest = k == 0 ? y[k] : std::max(highest, static_cast<double>(y[k]));
  }
  scale = sumAbs + largest * totalWeight;
  span = highest - lowest;
  if (!std::isfinite(roundingBound(8 * n + 64)) || tree.getSigma() == 0) return;
  boundable = true;
}

// Largest difference between an exact proxy of the walk and the screening's, both sides
// together, after `operations` running-sum updates of the screening passes; a bucketed side's
// slack comes on top. Each double sum of t terms is off by at most t units of roundoff times the
// sum of their magnitudes: the tree's sums run over at most n terms each, the screening's over
// `operations`, and a side's deviation reads its running sums up to eight times over. A median
// (rank or bucket) picked one off by that rounding, or by the 1e-12 half tolerance, costs at
// most twice the weight error times the span of the targets; a slack, computed from rounded
// weights, misses by at most five times the weight error times the span. Doubled for margin.
double AbsoluteErrorSplitter::roundingBound(size_t operations) const {
  const double unit = std::ldexp(1.0, -53);
  const double n = static_cast<double>(targets->n_cols) + 64.0;
  const double t = static_cast<double>(operations);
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
  scored.assign((end - start) / 64 + 1, 0);
  size_t scoredCount = 0;
  const size_t fromJ = start + std::max<size_t>(minLeafSize, 1);
  const size_t toJ = minLeafSize == 0 ? end : end + 1 - minLeafSize;
  const size_t skippedEnd = std::min(fromJ, end + 1);
  const bool stopped = firstNotFinite(values, start + 1, skippedEnd) != skippedEnd;
  if (!stopped && fromJ <= toJ) {
    // The walk stops at the first value that is not finite: every value before it is.
    const size_t stop = firstNotFinite(values, fromJ, toJ + 1);
    if (stop > fromJ && !isFinite(values[fromJ - 1])) {
      throw std::runtime_error("NaN value passed to findBestSplit");
    }
    // A word of bits at a time, in a register, without a branch per boundary.
    for (size_t j = fromJ; j < stop;) {
      const size_t offset = j - start;
      const size_t wordEnd = std::min(stop, j + (64 - (offset & 63)));
      uint64_t word = 0;
      for (; j < wordEnd; ++j) {
        const float tolerated = values[j - 1] + 1e-7f;
        word |= static_cast<uint64_t>(!(tolerated >= values[j])) << ((j - start) & 63);
      }
      scored[offset >> 6] = word;
      scoredCount += static_cast<size_t>(__builtin_popcountll(word));
    }
  }
  size_t firstScored = end + 1;
  size_t lastScored = start;
  for (size_t w = 0; w < scored.size(); ++w) {
    if (scored[w] == 0) continue;
    if (firstScored > end) firstScored = start + w * 64 + __builtin_ctzll(scored[w]);
    lastScored = start + w * 64 + 63 - __builtin_clzll(scored[w]);
  }

  // Each side grows from its end of the node, so neither ever loses an element. A child's side
  // that shares its parent's end is the parent's pass cut short: its deviations are reused. Where
  // the parent's buckets let too much through, the child's would too: it goes exact at once.
  const Inherited inherited = takeInherited(start, end, minLeafSize);
  Pass left = inherited.left;
  Pass right = inherited.right;
  const bool leftHeld = holds(leftSide, left, firstScored, lastScored);
  // A child inherits one side only; were it both, the right one runs again to combine them.
  const bool rightHeld = !leftHeld && holds(rightSide, right, firstScored, lastScored);
  const bool exact = (leftHeld && left.exact) || (rightHeld && right.exact);
  // The last pass to run also sums both sides per word of boundaries.
  clearWords();
  if (!leftHeld) left = screenLeft(start, lastScored, exact, rightHeld);
  if (!rightHeld) right = screenRight(start, end, firstScored, exact, true);
  const size_t throughSlack =
      screenSurvivors(start, roundingBound(left.operations + right.operations));
  if (!(left.exact && right.exact) && throughSlack > survivorLimit(scoredCount)) {
    // Buckets straddling wide gaps between targets: their slack rules out too little. Where the
    // rounding bound lets as many through, screening on exact ranks would not help.
    const bool redoRight = !right.exact;
    clearWords();
    if (!left.exact) left = screenLeft(start, lastScored, true, !redoRight);
    if (redoRight) right = screenRight(start, end, firstScored, true, true);
    screenSurvivors(start, roundingBound(left.operations + right.operations));
  }

  const WeightPrefix<double> prefix = this->prefix();
  const double share = nodeShare(c);
  double best = -std::numeric_limits<double>::infinity();
  bool found = false;
  for (const size_t j : survivors) {
    const size_t i = j - 1;
    const double leftWeight = prefix[j] - prefix[start];
    const double rightWeight = prefix[end + 1] - prefix[j];
    const double leftImpurity = score(emptyStats, start, i);
    const double rightImpurity = score(emptyStats, j, end);
    const double proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
    if (best >= proxy) continue;
    recordSplit(c, i, j, leftWeight, rightWeight, leftImpurity, rightImpurity, share);
    best = proxy;
    found = true;
  }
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

// The sides of the boundaries from the node's start up to each, growing rightward.
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenLeft(size_t start, size_t lastScored,
                                                              bool exact, bool combine) {
  return screenSide<true>(
      leftSide, start, lastScored - start, exact, combine, [start](size_t k) { return start + k; },
      [start](size_t k) { return start + k + 1; });
}

// The sides of the boundaries from each up to the node's end, growing leftward.
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenRight(size_t start, size_t end,
                                                               size_t firstScored, bool exact,
                                                               bool combine) {
  return screenSide<false>(
      rightSide, start, end + 1 - firstScored, exact, combine, [end](size_t k) { return end - k; },
      [end](size_t k) { return end - k; });
}

// One side of the node starting at `start`, over `count` elements in the order it grows: the
// k-th is at position at(k) and completes the side of boundary boundaryOf(k). Combining, it also
// takes the other side's deviation at each boundary it writes, for the words' highest proxies.
template <bool kLeft, typename At, typename BoundaryOf>
AbsoluteErrorSplitter::Pass AbsoluteErrorSplitter::screenSide(SideDeviations& side, size_t start,
                                                              size_t count, bool exact,
                                                              bool combine, At at,
                                                              BoundaryOf boundaryOf) {
  const float* w = weights->memptr();
  const float* y = targets->memptr();
  const int* ranks = tree.getRanks().data();
  const std::vector<float>& distinct = tree.getUniqueValues();
  Pass pass;
  pass.id = newPass();
  // In locals: the compiler cannot tell the stores through them from the members holding them.
  const uint64_t* scoredBits = scored.data();
  const auto isScoredAt = [scoredBits, start](size_t j) {
    return ((scoredBits[(j - start) >> 6] >> ((j - start) & 63)) & 1u) != 0;
  };
  double* const deviation = side.deviation.get();
  float* const slack = side.slack.get();
  const SideDeviations& other = kLeft ? rightSide : leftSide;
  const double* const otherDeviation = other.deviation.get();
  const float* const otherSlack = other.slack.get();
  // A pass meets each word of boundaries in one run: its highest proxy and slack are kept here
  // until the run ends.
  constexpr size_t kNoWord = std::numeric_limits<size_t>::max();
  size_t word = kNoWord;
  double wordProxy = kNoProxy;
  double wordSlackSum = 0.0;
  const auto endWord = [&]() {
    if (word == kNoWord) return;
    wordScreened[word] = wordProxy;
    wordSlack[word] = wordSlackSum;
  };
  const auto write = [&](size_t j, double value, float below) {
    deviation[j] = value;
    slack[j] = below;
    if (!combine) return;
    const size_t at = (j - start) >> 6;
    if (at != word) {
      endWord();
      word = at;
      wordProxy = kNoProxy;
      wordSlackSum = 0.0;
    }
    const double left = kLeft ? value : otherDeviation[j];
    const double right = kLeft ? otherDeviation[j] : value;
    const float leftBelow = kLeft ? below : otherSlack[j];
    const float rightBelow = kLeft ? otherSlack[j] : below;
    wordProxy = std::max(wordProxy, -right - left);
    wordSlackSum = std::max(wordSlackSum, static_cast<double>(leftBelow) + rightBelow);
  };
  if (count > 0) {
    pass.first = std::min(boundaryOf(0), boundaryOf(count - 1));
    pass.last = std::max(boundaryOf(0), boundaryOf(count - 1));
  }
  if (exact && bucketShift > 0) {
    ranked.reset(distinct);
    for (size_t k = 0; k < count; ++k) {
      if (k + kLookahead < count) ranked.prefetch(ranks[at(k + kLookahead)]);
      const size_t i = at(k);
      ranked.insert(ranks[i], w[i], y[i]);
      const size_t boundary = boundaryOf(k);
      if (isScoredAt(boundary)) write(boundary, ranked.deviation(), 0.0f);
    }
    pass.operations = ranked.operations();
    pass.exact = true;
  } else {
    bucketed.clear();
    // The buckets stay in cache: fetching them ahead costs more than it saves.
    bucketed.sweep(
        count,
        [&](size_t k) {
          const size_t i = at(k);
          return BucketedMedianDeviation::Element{ranks[i], w[i], y[i], isScoredAt(boundaryOf(k))};
        },
        [&](size_t k, BucketedMedianDeviation::Estimate e) {
          write(boundaryOf(k), e.deviation, e.slack);
        });
    pass.operations = bucketed.operations();
    pass.exact = bucketShift == 0;  // one rank per bucket
  }
  endWord();
  side.passes.push_back(pass);
  return pass;
}

void AbsoluteErrorSplitter::clearWords() {
  wordScreened.assign(scored.size(), kNoProxy);
  wordSlack.assign(scored.size(), 0.0);
}

// Collects the scored boundaries whose exact proxy may reach the best one's: each lies in
// [screened - bound, screened + both slacks + bound]. A word's highest proxy and slack bound
// every upper end in it, so only the words that may hold survivors are looked into. Returns how
// many survivors only the slacks let through.
size_t AbsoluteErrorSplitter::screenSurvivors(size_t start, double bound) {
  const double* left = leftSide.deviation.get();
  const double* right = rightSide.deviation.get();
  const float* leftSlack = leftSide.slack.get();
  const float* rightSlack = rightSide.slack.get();
  double highest = kNoProxy;
  for (const double screened : wordScreened)
    highest = std::max(highest, screened);
  const double floor = highest - bound;
  survivors.clear();
  size_t throughSlack = 0;
  for (size_t w = 0; w < scored.size(); ++w) {
    if (!(wordScreened[w] + wordSlack[w] + bound >= floor)) continue;
    for (uint64_t bits = scored[w]; bits != 0; bits &= bits - 1) {
      const size_t j = start + w * 64 + __builtin_ctzll(bits);
      const double screened = -right[j] - left[j];
      const double slack = static_cast<double>(leftSlack[j]) + rightSlack[j];
      if (!(screened + slack + bound >= floor)) continue;
      survivors.push_back(j);
      throughSlack += screened + bound >= floor ? 0 : 1;
    }
  }
  return throughSlack;
}

uint32_t AbsoluteErrorSplitter::newPass() {
  const size_t n = targets->n_cols + 1;
  if (!leftSide.deviation) {
    for (SideDeviations* sides : {&leftSide, &rightSide}) {
      sides->deviation.reset(new double[n]);
      sides->slack.reset(new float[n]);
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

// Whether every boundary the node scores, firstScored..lastScored, still holds a deviation of
// that pass: it covered them, and no pass since covered any of them. (The node's scored
// boundaries are among those of the parent that ran the pass: the same walk with the same
// minimum leaf, on part of its range.) Passes since are usually few, but depth-first growth
// runs a whole subtree's between a parent and its second child: past as many as a look at every
// 64th boundary would cost, the pass is taken not to hold and runs again.
bool AbsoluteErrorSplitter::holds(const SideDeviations& sides, Pass pass, size_t firstScored,
                                  size_t lastScored) {
  if (pass.id == 0) return false;
  if (firstScored > lastScored) return true;
  if (pass.first > firstScored || pass.last < lastScored) return false;
  const size_t limit = std::max<size_t>(64, (lastScored - firstScored) / 64);
  size_t looked = 0;
  for (auto since = sides.passes.rbegin(); since != sides.passes.rend(); ++since) {
    if (since->id <= pass.id) return since->id == pass.id;
    if (++looked > limit) return false;
    const bool overlaps = since->first <= lastScored && firstScored <= since->last;
    if (overlaps) return false;
  }
  return false;
}

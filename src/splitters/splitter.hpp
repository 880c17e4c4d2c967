#pragma once

#include <algorithm>
#include <armadillo>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/fresh_pages.hpp"
#include "splitters/range_stats_cache.hpp"
#include "splitters/weight_prefix.hpp"
#include "tree/univariate_split_candidate.hpp"

// Split search over one feature whose finite values are sorted ascending. A node is an inclusive
// range of sorted positions; its statistics are computed once at the root and afterwards only
// handed down from parent to children through the two caches. The caches hold the nodes of the
// tree as it stands: once a node splits, its stats are its children's and getStats no longer
// answers for it.
//
// R is the type of statistics and scores (double); T is the leaf prediction type (a class index
// or a regression target).
//
// The borrowed arrays serve the search only: once the tree is grown, predict and getStats answer
// from what the splitter owns, and the trainer releases the arrays before writing the bins.
//
// Concrete splitters are expected to be `final` and to override findBestSplit with
// `return searchBestSplit(*this, c, minLeafSize);` so the per-boundary score and moveSample
// calls bind statically; the base findBestSplit gives the same results through virtual calls.
template <typename R, typename T>
class Splitter {
 public:
  using Stats = std::vector<R>;
  using StatsCache = RangeStatsCache<R, 1>;
  // Per node: the stats of the left side, then of the right side, of its best split.
  using ChildStatsCache = RangeStatsCache<R, 2>;

  virtual ~Splitter() = default;

  virtual UnivariateSplitCandidate makeRoot() = 0;
  virtual T predict(const UnivariateSplitCandidate& c) = 0;
  // Criterion value of the inclusive range first..last; lower is better.
  virtual R score(const Stats& stats, size_t first, size_t last) = 0;
  virtual R score(const UnivariateSplitCandidate& c) = 0;
  virtual bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) {
    return searchBestSplit(*this, c, minLeafSize);
  }
  virtual const Stats& getStats(const UnivariateSplitCandidate& c) {
    const Stats* stats = partitionStats.copyOf(c.start, c.end);
    if (stats == nullptr) {
      throw std::runtime_error("stats for the given split partition does not exist");
    }
    return *stats;
  }
  virtual void moveSample(Stats& from, Stats& to, size_t p) = 0;
  // getStats(c) copied into out; a splitter that keeps its stats in the table reads them from
  // there without making the table's vector copy of them.
  virtual void copyStats(const UnivariateSplitCandidate& c, Stats& out) { out = getStats(c); }
  // predict(c), and getStats(c) copied into out, in one look-up where the splitter can.
  virtual T leafOutputs(const UnivariateSplitCandidate& c, Stats& out) {
    const T prediction = predict(c);
    copyStats(c, out);
    return prediction;
  }

  // The two children of a node whose best split is known, left then right; each takes its side
  // of the split's stats, and the left one takes the parent's place in the caches.
  std::array<UnivariateSplitCandidate, 2> makeChildPair(const UnivariateSplitCandidate& c) {
    const UnivariateSplitCandidate left = leftChildOf(c);
    const UnivariateSplitCandidate right = rightChildOf(c);
    if (!statsTable.splitSides(c.start, c.end, left.start, left.end, right.start, right.end)) {
      throw std::runtime_error("Cannot make children for a class that has not found a best split");
    }
    return {left, right};
  }

  std::vector<UnivariateSplitCandidate> makeChildren(const UnivariateSplitCandidate& c) {
    const std::array<UnivariateSplitCandidate, 2> children = makeChildPair(c);
    return {children[0], children[1]};
  }

  // A hint that the tree will have about this many leaves.
  void reserveNodes(size_t count) { statsTable.reserveNodes(count); }

  // The number of runs of values the walk never splits (neighbours within its tolerance): no
  // tree on these values has more leaves.
  size_t valueRuns() const {
    const float* v = values->memptr();
    const size_t n = values->n_elem;
    size_t runs = n == 0 ? 0 : 1;
    for (size_t j = 1; j < n; ++j)
      runs += static_cast<size_t>(!(v[j - 1] + 1e-7f >= v[j]));
    return runs;
  }

  void buildWeightPrefix() {
    const size_t n = weights->n_elem;
    // Appended, not assigned: zeroing n + 1 doubles first would cost a pass of its own.
    weightPrefix.clear();
    // Every weight 1: prefix() answers k without an array.
    unitWeights = countedWeights() && allOnes;
    if (unitWeights) return;
    reserveFresh(weightPrefix, n + 1);
    weightPrefix.push_back(R(0));
    const float* w = weights->memptr();
    if (countedWeights()) {
      // Every prefix is an exact integer: integers add it up without the float adds' latency.
      int64_t sum = 0;
      for (size_t k = 0; k < n; ++k) {
        sum += static_cast<int64_t>(w[k]);
        weightPrefix.push_back(static_cast<R>(sum));
      }
      return;
    }
    R sum = 0;
    for (size_t k = 0; k < n; ++k) {
      sum = sum + static_cast<R>(w[k]);
      weightPrefix.push_back(sum);
    }
  }

  // Whether every weight is a whole number from 0 to 2^24 and there are at most 2^29 of them:
  // then every sum of weights is an exact integer below 2^53, whatever order it is added in,
  // and starts from +0.0 like the float sums (which can never reach -0.0 from there).
  bool countedWeights() {
    if (countChecked != weights) {
      const float* w = weights->memptr();
      uint32_t fails = 0;
      uint32_t notOne = 0;
      for (size_t k = 0; k < weights->n_elem; ++k) {
        const bool inRange = w[k] >= 0.0f && w[k] <= 16777216.0f;
        const float checked = inRange ? w[k] : 0.5f;
        fails |=
            static_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(checked)) != checked);
        uint32_t bits;
        std::memcpy(&bits, w + k, sizeof bits);
        notOne |= bits ^ kOneBits;
      }
      counted = fails == 0 && weights->n_elem <= (size_t{1} << 29);
      allOnes = notOne == 0;
      countChecked = weights;
    }
    return counted;
  }

  const arma::Row<float>* values;
  const arma::Row<float>* weights;
  size_t statsSize;

 private:
  // Behind both caches: a node's stats and its split's sides share one record.
  RangeStatsTable<R> statsTable{statsSize};

 public:
  ChildStatsCache childStats{statsTable};
  StatsCache partitionStats{statsTable};
  // Built by buildWeightPrefix unless every weight is 1; read it through prefix().
  std::vector<R> weightPrefix;
  WeightPrefix<R> prefix() const { return {unitWeights ? nullptr : weightPrefix.data()}; }

 protected:
  Splitter(const arma::Row<float>& values, const arma::Row<float>& weights, size_t statsSize)
      : values(&values), weights(&weights), statsSize(statsSize) {
    statsTable.reservePositions(values.n_elem);
  }

  // Root of n positions with everything but the impurity filled in.
  UnivariateSplitCandidate rootCandidate(size_t n) const {
    UnivariateSplitCandidate root;
    root.start = 0;
    root.end = n - 1;
    root.count = n;
    root.weight = prefix()[n] - prefix()[0];
    root.upperBound = std::numeric_limits<double>::infinity();
    return root;
  }

  // Score of one side of a boundary whose weight the walk has already read from the prefix.
  // A criterion that scores from exactly that weight hides this to skip reading it again.
  template <typename Self>
  static R scoreSide(Self& self, const Stats& stats, size_t first, size_t last, R /*weight*/) {
    return self.score(stats, first, last);
  }

  // Scores of both sides of a boundary, left then right. A criterion may hide this to compute
  // the two side by side with the same arithmetic.
  template <typename Self>
  static std::pair<R, R> scoreSides(Self& self, const Stats& left, size_t start, size_t i,
                                    R leftWeight, const Stats& right, size_t j, size_t end,
                                    R rightWeight) {
    const R leftImpurity = Self::scoreSide(self, left, start, i, leftWeight);
    return {leftImpurity, Self::scoreSide(self, right, j, end, rightWeight)};
  }

  // Moves samples from one side to the other during the walk, as moveSample does; sync() makes
  // the two side vectors current before the walk reads them. A criterion may hide sampleMover
  // with the same arithmetic on raw pointers, or on running sums kept in registers in between.
  template <typename Self>
  struct SampleMover {
    Self& self;
    Stats& from;
    Stats& to;
    void operator()(size_t p) { self.moveSample(from, to, p); }
    void sync() {}
  };
  template <typename Self>
  static SampleMover<Self> sampleMover(Self& self, Stats& from, Stats& to) {
    return {self, from, to};
  }

  // The boundary walk. Self is the concrete splitter type: when it is final, every score and
  // moveSample call below is bound at compile time.
  template <typename Self>
  static bool searchBestSplit(Self& self, UnivariateSplitCandidate& c, size_t minLeafSize) {
    // Buffers owned by the splitter: searching a node allocates nothing.
    Splitter& base = self;
    Stats& left = base.walkLeft;
    Stats& right = base.walkRight;
    left.assign(self.statsSize, R(0));
    loadNodeStats(self, c, right);
    if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;

    Stats& bestLeft = base.bestLeft;
    Stats& bestRight = base.bestRight;
    bestLeft.resize(left.size());
    bestRight.resize(right.size());
    const float* values = self.values->memptr();
    const WeightPrefix<R> prefix = self.prefix();
    const R nodeShare = self.nodeShare(c);
    const size_t start = c.start;
    const size_t end = c.end;
    auto moveToLeft = Self::sampleMover(self, right, left);
    R best = -std::numeric_limits<R>::infinity();
    bool found = false;

    for (size_t i = start, j = start + 1; j <= end; ++i, ++j) {
      if (!isFinite(values[j])) break;
      moveToLeft(i);
      if (j - start < minLeafSize) continue;
      if (end + 1 - j < minLeafSize) break;
      if (!isFinite(values[i])) throw std::runtime_error("NaN value passed to findBestSplit");
      // Single-precision tolerance: values within 1e-7 (as floats) count as equal.
      const float tolerated = values[i] + 1e-7f;
      if (tolerated >= values[j]) continue;

      moveToLeft.sync();
      const R leftWeight = prefix[j] - prefix[start];
      const R rightWeight = prefix[end + 1] - prefix[j];
      const auto [leftImpurity, rightImpurity] =
          Self::scoreSides(self, left, start, i, leftWeight, right, j, end, rightWeight);
      const R proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
      // Strict: among equal proxies the lowest boundary stays.
      if (best >= proxy) continue;

      base.recordSplit(c, i, j, leftWeight, rightWeight, leftImpurity, rightImpurity, nodeShare);
      std::copy(left.begin(), left.end(), bestLeft.begin());
      std::copy(right.begin(), right.end(), bestRight.begin());
      best = proxy;
      found = true;
    }

    if (found) base.keepBestSides(c);
    return found;
  }

  // The boundary walk for a criterion that keeps its side sums in registers and can rule a
  // boundary out without dividing. Walker holds the running sums: start(left, right) loads
  // them, move(p) passes sample p with moveSample's operations, scores(lw, rw) returns both
  // sides' impurities as scoreSides would, beaten(lw, rw, best) is true only when the
  // boundary's proxy provably cannot exceed best, fellShort(lw, rw, proxy, best) hears of a
  // scored boundary that did not, keep() notes the sums of a new best and kept(left, right)
  // writes them out. A walker with kBlocks also takes long nodes a block of boundaries at a
  // time: summarize(first, last, lwExit, summary) passes samples first..last (lwExit: the left
  // weight after them) writing kSummarySize doubles that begin with its state, save/load write and
  // read that state, and blockBeaten(entry, exit, lwEntry, rwExit, best) is true only when no
  // boundary between the two summaries can exceed best. Only for nodes whose values are all finite;
  // the result is searchBestSplit's, because a boundary ruled out would have failed its strict
  // test.
  template <typename Walker>
  bool walkScreened(UnivariateSplitCandidate& c, size_t minLeafSize, Walker& walker) {
    Stats& left = walkLeft;
    Stats& right = walkRight;
    left.assign(statsSize, R(0));
    loadNodeStats(*this, c, right);
    if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;
    const float* values = this->values->memptr();
    const WeightPrefix<R> prefix = this->prefix();
    const size_t start = c.start;
    const size_t end = c.end;
    if (end + 1 - start < 2 * minLeafSize) return false;
    // Boundaries j (between j - 1 and j) leave minLeafSize samples on either side; the walk's
    // moves past the last of them change nothing it reports.
    const size_t jFirst = start + std::max<size_t>(minLeafSize, 1);
    const size_t jLast = minLeafSize == 0 ? end : end + 1 - minLeafSize;
    walker.start(left, right);
    size_t i = start;
    for (; i + 1 < jFirst; ++i)
      walker.move(i);
    R best = -std::numeric_limits<R>::infinity();
    size_t bestJ = 0;
    R bestLeftWeight = 0, bestRightWeight = 0, bestLeftImpurity = 0, bestRightImpurity = 0;
    const R endPrefix = prefix[end + 1];
    // Blocks of kWalkBlock boundaries, the first starting at jFirst; the rest is walked singly.
    const size_t numBlocks = Walker::kBlocks ? (jLast + 1 - jFirst) / kWalkBlock : 0;
    const R floor = numBlocks >= 2
                        ? surveyBlocks(walker, values, prefix, start, endPrefix, jFirst, numBlocks)
                        : -std::numeric_limits<R>::infinity();
    const double* summaries = walkBlocks.data();
    size_t block = 0;
    size_t blockEnd = numBlocks >= 2 ? jFirst : jLast + 1;
    for (size_t j = jFirst; j <= jLast; ++j) {
      if (j == blockEnd) {
        // A block whose bound lies below both the walk's best and the best boundary the survey
        // saw holds no boundary that could become the best: the walk passes it unscored.
        const size_t last = j + kWalkBlock - 1;
        const double* entry =
            block == 0 ? blockStart : summaries + (block - 1) * Walker::kSummarySize;
        const double* summary = summaries + block * Walker::kSummarySize;
        const R bar = std::max(best, floor);
        ++block;
        blockEnd = block < numBlocks ? j + kWalkBlock : jLast + 1;
        if (bar > -std::numeric_limits<R>::infinity() &&
            walker.blockBeaten(entry, summary, prefix[j - 1] - prefix[start],
                               endPrefix - prefix[last], bar)) {
          walker.load(summary);
          j = last;
          continue;
        }
      }
      walker.move(j - 1);
      // Single-precision tolerance: values within 1e-7 (as floats) count as equal.
      const float tolerated = values[j - 1] + 1e-7f;
      if (tolerated >= values[j]) continue;
      const R leftWeight = prefix[j] - prefix[start];
      const R rightWeight = endPrefix - prefix[j];
      if (bestJ != 0 && walker.beaten(leftWeight, rightWeight, best)) continue;
      const auto [leftImpurity, rightImpurity] = walker.scores(leftWeight, rightWeight);
      const R proxy = splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity);
      // Strict: among equal proxies the lowest boundary stays.
      if (best >= proxy) {
        walker.fellShort(leftWeight, rightWeight, proxy, best);
        continue;
      }
      best = proxy;
      bestJ = j;
      bestLeftWeight = leftWeight;
      bestRightWeight = rightWeight;
      bestLeftImpurity = leftImpurity;
      bestRightImpurity = rightImpurity;
      walker.keep();
    }
    if (bestJ == 0) return false;
    recordSplit(c, bestJ - 1, bestJ, bestLeftWeight, bestRightWeight, bestLeftImpurity,
                bestRightImpurity, nodeShare(c));
    bestLeft.resize(statsSize);
    bestRight.resize(statsSize);
    walker.kept(bestLeft.data(), bestRight.data());
    keepBestSides(c);
    return true;
  }

  // The walk's first pass over a node's blocks: the walker passes each block's samples,
  // summarising the block (its sums at the end, and what its bound needs), and the best proxy
  // of the boundaries that end a block is returned. The walker is left where it began.
  template <typename Walker>
  R surveyBlocks(Walker& walker, const float* values, WeightPrefix<R> prefix, size_t start,
                 R endPrefix, size_t jFirst, size_t numBlocks) {
    static_assert(Walker::kSummarySize <= kMaxSummary, "a walker's state fits blockStart");
    walkBlocks.resize(numBlocks * Walker::kSummarySize);
    walker.save(blockStart);
    R known = -std::numeric_limits<R>::infinity();
    size_t j = jFirst;
    for (size_t b = 0; b < numBlocks; ++b, j += kWalkBlock) {
      const size_t last = j + kWalkBlock - 1;
      const R leftWeight = prefix[last] - prefix[start];
      walker.summarize(j - 1, last - 1, leftWeight, walkBlocks.data() + b * Walker::kSummarySize);
      if (values[last - 1] + 1e-7f >= values[last]) continue;
      const R rightWeight = endPrefix - prefix[last];
      const auto [leftImpurity, rightImpurity] = walker.scores(leftWeight, rightWeight);
      known = std::max(known, splitProxy(leftWeight, leftImpurity, rightWeight, rightImpurity));
    }
    walker.load(blockStart);
    return known;
  }

  // Whether the screened walk applies: every value finite, every weight finite and not
  // negative (so side weights never fall below zero and no sum overflows). Taken once.
  bool screenable() {
    if (screenChecked != values) {
      const float* w = weights->memptr();
      bool weightsOk = true;
      for (size_t k = 0; k < weights->n_elem; ++k)
        weightsOk &= w[k] >= 0.0f && w[k] <= std::numeric_limits<float>::max();
      screenOk = weightsOk && allFinite(values->memptr(), values->n_elem);
      screenChecked = values;
    }
    return screenOk;
  }

  // isFinite of every value, on the bits: a float is NaN or infinite when its exponent is all
  // ones.
  static bool allFinite(const float* first, size_t count) {
    uint32_t infinite = 0;
    for (size_t k = 0; k < count; ++k) {
      uint32_t bits;
      std::memcpy(&bits, first + k, sizeof bits);
      infinite |= static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
    }
    return infinite == 0;
  }

  // The boundary between positions i and j = i + 1 becomes the node's best split.
  void recordSplit(UnivariateSplitCandidate& c, size_t i, size_t j, R leftWeight, R rightWeight,
                   R leftImpurity, R rightImpurity, R nodeShare) const {
    const float* values = this->values->memptr();
    c.threshold = midpoint(values[i], values[j]);
    c.leftStart = c.start;
    c.leftEnd = i;
    c.leftCount = j - c.start;
    c.leftWeight = leftWeight;
    c.leftImpurity = leftImpurity;
    c.rightStart = j;
    c.rightEnd = c.end;
    c.rightCount = c.end + 1 - j;
    c.rightWeight = rightWeight;
    c.rightImpurity = rightImpurity;
    c.gain = nodeShare * (c.impurity - (leftWeight / c.weight * leftImpurity +
                                        rightWeight / c.weight * rightImpurity));
  }

  // Caches the sides of the split recordSplit wrote last, from bestLeft and bestRight.
  void keepBestSides(const UnivariateSplitCandidate& c) {
    childStats.write(c.start, c.end,
                     {{{bestLeft.data(), bestLeft.size()}, {bestRight.data(), bestRight.size()}}});
    // Depth-first growth often splits this node next: start loading where its children go.
    statsTable.prefetch(c.leftStart, c.leftEnd);
    statsTable.prefetch(c.rightStart, c.rightEnd);
  }

  // The stats getStats(c) would return, read in place from the table; throws as it does.
  const R* storedStats(const UnivariateSplitCandidate& c, size_t& size) const {
    const R* stats = nullptr;
    typename StatsCache::Sizes sizes;
    if (!partitionStats.find(c.start, c.end, stats, sizes)) {
      throw std::runtime_error("stats for the given split partition does not exist");
    }
    size = sizes[0];
    return stats;
  }

  // Missing values are NaN and both infinities: anything whose magnitude exceeds the largest
  // double.
  static bool isFinite(float x) {
    return std::fabs(static_cast<double>(x)) <= std::numeric_limits<double>::max();
  }

  // A midpoint that rounds up onto the right value would send that value left; fall back to the
  // left value then.
  static double midpoint(float a, float b) {
    const double mid = 0.5 * static_cast<double>(a) + 0.5 * static_cast<double>(b);
    return mid == static_cast<double>(b) ? static_cast<double>(a) : mid;
  }

  // Share of the total training weight held by the node; by count when there is no weight.
  R nodeShare(const UnivariateSplitCandidate& c) const {
    const R total = unitWeights || !weightPrefix.empty() ? prefix()[weights->n_elem] : R(0);
    if (total > 0) return c.weight / total;
    return static_cast<R>(c.count) / static_cast<R>(values->n_elem);
  }

 private:
  // What getStats(c) returns, copied into out. Read straight from the cache unless the
  // splitter keeps its stats elsewhere (overrides getStats): then through getStats.
  template <typename Self>
  static void loadNodeStats(Self& self, const UnivariateSplitCandidate& c, Stats& out) {
    using Inherited = const Stats& (Splitter::*)(const UnivariateSplitCandidate&);
    if constexpr (std::is_same<decltype(&Self::getStats), Inherited>::value) {
      const R* stats = nullptr;
      typename StatsCache::Sizes sizes;
      if (!self.partitionStats.find(c.start, c.end, stats, sizes)) {
        throw std::runtime_error("stats for the given split partition does not exist");
      }
      out.assign(stats, stats + sizes[0]);
    } else {
      out = self.getStats(c);
    }
  }

  // Boundaries a walker may rule out together; long enough that the bound's cost spreads
  // thin, short enough that the bound stays tight.
  static constexpr size_t kWalkBlock = 64;
  static constexpr size_t kMaxSummary = 8;

  static constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f
  const arma::Row<float>* countChecked = nullptr;
  bool counted = false;
  bool allOnes = false;
  bool unitWeights = false;  // weightPrefix is left empty: prefix()[k] is k
  const arma::Row<float>* screenChecked = nullptr;
  bool screenOk = false;
  Stats walkLeft;
  Stats walkRight;
  std::vector<double> walkBlocks;
  double blockStart[kMaxSummary] = {};
  Stats bestLeft;
  Stats bestRight;
};

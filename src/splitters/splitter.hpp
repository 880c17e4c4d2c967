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

#include "core/parallel.hpp"
#include "core/tie_tolerance.hpp"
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
// Concrete splitters are `final` and implement findBestSplit with one of the walks,
// `searchBestSplit(*this, c, minLeafSize)` (boundary_walk.hpp) or `walkScreened(*this, c,
// minLeafSize, walker)` (screened_walk.hpp), so the per-boundary score and moveSample calls bind
// statically.
template <typename R, typename T>
class Splitter : public SampleWeightPrefix<R> {
 public:
  using Stats = std::vector<R>;
  using StatsCache = RangeStatsCache<R, 1>;
  // Per node: the stats of the left side, then of the right side, of its best split.
  using ChildStatsCache = RangeStatsCache<R, 2>;
  using SplitterBase = Splitter;

  virtual ~Splitter() = default;

  virtual UnivariateSplitCandidate makeRoot() = 0;
  virtual T predict(const UnivariateSplitCandidate& c) = 0;
  // Criterion value of the inclusive range first..last; lower is better.
  virtual R score(const Stats& stats, size_t first, size_t last) = 0;
  virtual R score(const UnivariateSplitCandidate& c) = 0;
  // Searches the node's boundaries; records the best split in c and caches its sides.
  virtual bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) = 0;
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

  // A hint that the tree will have about this many leaves.
  void reserveNodes(size_t count) { statsTable.reserveNodes(count); }

  // The number of runs of values the walk never splits (neighbours within its tolerance): no
  // tree on these values has more leaves.
  size_t valueRuns() const {
    const float* v = values->memptr();
    const size_t n = values->n_elem;
    size_t runs = n == 0 ? 0 : 1;
    for (size_t j = 1; j < n; ++j)
      runs += static_cast<size_t>(!(v[j - 1] + kTieTolerance >= v[j]));
    return runs;
  }

  // Whether the screened walk applies: every value finite, every weight finite and not
  // negative (so side weights never fall below zero and no sum overflows). Taken once, in parts
  // on the threads lent.
  bool screenable() {
    if (screenChecked != values) {
      const float* w = this->weights->memptr();
      const bool weightsFail =
          anyInParts(parallel, this->weights->n_elem, [w](size_t begin, size_t end) {
            bool ok = true;
            for (size_t k = begin; k < end; ++k)
              ok &= w[k] >= 0.0f && w[k] <= std::numeric_limits<float>::max();
            return !ok;
          });
      screenOk = !weightsFail && allFinite(values->memptr(), values->n_elem, parallel);
      screenChecked = values;
    }
    return screenOk;
  }

  // isFinite of every value, on the bits: a float is NaN or infinite when its exponent is all
  // ones. In parts on the threads lent, if any.
  static bool allFinite(const float* first, size_t count, const Parallel* parallel = nullptr) {
    return !anyInParts(parallel, count, [first](size_t begin, size_t end) {
      uint32_t infinite = 0;
      for (size_t k = begin; k < end; ++k) {
        uint32_t bits;
        std::memcpy(&bits, first + k, sizeof bits);
        infinite |= static_cast<uint32_t>((bits & 0x7F800000u) == 0x7F800000u);
      }
      return infinite != 0;
    });
  }

  const arma::Row<float>* values;
  size_t statsSize;
  // Threads lent to the walks of long nodes; null: one thread.
  const Parallel* parallel = nullptr;

 private:
  // Behind both caches: a node's stats and its split's sides share one record.
  RangeStatsTable<R> statsTable{statsSize};

 public:
  ChildStatsCache childStats{statsTable};
  StatsCache partitionStats{statsTable};

 protected:
  Splitter(const arma::Row<float>& values, const arma::Row<float>& weights, size_t statsSize,
           const Parallel* parallel = nullptr)
      : SampleWeightPrefix<R>(weights), values(&values), statsSize(statsSize), parallel(parallel) {
    statsTable.reservePositions(values.n_elem);
  }

  // Root of n positions with everything but the impurity filled in.
  UnivariateSplitCandidate rootCandidate(size_t n) const {
    UnivariateSplitCandidate root;
    root.start = 0;
    root.end = n - 1;
    root.count = n;
    root.weight = this->prefix()[n] - this->prefix()[0];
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

  // Caches the sides of the split recordSplit wrote last, from the walk's best sides.
  void keepBestSides(const UnivariateSplitCandidate& c) {
    childStats.write(c.start, c.end,
                     {{{walk.bestLeft.data(), walk.bestLeft.size()},
                       {walk.bestRight.data(), walk.bestRight.size()}}});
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
    const R total = this->prefixTotal();
    if (total > 0) return c.weight / total;
    return static_cast<R>(c.count) / static_cast<R>(values->n_elem);
  }

 private:
  template <typename Self>
  friend bool searchBestSplit(Self& self, UnivariateSplitCandidate& c, size_t minLeafSize);
  template <typename R2, typename T2, typename Walker>
  friend bool walkScreened(Splitter<R2, T2>& splitter, UnivariateSplitCandidate& c,
                           size_t minLeafSize, Walker& walker);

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

  // The walks' buffers, owned by the splitter: searching a node allocates nothing.
  struct WalkBuffers {
    Stats left;
    Stats right;
    Stats bestLeft;
    Stats bestRight;
    std::vector<double> blocks;  // the screened walk's block summaries
  };
  WalkBuffers walk;
  const arma::Row<float>* screenChecked = nullptr;
  bool screenOk = false;
};

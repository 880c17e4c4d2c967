#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "splitters/bucketed_median_deviation.hpp"
#include "splitters/running_median_deviation.hpp"
#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"
#include "wavelet/wavelet_records.hpp"
#include "wavelet/wavelet_tree_mae.hpp"

// Scores a range by the weighted mean absolute deviation of its targets from
// their weighted median and predicts that median. Every score is one query on a
// wavelet tree built once over the targets in sorted feature order, so no running
// statistics are kept: stats vectors are always empty and moving a sample is free.
class AbsoluteErrorSplitter final : public Splitter<double, float> {
 public:
  // Buckets of ranks for the screening passes: 2^14 buckets of two doubles fill 256 KiB, which
  // stays in the L2 cache beside the streams of ranks, weights and targets.
  static constexpr int kBucketBits = 14;

  // Survivors are scored by sweeps where they cost less than queries.
  static constexpr size_t kSweepByCost = std::numeric_limits<size_t>::max();

  // targets is a 1 x n matrix in the same order as values and weights. The screening keeps
  // about 2^bucketBits buckets of ranks. Nodes with at least sweepFrom survivors score them by
  // sweeps, the others by queries; kSweepByCost chooses by their cost.
  AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                        arma::Mat<float>& targets, int bucketBits = kBucketBits,
                        size_t sweepFrom = kSweepByCost);
  ~AbsoluteErrorSplitter() override = default;

  MedianQuantileStats getMedianQuantileStats(size_t first, size_t last) const {
    return tree.quantileStatsForMedian(toPosition(first), toPosition(last));
  }

  UnivariateSplitCandidate makeRoot() override;
  float predict(const UnivariateSplitCandidate& c) override;

  double score(const Stats& /*stats*/, size_t first, size_t last) override {
    return getMedianQuantileStats(first, last).meanAbsError;
  }
  double score(const UnivariateSplitCandidate& c) override {
    return score(emptyStats, c.start, c.end);
  }

  const Stats& getStats(const UnivariateSplitCandidate& /*c*/) override { return emptyStats; }
  void moveSample(Stats& /*from*/, Stats& /*to*/, size_t /*p*/) override {}

  // The boundary walk's answer, reached in two passes: running median deviations, kept on
  // buckets of ranks and so known only within a slack, and approximate but with a bound on their
  // rounding, rule out every boundary that cannot be the best; the tree scores the few left, in
  // walk order, exactly as the walk would.
  bool findBestSplit(UnivariateSplitCandidate& c, size_t minLeafSize) override;

  const arma::Mat<float>* targets;
  WaveletTreeMAE tree;
  Stats emptyStats;

 private:
  // Targets and weights all finite, weights not negative, and sums that cannot overflow: only
  // then does the rounding bound hold, and the two-pass search run.
  bool boundable = false;
  size_t sweepFrom;
  // Targets and weights whole numbers, their sums far below 2^53: every sum is exact.
  bool wholeSums = false;
  // Weights whole numbers with exact sums in any order (SampleWeightPrefix::countedWeights).
  bool wholeWeights = false;
  double sumAbs = 0.0;  // sum of |weight * target|
  double scale = 0.0;   // sumAbs + largest |target| * sum of weights
  double totalWeight = 0.0;
  double span = 0.0;  // largest target - smallest
  // One side of the boundaries at a time: on buckets of ranks, cheap but with a slack, or on
  // ranks, exact but a cache miss per element once the distinct targets outgrow the cache.
  BucketedMedianDeviation bucketed;
  RunningMedianDeviation ranked;
  int bucketShift = 0;
  // A side's deviation only grows as the side gains elements, so it is estimated at grid points
  // only (every kGrid-th boundary, counted from position 0 so that a parent's and a child's
  // grids agree) and at the two ends of the boundaries its pass scores: between two points, the
  // one below and the one above bound the deviation of every boundary.
  static constexpr size_t kGrid = 4;
  // An estimate: the deviation from the lowest value of the median's bucket, and how far below
  // it the minimal deviation may lie; and at a grid point, where every weighted median of the
  // side lies once the elements up to the next grid point have joined it (unbounded: unknown).
  struct Estimate {
    double deviation = 0.0;
    float slack = 0.0f;
    float low = -std::numeric_limits<float>::infinity();
    float high = std::numeric_limits<float>::infinity();
  };
  // A pass of one side over boundaries lo..hi: the estimates at its two ends (those at grid
  // points are in the side's array), and its running-sum updates, which bound its rounding;
  // pass 0 is none. An exact pass has no slack.
  struct Pass {
    uint32_t id = 0;
    size_t lo = 0;
    size_t hi = 0;
    Estimate atLo;
    Estimate atHi;
    size_t operations = 0;
    bool exact = false;
  };
  // Per grid point g, at g / kGrid: one side's estimate as the last pass over g wrote it (never
  // zeroed: a node reads only the points its passes wrote); and every pass, in order.
  struct SideDeviations {
    std::unique_ptr<double[]> deviation;
    std::unique_ptr<float[]> slack;
    std::unique_ptr<float[]> low;
    std::unique_ptr<float[]> high;
    std::vector<Pass> passes;
  };
  SideDeviations leftSide;   // of the positions from the node's start up to the boundary
  SideDeviations rightSide;  // of the positions from the boundary to the node's end
  uint32_t passes = 0;
  // The passes a child may reuse, by the child's range, and the minimum leaf they were run for.
  struct Inherited {
    Pass left;
    Pass right;
    size_t minLeafSize = 0;
  };
  std::map<std::pair<size_t, size_t>, Inherited> inheritance;
  // Bit j: the walk does not take boundary j for a tie (values j - 1 and j differ by more than
  // its tolerance); bit k: value k is not finite.
  std::vector<uint64_t> distinctFromPrevious;
  std::vector<uint64_t> notFinite;
  size_t scoredBase = 0;          // a multiple of 64, at or below the node's start
  std::vector<uint64_t> scored;   // bit j - scoredBase: the walk scores the node's boundary j
  std::vector<size_t> survivors;  // boundaries the screening leaves to the tree, in walk order
  std::vector<double> wordUpper;  // per word of `scored`: the highest upper end of its blocks
  // Per scored boundary of a node screened without the grid, from its first scored one: the
  // screened proxy, and both sides' slack.
  std::vector<double> denseLower;
  std::vector<float> denseSlack;
  struct Sweep {
    size_t operations;
    bool exact;
  };

  void measureTargets();
  void markBoundaries();
  double roundingBound(size_t operations, size_t nodeSize) const;
  uint32_t newPass();
  Inherited takeInherited(size_t start, size_t end, size_t minLeafSize);
  static bool holds(const SideDeviations& sides, Pass pass, size_t firstScored, size_t lastScored);
  Pass screenLeft(size_t start, size_t firstScored, size_t lastScored, bool exact);
  Pass screenRight(size_t end, size_t firstScored, size_t lastScored, bool exact);
  template <typename At, typename BoundaryOf, typename Candidate, typename Reach>
  Pass screenSide(SideDeviations& side, size_t count, size_t lo, size_t hi, bool exact, At at,
                  BoundaryOf boundaryOf, Candidate candidate, Reach reach);
  template <typename At, typename BoundaryOf, typename Wanted, typename Candidate, typename Reach,
            typename Take>
  Sweep sweepSide(size_t count, bool exact, At at, BoundaryOf boundaryOf, Wanted wanted,
                  Candidate candidate, Reach reach, Take take);
  // Under whole weights only.
  double blockGain(size_t g, float leftLow, float leftHigh, float rightLow, float rightHigh) const;
  bool searchWholeSums(UnivariateSplitCandidate& c, size_t firstScored, size_t lastScored);
  size_t screenEveryBoundary(size_t start, size_t end, size_t firstScored, size_t lastScored,
                             bool exact);
  static Estimate estimateAt(const SideDeviations& side, const Pass& pass, size_t point);
  size_t screenSurvivors(size_t nodeSize, size_t firstScored, size_t lastScored,
                         const Pass& left, const Pass& right);
  bool scoreSurvivors(UnivariateSplitCandidate& c);
  bool sweepPays(size_t count, size_t span) const;
  double answerCost(size_t count, size_t span) const;
  double passCost(size_t size, bool exact) const;
  bool screeningPays(double cost, size_t left) const;

  // The tree holds at most 2^31-1 positions; anything beyond becomes an invalid
  // position and so a neutral answer rather than a wrapped-around one.
  static int toPosition(size_t p) {
    return p <= static_cast<size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(p) : -1;
  }
};

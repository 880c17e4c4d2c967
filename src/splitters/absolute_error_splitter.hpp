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

  // targets is a 1 x n matrix in the same order as values and weights. The screening keeps
  // about 2^bucketBits buckets of ranks.
  AbsoluteErrorSplitter(arma::Row<float>& values, arma::Row<float>& weights,
                        arma::Mat<float>& targets, int bucketBits = kBucketBits);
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
  double scale = 0.0;  // sum of |weight * target| + largest |target| * sum of weights
  double totalWeight = 0.0;
  double span = 0.0;  // largest target - smallest
  // One side of the boundaries at a time: on buckets of ranks, cheap but with a slack, or on
  // ranks, exact but a cache miss per element once the distinct targets outgrow the cache.
  BucketedMedianDeviation bucketed;
  RunningMedianDeviation ranked;
  int bucketShift = 0;
  // A pass of one side: the boundaries it covered (every one its node scores among them),
  // and its running-sum updates, which bound its rounding; pass 0 is none. An exact pass has no
  // slack.
  struct Pass {
    uint32_t id = 0;
    size_t first = 0;
    size_t last = 0;
    size_t operations = 0;
    bool exact = false;
  };
  // Per boundary position: one side's approximate deviation and how far below it the side's
  // minimal deviation may lie, as the last pass covering the position wrote them (never zeroed:
  // a node reads only the boundaries its pass wrote); and every pass, in order.
  struct SideDeviations {
    std::unique_ptr<double[]> deviation;
    std::unique_ptr<float[]> slack;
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
  std::vector<uint64_t> scored;   // bit j - start: the walk scores the node's boundary j
  std::vector<size_t> survivors;  // boundaries the screening leaves to the tree, in walk order
  // Per word of `scored`: the highest screened proxy and slack sum of its boundaries.
  std::vector<double> wordScreened;
  std::vector<double> wordSlack;

  void measureTargets();
  double roundingBound(size_t operations) const;
  uint32_t newPass();
  Inherited takeInherited(size_t start, size_t end, size_t minLeafSize);
  static bool holds(const SideDeviations& sides, Pass pass, size_t firstScored, size_t lastScored);
  Pass screenLeft(size_t start, size_t lastScored, bool exact, bool combine);
  Pass screenRight(size_t start, size_t end, size_t firstScored, bool exact, bool combine);
  template <bool kLeft, typename At, typename BoundaryOf>
  Pass screenSide(SideDeviations& side, size_t start, size_t count, bool exact, bool combine, At at,
                  BoundaryOf boundaryOf);
  void clearWords();
  size_t screenSurvivors(size_t start, double bound);

  // The tree holds at most 2^31-1 positions; anything beyond becomes an invalid
  // position and so a neutral answer rather than a wrapped-around one.
  static int toPosition(size_t p) {
    return p <= static_cast<size_t>(std::numeric_limits<int>::max()) ? static_cast<int>(p) : -1;
  }
};

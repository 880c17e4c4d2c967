#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/tie_tolerance.hpp"
#include "splitters/splitter.hpp"
#include "tree/univariate_split_candidate.hpp"

// The boundary walk over one node of a Splitter: every boundary in order, each side's stats
// carried along as running sums, every boundary scored. Self is the concrete splitter type:
// when it is final, every score and moveSample call below is bound at compile time.
template <typename Self>
bool searchBestSplit(Self& self, UnivariateSplitCandidate& c, size_t minLeafSize) {
  using Base = typename Self::SplitterBase;
  using Stats = typename Base::Stats;
  using R = typename Stats::value_type;
  Base& base = self;
  Stats& left = base.walk.left;
  Stats& right = base.walk.right;
  left.assign(self.statsSize, R(0));
  Base::loadNodeStats(self, c, right);
  if (c.count < 2 * minLeafSize || c.weight <= 0 || c.end < c.start + 1) return false;

  Stats& bestLeft = base.walk.bestLeft;
  Stats& bestRight = base.walk.bestRight;
  bestLeft.resize(left.size());
  bestRight.resize(right.size());
  const float* values = self.values->memptr();
  const WeightPrefix<R> prefix = base.prefix();
  const R nodeShare = base.nodeShare(c);
  const size_t start = c.start;
  const size_t end = c.end;
  auto moveToLeft = Self::sampleMover(self, right, left);
  R best = -std::numeric_limits<R>::infinity();
  bool found = false;

  for (size_t i = start, j = start + 1; j <= end; ++i, ++j) {
    if (!Base::isFinite(values[j])) break;
    moveToLeft(i);
    if (j - start < minLeafSize) continue;
    if (end + 1 - j < minLeafSize) break;
    if (!Base::isFinite(values[i])) throw std::runtime_error("NaN value passed to findBestSplit");
    const float tolerated = values[i] + kTieTolerance;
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

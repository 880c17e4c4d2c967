#include "splitters/bucketed_median_deviation.hpp"

#include <cmath>
#include <limits>

#include "splitters/present_bits.hpp"


int BucketedMedianDeviation::shiftFor(size_t sigma, int bucketBits) {
  int shift = 0;
  while ((sigma >> shift) > (size_t{1} << bucketBits))
    ++shift;
  return shift;
}

void BucketedMedianDeviation::reset(const std::vector<float>& values, int shift) {
  sigma_ = values.size();
  shift_ = shift;
  const size_t count = sigma_ == 0 ? 0 : ((sigma_ - 1) >> shift) + 1;
  extents_.resize(count);
  for (size_t b = 0; b < count; ++b) {
    const double low = values[b << shift];
    const double width = (values[highestRank(b)] - low) * (1.0 + 0x1p-21);
    // The highest value, widened, and rounded upward to a float (below a finite high, the float
    // is finite).
    const double high = low + width;
    float highest = static_cast<float>(high);
    if (static_cast<double>(highest) < high) highest = nextUp(highest);
    extents_[b] = {low, width, static_cast<float>(low), highest};
  }
  buckets_.assign(count, Sums{});
  present_.assign((count + 63) / 64, 0);
  running_ = Running{};
}

void BucketedMedianDeviation::clear() {
  // Only the present buckets hold sums: small nodes clear no more than they filled.
  clearPresent(present_, buckets_);
  running_ = Running{};
}

BucketedMedianDeviation::Running BucketedMedianDeviation::moveMedian(Running s) const {
  const double half = s.weight * 0.5;
  while (s.weightBelow > half) {
    const int below = previousSetBit(present_, s.median);
    if (below < 0) break;
    ++s.operations;
    s.median = below;
    s.weightBelow -= buckets_[below].weight;
    s.weightedBelow -= buckets_[below].weighted;
  }
  for (;;) {
    const Sums& at = buckets_[s.median];
    if (s.weightBelow + at.weight > half) break;
    const int above = nextSetBit(present_, s.median);
    if (above < 0) break;
    ++s.operations;
    s.weightBelow += at.weight;
    s.weightedBelow += at.weighted;
    s.median = above;
  }
  return s;
}

// Let S be the multiset and B what is added, of weight at most reach. A weighted median m of
// S + B has at most half their weight below it and at most half above, so S's weight below m is
// at most W/2 + reach/2 and S's weight at or below m at least W/2 - reach/2 (W: S's weight). Hence
// m is at least the lowest value of S whose cumulative weight reaches W/2 - reach/2, and at most
// the lowest whose cumulative weight passes W/2 + reach/2: in buckets, at least the lowest value
// of the first bucket whose cumulative weight reaches the one, at most the highest of the first
// that passes the other. Weights must be whole numbers, so that those sums are exact.
void BucketedMedianDeviation::medianSpan(const Running& s, const Sums* buckets, double reach,
                                         Estimate& e) const {
  const double lowTarget = s.weight * 0.5 - reach * 0.5;
  const double highTarget = s.weight * 0.5 + reach * 0.5;
  // The median bucket holds the weight past half: the first bucket reaching lowTarget is it or
  // one below, the first passing highTarget it or one above.
  if (lowTarget > 0.0) {
    int bucket = s.median;
    double below = s.weightBelow;
    while (below >= lowTarget) {
      bucket = previousSetBit(present_, bucket);
      below -= buckets[bucket].weight;
    }
    e.low = extents_[static_cast<size_t>(bucket)].lowest;
  }
  if (highTarget < s.weight) {
    int bucket = s.median;
    double through = s.weightBelow + buckets[bucket].weight;
    while (through <= highTarget) {
      bucket = nextSetBit(present_, bucket);
      through += buckets[bucket].weight;
    }
    e.high = extents_[static_cast<size_t>(bucket)].highest;
  }
}

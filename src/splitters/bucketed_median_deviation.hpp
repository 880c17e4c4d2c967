#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/kept_or_zero.hpp"

// Total weighted absolute deviation from the weighted median of a growing multiset of ranked
// values, kept on buckets of consecutive ranks rather than on ranks, so that its arrays stay in
// cache however many distinct values there are. The answer is an interval: the deviation from
// the lowest value of the median's bucket, which no deviation undercuts, and a slack below it
// that the minimal deviation cannot pass. With one rank per bucket the slack is zero.
class BucketedMedianDeviation {
 public:
  struct Estimate {
    double deviation;  // from the lowest value of the median bucket, so at least the minimum
    float slack;       // rounded upward: the minimum is at least deviation - slack
    // Every weighted median of the multiset with elements of total weight up to `reach` added
    // lies in low..high (see medianSpan); unbounded when not asked for.
    float low;
    float high;
  };
  // One element to insert; wanted: estimate after it, with the span of medians for `reach`
  // (negative: none).
  struct Element {
    int rank;
    float weight;
    float value;
    bool wanted;
    double reach;
  };

  // Ranks per bucket, as a shift, that keeps the bucket count near 2^bucketBits.
  static int shiftFor(size_t sigma, int bucketBits);

  // values: the distinct values, ascending, indexed by rank. Forgets every element.
  void reset(const std::vector<float>& values, int shift);
  // Forgets every element, keeping the values and buckets of the last reset.
  void clear();
  // value is the rank's value, which the caller reads in sequence rather than by rank;
  // weights are not negative.
  void insert(int rank, double weight, double value) {
    add(running_, buckets_.data(), present_.data(), shift_, rank, weight, value);
  }
  Estimate estimate(double reach = -1.0) { return estimateOf(running_, buckets_.data(), reach); }
  // insert(element(k)) for k < count, and take(k, estimate()) after each wanted one, with the
  // running sums held in registers across the loop: the estimate works on a copy, as sums whose
  // address a call takes live in memory, every addition a load and a store. Only the elements
  // next(k) names, the first at or after k that may be wanted, are asked whether they are; the
  // others are plain(k), never wanted.
  template <class Plain, class Elements, class Next, class Take>
  void sweep(size_t count, Plain plain, Elements element, Next next, Take take) {
    Running s = running_;
    Sums* const buckets = buckets_.data();
    uint64_t* const present = present_.data();
    const int shift = shift_;
    for (size_t k = 0; k < count; ++k) {
      for (const size_t stop = std::min<size_t>(next(k), count); k < stop; ++k) {
        const Element e = plain(k);
        add(s, buckets, present, shift, e.rank, e.weight, e.value);
      }
      if (k == count) break;
      const Element e = element(k);
      add(s, buckets, present, shift, e.rank, e.weight, e.value);
      if (!e.wanted) continue;
      Running estimated = s;
      take(k, estimateOf(estimated, buckets, e.reach));
      s = estimated;
    }
    running_ = s;
  }
  // Additions and subtractions on running sums since reset: the bound on rounding grows with it.
  size_t operations() const { return running_.operations; }

  // std::nextafter(x, +inf) for a finite x, without the library call: one unit of the bits up
  // from a positive x, one down from a negative one, and the least subnormal from either zero.
  static float nextUp(float x) {
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
  }

 private:
  struct Sums {
    double weight = 0.0;
    double weighted = 0.0;  // weight * value
  };
  struct Running {
    int median = -1;             // bucket holding the median; -1 when empty
    double weightBelow = 0.0;    // of the buckets below the median's
    double weightedBelow = 0.0;  // weight * value of the buckets below the median's
    double weight = 0.0;
    double weighted = 0.0;
    size_t operations = 0;
    int measured = -1;   // the bucket low and width are of
    double low = 0.0;    // lowest value of the bucket
    double width = 0.0;  // highest value - lowest, widened by 2^-21
  };
  // Per bucket: its lowest value, and its highest less lowest widened by 2^-21. The values are
  // scattered over a long array, read anew each time the median changes bucket otherwise; and
  // the spans' ends, taken at every grid point, rounded once here.
  struct Extent {
    double low;
    double width;
    // The ends of a span that stops in the bucket: low as a float, and low + width rounded upward
    // to one.
    float lowest;
    float highest;
  };
  size_t sigma_ = 0;
  int shift_ = 0;
  std::vector<Extent> extents_;
  std::vector<Sums> buckets_;      // zero for every bucket without an element
  std::vector<uint64_t> present_;  // bit b: some element lies in bucket b
  Running running_;

  static void add(Running& s, Sums* buckets, uint64_t* present, int shift, int rank, double weight,
                  double value) {
    ++s.operations;
    const int bucket = rank >> shift;
    const double weighted = weight * value;
    buckets[bucket].weight += weight;
    buckets[bucket].weighted += weighted;
    present[bucket >> 6] |= uint64_t{1} << (bucket & 63);
    s.weight += weight;
    s.weighted += weighted;
    if (s.median < 0) s.median = bucket;
    // Below the median or not is as good as random: adding zero spares a mispredicted branch.
    const bool below = bucket < s.median;
    s.weightBelow += keptOrZero(below, weight);
    s.weightedBelow += keptOrZero(below, weighted);
  }

  Estimate estimateOf(Running& s, const Sums* buckets, double reach) const {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    if (s.median < 0) return {0.0, 0.0f, -kInf, kInf};
    const double half = s.weight * 0.5;
    if (s.weightBelow > half || s.weightBelow + buckets[s.median].weight <= half) {
      s = moveMedian(s);
    }
    // Every element of the median bucket and above lies at or above its lowest value.
    if (s.median != s.measured) measure(s);
    const double low = s.low;
    const double deviation = (low * s.weightBelow - s.weightedBelow) +
                             ((s.weighted - s.weightedBelow) - low * (s.weight - s.weightBelow));
    // From the bucket's lowest value up to the median the deviation falls with a slope of at most
    // the weight above less the weight below. The rounding of the weights is the caller's bound;
    // the factor in the width and the addend cover the rounding of high - low, of the products
    // and of the conversion to float, normal or subnormal, so the float is never below the exact
    // product. A bucket of one value present has none.
    const double falling = s.weight - 2.0 * s.weightBelow;
    const double slack = falling > 0.0 && s.width > 0.0 ? falling * s.width + 1e-44 : 0.0;
    Estimate e{deviation, static_cast<float>(slack), -kInf, kInf};
    if (reach < 0.0) return e;
    // Mostly both ends of the span lie in the median's bucket (medianSpan's loops stop at once).
    const double lowTarget = s.weight * 0.5 - reach * 0.5;
    const double highTarget = s.weight * 0.5 + reach * 0.5;
    if (lowTarget > 0.0 && s.weightBelow < lowTarget && highTarget < s.weight &&
        s.weightBelow + buckets[s.median].weight > highTarget) {
      const Extent& extent = extents_[static_cast<size_t>(s.median)];
      e.low = extent.lowest;
      e.high = extent.highest;
      return e;
    }
    medianSpan(s, buckets, reach, e);
    return e;
  }
  void medianSpan(const Running& s, const Sums* buckets, double reach, Estimate& e) const;

  void measure(Running& s) const {
    s.measured = s.median;
    s.low = extents_[static_cast<size_t>(s.median)].low;
    s.width = extents_[static_cast<size_t>(s.median)].width;
  }
  size_t highestRank(size_t bucket) const {
    const size_t last = ((bucket + 1) << shift_) - 1;
    return last < sigma_ ? last : sigma_ - 1;
  }
  // Moves the median to the lowest bucket at which the cumulative weight exceeds half the total.
  Running moveMedian(Running s) const;
};

#pragma once

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "tree/univariate_split_candidate.hpp"

// Walkers of a two-class node for walkScreened (screened_walk.hpp). Score is the criterion:
// scores(l0, l1, r0, r1, lw, rw) gives both sides' impurities, beaten(l0, l1, r0, r1, lw, rw,
// best) whether the boundary provably cannot beat best, and reach(lw, rw, proxy, best) how
// much further the left weight may grow before a boundary whose exact proxy fell short of
// best could catch up with it, on whole-number weights (0: no bound).

// The four class sums as doubles in registers. A sample's weight goes to its class and +0.0
// to the other: adding +0.0 leaves a left sum as it is (starting at +0.0, it can never be
// -0.0), and subtracting it leaves any right sum as it is.
template <typename Score>
struct TwoClassWalker {
  const unsigned long* label;
  const float* weight;
  double l0 = 0, l1 = 0, r0 = 0, r1 = 0;
  double kept0 = 0, kept1 = 0, kept2 = 0, kept3 = 0;

  void start(const std::vector<double>& left, const std::vector<double>& right) {
    l0 = left[0];
    l1 = left[1];
    r0 = right[0];
    r1 = right[1];
  }
  void move(size_t p) {
    uint64_t bits;
    const double w = weight[p];
    std::memcpy(&bits, &w, sizeof bits);
    const uint64_t toOne = uint64_t{0} - static_cast<uint64_t>(label[p] != 0);
    const uint64_t bits0 = bits & ~toOne;
    const uint64_t bits1 = bits & toOne;
    double w0, w1;
    std::memcpy(&w0, &bits0, sizeof w0);
    std::memcpy(&w1, &bits1, sizeof w1);
    l0 += w0;
    r0 -= w0;
    l1 += w1;
    r1 -= w1;
  }
  std::pair<double, double> scores(double lw, double rw) const {
    return Score::scores(l0, l1, r0, r1, lw, rw);
  }
  bool beaten(double lw, double rw, double best) const {
    return Score::beaten(l0, l1, r0, r1, lw, rw, best);
  }
  // Float sums pass no block unscored.
  static constexpr bool kBlocks = false;
  static constexpr bool kSurveyInParts = false;
  static constexpr bool kReachInParts = false;
  static constexpr size_t kSummarySize = 0;
  void save(double*) const {}
  void load(const double*) {}
  void summarize(size_t, size_t, double, double*) {}
  bool blockBeaten(const double*, const double*, double, double, double) const { return false; }
  void scoredEnd(double, double*) const {}
  void fellShort(double, double, double, double) {}
  void keep() {
    kept0 = l0;
    kept1 = l1;
    kept2 = r0;
    kept3 = r1;
  }
  void kept(double* left, double* right) const {
    left[0] = kept0;
    left[1] = kept1;
    right[0] = kept2;
    right[1] = kept3;
  }
};

// For weights that are whole numbers (SampleWeightPrefix::countedWeights): every running
// sum is an exact integer, so integers hold them, the right side is the node minus the left,
// and each converts to the very double the running sums would hold. Each side's weight then
// equals its class total, which lets the criterion bound how far the proxy moves per unit of
// weight: the boundaries it cannot reach are not scored.
template <typename Score>
struct CountedTwoClassWalker {
  const unsigned long* label;
  const float* weight;
  int64_t left0 = 0, left1 = 0, node0 = 0, node1 = 0;
  int64_t kept0 = 0, kept1 = 0;
  double skipBelow = 0;

  void start(const std::vector<double>& left, const std::vector<double>& right) {
    left0 = static_cast<int64_t>(left[0]);
    left1 = static_cast<int64_t>(left[1]);
    node0 = static_cast<int64_t>(right[0]) + left0;
    node1 = static_cast<int64_t>(right[1]) + left1;
    skipBelow = 0;
  }
  void move(size_t p) {
    const int64_t w = static_cast<int64_t>(weight[p]);
    const int64_t w1 = onesOf(p);
    left1 += w1;
    left0 += w - w1;
  }
  // Sample p's weight when its class is 1, else 0.
  int64_t onesOf(size_t p) const {
    return static_cast<int64_t>(weight[p]) & (int64_t{0} - static_cast<int64_t>(label[p] != 0));
  }
  std::pair<double, double> scores(double lw, double rw) const {
    return Score::countedScores(left0, left1, node0 - left0, node1 - left1, lw, rw);
  }
  // Only the bound: measured, it outruns the division-free test here.
  bool beaten(double lw, double, double) const { return lw < skipBelow; }

  // A block's summary is the left class totals at its end; integers add them up in any order,
  // so the survey may count the blocks in parts and add up the parts after. Then the proxy
  // there when the survey scored it, else NaN: the bound of the block and of the next one each
  // take it for a corner, which saves them the log2 calls of entropy.
  static constexpr bool kBlocks = true;
  static constexpr bool kSurveyInParts = true;
  static constexpr bool kReachInParts = false;
  static constexpr size_t kSummarySize = 3;
  void save(double* state) const {
    state[0] = static_cast<double>(left0);
    state[1] = static_cast<double>(left1);
    state[2] = std::numeric_limits<double>::quiet_NaN();
  }
  // The survey's proxy is proxyAt of the summary's totals: a counted side weight is its class
  // totals' sum exactly.
  void scoredEnd(double proxy, double* summary) const { summary[2] = proxy; }
  void load(const double* state) {
    left0 = static_cast<int64_t>(state[0]);
    left1 = static_cast<int64_t>(state[1]);
  }
  // lwExit, the weight prefix at the block's end, is left0 + left1 exactly.
  void summarize(size_t first, size_t last, double lwExit, double* summary) {
    summarizeAfter(left1 + onesIn(first, last), lwExit, summary);
  }
  // The weight of class 1 among samples first..last. Every survey passes each sample of its
  // node through here, so four go at a time in 32-bit lanes: a whole weight up to 2^24
  // converts exactly, and a lane adds at most 32 of them (below 2^29) before it is emptied
  // into the total. Integers, so the order of the adds changes nothing.
  int64_t onesIn(size_t first, size_t last) const {
    int64_t total = 0;
    size_t p = first;
#ifdef __SSE2__
    static_assert(sizeof(unsigned long) == 8, "a label is two 32-bit halves");
    constexpr size_t kRound = 128;
    while (p + 4 <= last + 1) {
      const size_t roundEnd = std::min(last + 1, p + kRound);
      __m128i lanes = _mm_setzero_si128();
      for (; p + 4 <= roundEnd; p += 4) {
        const __m128i w = _mm_cvttps_epi32(_mm_loadu_ps(weight + p));
        // A label is not 0 when either 32-bit half of it is not: the halves of four labels
        // gathered into two vectors (moved as bits, never as floats).
        const __m128 first2 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(label + p)));
        const __m128 next2 =
            _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(label + p + 2)));
        const __m128i low =
            _mm_castps_si128(_mm_shuffle_ps(first2, next2, _MM_SHUFFLE(2, 0, 2, 0)));
        const __m128i high =
            _mm_castps_si128(_mm_shuffle_ps(first2, next2, _MM_SHUFFLE(3, 1, 3, 1)));
        const __m128i zero = _mm_cmpeq_epi32(_mm_or_si128(low, high), _mm_setzero_si128());
        lanes = _mm_add_epi32(lanes, _mm_andnot_si128(zero, w));
      }
      int32_t lane[4];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), lanes);
      total += (int64_t{lane[0]} + lane[1]) + (int64_t{lane[2]} + lane[3]);
    }
#endif
    for (; p <= last; ++p)
      total += onesOf(p);
    return total;
  }
  // The walker at a block's end, class 1 having weighed `leftOnes` on the left by then.
  void summarizeAfter(int64_t leftOnes, double lwExit, double* summary) {
    left1 = leftOnes;
    left0 = static_cast<int64_t>(lwExit) - left1;
    save(summary);
  }
  int64_t leftOnes() const { return left1; }
  // The proxy is convex in the left class totals (each side's weight times its impurity is
  // concave in its class totals), and along a block both totals only grow, so no boundary of
  // the block scores above the best corner of the box its entry and exit totals span. Corners
  // and boundaries are computed to within 20 ulp of the node weight; 1e-12 of the magnitudes
  // covers both.
  bool blockBeaten(const double* entry, const double* exit, double, double, double best) const {
    const int64_t low0 = static_cast<int64_t>(entry[0]), low1 = static_cast<int64_t>(entry[1]);
    const int64_t high0 = static_cast<int64_t>(exit[0]), high1 = static_cast<int64_t>(exit[1]);
    const double atEntry = std::isnan(entry[2]) ? proxyAt(low0, low1) : entry[2];
    const double atExit = std::isnan(exit[2]) ? proxyAt(high0, high1) : exit[2];
    const auto beats = [&](double highest) {
      const double slack =
          1e-12 * (static_cast<double>(node0 + node1) + std::fabs(best) + std::fabs(highest));
      return highest + slack <= best;
    };
    if constexpr (Score::kEdgeSlopes) {
      // The other two corners bounded from the entry, along the edge that moves one class: a
      // convex function lies below its tangent's rise from the far end. Most blocks fall short
      // on that already, with one log2 per corner instead of the criterion's four.
      const double lowHigh = edgeBound(atEntry, high1 - low1, high1, node1 - high1, low0 + high1);
      const double highLow = edgeBound(atEntry, high0 - low0, high0, node0 - high0, high0 + low1);
      if (beats(std::max(std::max(atEntry, lowHigh), std::max(highLow, atExit)))) return true;
    }
    return beats(std::max(std::max(atEntry, proxyAt(low0, high1)),
                          std::max(proxyAt(high0, low1), atExit)));
  }
  // A bound on the proxy at a corner `gain` units of one class beyond a corner whose proxy is
  // `from`, the corner holding `own` of that class on the left, `ownRight` on the right and
  // `left` in all on the left. Along the edge the proxy is convex in the class's left total,
  // so it rises by at most gain times its slope at the far corner, Score::edgeSlope, which
  // needs every total there positive (else no bound: infinity). The slope's own rounding,
  // times at most the node weight, lies far inside the margin of blockBeaten.
  double edgeBound(double from, int64_t gain, int64_t own, int64_t ownRight, int64_t left) const {
    if (gain == 0) return from;
    const int64_t right = (node0 + node1) - left;
    if (own <= 0 || ownRight <= 0 || left <= 0 || right <= 0) {
      return std::numeric_limits<double>::infinity();
    }
    return from + static_cast<double>(gain) * Score::edgeSlope(own, ownRight, left, right);
  }
  void fellShort(double lw, double rw, double proxy, double best) {
    const double reach = Score::reach(lw, rw, proxy, best);
    if (reach > 0) skipBelow = lw + reach;
  }
  void keep() {
    kept0 = left0;
    kept1 = left1;
  }
  // The walk's proxy of a boundary whose left side holds c0 and c1.
  double proxyAt(int64_t c0, int64_t c1) const {
    const double lw = static_cast<double>(c0 + c1);
    const double rw = static_cast<double>((node0 - c0) + (node1 - c1));
    const auto [leftImpurity, rightImpurity] =
        Score::countedScores(c0, c1, node0 - c0, node1 - c1, lw, rw);
    return splitProxy(lw, leftImpurity, rw, rightImpurity);
  }
  void kept(double* left, double* right) const {
    left[0] = static_cast<double>(kept0);
    left[1] = static_cast<double>(kept1);
    right[0] = static_cast<double>(node0 - kept0);
    right[1] = static_cast<double>(node1 - kept1);
  }
};

#pragma once

#include <armadillo>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/fresh_pages.hpp"
#include "core/parallel.hpp"

// The weight of the positions before k, for k = 0..n. When every weight is 1 that is k itself:
// then no array of n + 1 sums is written or read. The sums such an array would hold are the
// exact integers k either way (below 2^53), so both forms give the same bits.
template <typename R>
struct WeightPrefix {
  const R* sums = nullptr;  // nullptr: every weight is 1
  R operator[](size_t k) const { return sums == nullptr ? static_cast<R>(k) : sums[k]; }
};

// The weights of a sorted feature (one per position, borrowed) summed once into the prefix
// every side weight is read from, with what the weights allow a walk: whole numbers can be
// counted in integers, in any order.
template <typename R>
class SampleWeightPrefix {
 public:
  explicit SampleWeightPrefix(const arma::Row<float>& weights) : weights(&weights) {}

  // prefix[k + 1] = prefix[k] + (R)w[k], summed in position order. The weights are checked in
  // parts on the threads lent, if any.
  void buildWeightPrefix(const Parallel* parallel = nullptr) {
    const size_t n = weights->n_elem;
    // Appended, not assigned: zeroing n + 1 sums first would cost a pass of its own.
    sums.clear();
    // Every weight 1: prefix() answers k without an array.
    unitWeights = countedWeights(parallel) && allOnes;
    built = true;
    if (unitWeights) return;
    reserveFresh(sums, n + 1);
    sums.push_back(R(0));
    const float* w = weights->memptr();
    if (countedWeights()) {
      // Every prefix is an exact integer: integers add it up without the float adds' latency.
      int64_t sum = 0;
      for (size_t k = 0; k < n; ++k) {
        sum += static_cast<int64_t>(w[k]);
        sums.push_back(static_cast<R>(sum));
      }
      return;
    }
    R sum = 0;
    for (size_t k = 0; k < n; ++k) {
      sum = sum + static_cast<R>(w[k]);
      sums.push_back(sum);
    }
  }

  // Whether every weight is a whole number from 0 to 2^24 and there are at most 2^29 of them:
  // then every sum of weights is an exact integer below 2^53, whatever order it is added in,
  // and starts from +0.0 like the float sums (which can never reach -0.0 from there).
  // Both tests are order-free: in parts on the threads lent, if any, they answer the same.
  bool countedWeights(const Parallel* parallel = nullptr) {
    if (countChecked != weights) {
      const float* w = weights->memptr();
      const size_t n = weights->n_elem;
      const size_t parts = partsFor(parallel, n);
      // Per part: whether a weight is not whole (bit 0) and whether one is not 1 (bit 1).
      std::vector<uint32_t> found(parts, 0);
      runParts(parallel, parts, [&](size_t part) {
        const auto [begin, end] = partRange(n, parts, part);
        uint32_t fails = 0;
        uint32_t notOne = 0;
        for (size_t k = begin; k < end; ++k) {
          const bool inRange = w[k] >= 0.0f && w[k] <= 16777216.0f;
          const float checked = inRange ? w[k] : 0.5f;
          fails |=
              static_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(checked)) != checked);
          uint32_t bits;
          std::memcpy(&bits, w + k, sizeof bits);
          notOne |= bits ^ kOneBits;
        }
        found[part] = (fails != 0 ? 1u : 0u) | (notOne != 0 ? 2u : 0u);
      });
      uint32_t any = 0;
      for (const uint32_t f : found)
        any |= f;
      counted = (any & 1u) == 0 && n <= (size_t{1} << 29);
      allOnes = (any & 2u) == 0;
      countChecked = weights;
    }
    return counted;
  }

  // Read only once buildWeightPrefix has run.
  WeightPrefix<R> prefix() const { return {unitWeights ? nullptr : sums.data()}; }

  // The weight of every position; zero before the prefix is built.
  R prefixTotal() const { return built ? prefix()[weights->n_elem] : R(0); }

  const arma::Row<float>* weights;

 private:
  static constexpr uint32_t kOneBits = 0x3f800000u;  // 1.0f
  std::vector<R> sums;
  const arma::Row<float>* countChecked = nullptr;
  bool counted = false;
  bool allOnes = false;
  bool unitWeights = false;  // sums is left empty: prefix()[k] is k
  bool built = false;
};

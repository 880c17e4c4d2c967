#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// log2(c / t) * (c / t), the term a class of weight c adds to the entropy of a side of weight
// t, looked up for whole weights 0 < c <= t <= kMaxTotal instead of calling log2. Each entry
// is computed by the very expression the entropy evaluates, so a lookup returns its bits. Small
// nodes, where no boundary can be ruled out unscored, make most of a deep tree's log2 calls.
class EntropyTerms {
 public:
  static constexpr int64_t kMaxTotal = 256;

  // The terms of a side of weight t, indexed by c (entry 0 is unused).
  static const double* side(int64_t t) { return table().data() + rowStart(t); }

 private:
  static size_t rowStart(int64_t t) { return static_cast<size_t>(t * (t + 1) / 2); }

  static const std::vector<double>& table() {
    static const std::vector<double> terms = [] {
      std::vector<double> all(rowStart(kMaxTotal + 1), 0.0);
      for (int64_t t = 1; t <= kMaxTotal; ++t) {
        const double total = static_cast<double>(t);
        for (int64_t c = 1; c <= t; ++c) {
          const double share = static_cast<double>(c) / total;
          all[rowStart(t) + static_cast<size_t>(c)] = std::log2(share) * share;
        }
      }
      return all;
    }();
    return terms;
  }
};

#include "univariate/missing_values.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/fresh_pages.hpp"

namespace missing_values {

namespace {

using Packed = unsigned long long;

constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kZeroKey = kSignBit;  // the key of both zeros
constexpr size_t kSmallSort = 256;

// Unsigned key whose order is the order of the finite floats. Flipping the sign bit of a
// positive float and every bit of a negative one makes the bit patterns ascend with the values.
uint32_t keyOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if (bits == kSignBit) bits = 0;  // -0.0 == +0.0: one key, so their positions stay in order
  return (bits & kSignBit) != 0 ? ~bits : (bits | kSignBit);
}

float valueOfKey(uint32_t key) {
  const uint32_t bits = (key & kSignBit) != 0 ? (key & ~kSignBit) : ~key;
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// Digits of the radix sort: three of 11 bits keep each pass's counters and write streams
// within the first-level cache, where two of 16 bits would scatter to 65536 streams.
constexpr unsigned kDigitBits = 11;
constexpr size_t kDigits = 3;
constexpr size_t kBuckets = size_t{1} << kDigitBits;

using DigitCounts = std::array<std::array<size_t, kBuckets>, kDigits>;

size_t digitOf(Packed packed, size_t digit) {
  return static_cast<size_t>(packed >> (32 + kDigitBits * digit)) & (kBuckets - 1);
}

// Stable least-significant-digit radix sort of key << 32 | position by the key, whose digit
// counts the caller has taken. Digits on which all keys agree are skipped. The last pass
// hands the sorted entries to emit(rank, entry) instead of writing them back; returns false,
// without calling emit, when no digit needs a pass (the entries are in order already). spare
// is room for n entries that emit fills only in the last pass: with an odd number of passes
// the last one reads data, so the ones before may use spare instead of fresh pages.
template <typename Emit>
bool radixSortByKey(Packed* data, size_t n, DigitCounts& counts, Packed* spare, Emit emit) {
  size_t passes[kDigits];
  size_t numPasses = 0;
  for (size_t d = 0; d < kDigits; ++d) {
    if (counts[d][digitOf(data[0], d)] != n) passes[numPasses++] = d;
  }
  if (numPasses == 0) return false;
  const bool lend = numPasses % 2 == 1;
  std::unique_ptr<Packed[]> owned(numPasses > 1 && !lend ? new Packed[n] : nullptr);
  populateFreshPages(owned.get(), n * sizeof(Packed));
  Packed* const scratch = lend ? spare : owned.get();
  Packed* from = data;
  for (size_t pass = 0; pass < numPasses; ++pass) {
    const size_t d = passes[pass];
    size_t* next = counts[d].data();
    size_t offset = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const size_t count = next[b];
      next[b] = offset;
      offset += count;
    }
    if (pass + 1 == numPasses) {
      for (size_t i = 0; i < n; ++i)
        emit(next[digitOf(from[i], d)]++, from[i]);
      return true;
    }
    Packed* to = from == data ? scratch : data;
    for (size_t i = 0; i < n; ++i)
      to[next[digitOf(from[i], d)]++] = from[i];
    from = to;
  }
  return true;
}

// Positions beyond 32 bits do not fit beside the key: sort positions by value instead.
void sortWidePositions(const float* first, size_t stride, SortedValues& sorted) {
  Packed* order = sorted.order.memptr();
  std::stable_sort(order, order + sorted.order.n_elem, [first, stride](Packed a, Packed b) {
    return first[a * stride] < first[b * stride];
  });
  for (size_t k = 0; k < sorted.order.n_elem; ++k)
    sorted.values[k] = first[order[k] * stride];
}

}  // namespace

SortedValues sortFinite(const float* first, size_t count, size_t stride) {
  SortedValues sorted;
  if (count > (Packed{1} << 32)) {
    for (size_t p = 0; p < count; ++p) {
      if (isMissing(first[p * stride])) sorted.missing.push_back(p);
    }
    sorted.order.set_size(count - sorted.missing.size());
    sorted.values.set_size(sorted.order.n_elem);
    size_t k = 0;
    for (size_t p = 0; p < count; ++p) {
      if (!isMissing(first[p * stride])) sorted.order[k++] = p;
    }
    sortWidePositions(first, stride, sorted);
    return sorted;
  }

  // One pass reads the feature: the finite values become packed entries, and on long inputs
  // the digits of their keys are counted for the sort on the way.
  std::unique_ptr<Packed[]> entries(new Packed[count]);
  populateFreshPages(entries.get(), count * sizeof(Packed));
  std::unique_ptr<DigitCounts> counts;
  size_t numFinite = 0;
  if (count > kSmallSort) {
    static_assert(kDigits == 3 && kDigits * kDigitBits >= 32, "three digits cover the key");
    counts = std::make_unique<DigitCounts>();
    size_t* low = (*counts)[0].data();
    size_t* middle = (*counts)[1].data();
    size_t* high = (*counts)[2].data();
    for (size_t p = 0; p < count; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        sorted.missing.push_back(p);
        continue;
      }
      const uint32_t key = keyOf(value);
      ++low[key & (kBuckets - 1)];
      ++middle[(key >> kDigitBits) & (kBuckets - 1)];
      ++high[key >> (2 * kDigitBits)];
      entries[numFinite++] = Packed{key} << 32 | p;
    }
  } else {
    for (size_t p = 0; p < count; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        sorted.missing.push_back(p);
        continue;
      }
      entries[numFinite++] = Packed{keyOf(value)} << 32 | p;
    }
  }
  sorted.order.set_size(numFinite);
  sorted.values.set_size(numFinite);
  populateFreshPages(sorted.order.memptr(), numFinite * sizeof(Packed));
  populateFreshPages(sorted.values.memptr(), numFinite * sizeof(float));
  Packed* order = sorted.order.memptr();
  float* values = sorted.values.memptr();
  // Both zeros share a key; the feature itself tells which one it was.
  const auto emit = [order, values, first, stride](size_t rank, Packed entry) {
    const uint32_t key = static_cast<uint32_t>(entry >> 32);
    const Packed position = entry & 0xFFFFFFFFull;
    values[rank] = key == kZeroKey ? first[position * stride] : valueOfKey(key);
    order[rank] = position;
  };
  bool emitted = false;
  if (!counts || numFinite <= kSmallSort) {
    std::sort(entries.get(), entries.get() + numFinite);  // positions make entries distinct
  } else {
    emitted = radixSortByKey(entries.get(), numFinite, *counts, order, emit);
  }
  if (!emitted) {
    for (size_t i = 0; i < numFinite; ++i)
      emit(i, entries[i]);
  }
  sorted.spare = std::move(entries);
  sorted.spareSlots = count;
  return sorted;
}

std::pair<arma::Col<unsigned long long>, size_t> sort_index_finite_first(
    const arma::Row<float>& values) {
  const SortedValues sorted = sortFinite(values.memptr(), values.n_elem, 1);
  const size_t numFinite = sorted.order.n_elem;
  arma::Col<unsigned long long> order(values.n_elem, arma::fill::none);
  std::copy(sorted.order.begin(), sorted.order.end(), order.begin());
  std::copy(sorted.missing.begin(), sorted.missing.end(), order.begin() + numFinite);
  return {std::move(order), numFinite};
}

}  // namespace missing_values

arma::Row<float> orderSampleWeights(const arma::Col<unsigned long long>& order,
                                    const arma::Row<float>& sampleWeights) {
  arma::Row<float> weights(order.n_elem, arma::fill::none);
  orderSampleWeights(order, sampleWeights, weights);
  return weights;
}

void orderSampleWeights(const arma::Col<unsigned long long>& order,
                        const arma::Row<float>& sampleWeights, arma::Row<float>& weights) {
  if (sampleWeights.is_empty()) {
    weights.fill(1.0f);
    return;
  }
  // One weight for every sample, as when none are given: no gather needed. The range check
  // below holds as well, since every sample is below the weights' length.
  const float* all = sampleWeights.memptr();
  uint32_t first;
  std::memcpy(&first, all, sizeof first);
  uint32_t differ = 0;
  for (size_t k = 1; k < sampleWeights.n_elem; ++k) {
    uint32_t bits;
    std::memcpy(&bits, all + k, sizeof bits);
    differ |= bits ^ first;
  }
  if (differ == 0 && order.n_elem != 0 && order.max() < sampleWeights.n_elem) {
    weights.fill(all[0]);
    return;
  }
  for (size_t i = 0; i < order.n_elem; ++i) {
    const unsigned long long sample = order[i];
    if (sample >= sampleWeights.n_elem) {
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    }
    weights[i] = sampleWeights[sample];
  }
}

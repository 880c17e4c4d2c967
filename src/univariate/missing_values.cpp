#include "univariate/missing_values.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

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

// Stable least-significant-digit radix sort of key << 32 | position by the key. Digits on which
// all keys agree are skipped. Long inputs take 16-bit digits: half the passes over the data for
// counters that no longer fit the first-level cache. The sorted entries end in data or in
// scratch, whichever the last pass wrote; the result points there.
const Packed* radixSortByKey(Packed* data, size_t n, std::unique_ptr<Packed[]>& scratch) {
  if (n <= kSmallSort) {
    std::sort(data, data + n);  // the positions make every packed entry distinct
    return data;
  }
  const unsigned bits = n >= (size_t{1} << 18) ? 16 : 8;
  const size_t buckets = size_t{1} << bits;
  const size_t digits = 32 / bits;
  const auto digitOf = [bits, buckets](Packed packed, size_t digit) {
    return static_cast<size_t>(packed >> (32 + bits * digit)) & (buckets - 1);
  };
  std::vector<size_t> counts(digits * buckets, 0);
  for (size_t i = 0; i < n; ++i) {
    for (size_t d = 0; d < digits; ++d)
      ++counts[d * buckets + digitOf(data[i], d)];
  }
  Packed* from = data;
  for (size_t d = 0; d < digits; ++d) {
    size_t* next = &counts[d * buckets];
    if (next[digitOf(data[0], d)] == n) continue;
    if (!scratch) scratch.reset(new Packed[n]);
    Packed* to = from == data ? scratch.get() : data;
    size_t offset = 0;
    for (size_t b = 0; b < buckets; ++b) {
      const size_t count = next[b];
      next[b] = offset;
      offset += count;
    }
    for (size_t i = 0; i < n; ++i)
      to[next[digitOf(from[i], d)]++] = from[i];
    from = to;
  }
  return from;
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
  for (size_t p = 0; p < count; ++p) {
    if (isMissing(first[p * stride])) sorted.missing.push_back(p);
  }
  const size_t numFinite = count - sorted.missing.size();
  sorted.order.set_size(numFinite);
  sorted.values.set_size(numFinite);
  Packed* order = sorted.order.memptr();
  const bool wide = count > (Packed{1} << 32);
  size_t k = 0;
  for (size_t p = 0; p < count; ++p) {
    const float value = first[p * stride];
    if (isMissing(value)) continue;
    order[k++] = wide ? p : (Packed{keyOf(value)} << 32 | p);
  }
  if (wide) {
    sortWidePositions(first, stride, sorted);
    return sorted;
  }

  std::unique_ptr<Packed[]> scratch;
  const Packed* entries = radixSortByKey(order, numFinite, scratch);
  float* values = sorted.values.memptr();
  for (size_t i = 0; i < numFinite; ++i) {
    const uint32_t key = static_cast<uint32_t>(entries[i] >> 32);
    const Packed position = entries[i] & 0xFFFFFFFFull;
    // Both zeros share a key; the feature itself tells which one it was.
    values[i] = key == kZeroKey ? first[position * stride] : valueOfKey(key);
    order[i] = position;
  }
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
  if (sampleWeights.is_empty()) {
    weights.fill(1.0f);
    return weights;
  }
  for (size_t i = 0; i < order.n_elem; ++i) {
    const unsigned long long sample = order[i];
    if (sample >= sampleWeights.n_elem) {
      throw std::invalid_argument("sample_weights index out of range for training sample order");
    }
    weights[i] = sampleWeights[sample];
  }
  return weights;
}

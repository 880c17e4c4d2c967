#include "univariate/missing_values.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/float_order_key.hpp"
#include "core/fresh_pages.hpp"
#include "core/radix_sort.hpp"

namespace missing_values {

namespace {

// key << 32 | position, the radix sort's entry.
using Packed = radix_sort::Entry;

constexpr size_t kSmallSort = 256;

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
  std::unique_ptr<radix_sort::DigitCounts> counts;
  size_t numFinite = 0;
  if (count > kSmallSort) {
    counts = std::make_unique<radix_sort::DigitCounts>();
    for (size_t p = 0; p < count; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        sorted.missing.push_back(p);
        continue;
      }
      const uint32_t key = floatOrderKey(value);
      counts->add(key);
      entries[numFinite++] = Packed{key} << 32 | p;
    }
  } else {
    for (size_t p = 0; p < count; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        sorted.missing.push_back(p);
        continue;
      }
      entries[numFinite++] = Packed{floatOrderKey(value)} << 32 | p;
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
    values[rank] = key == kZeroOrderKey ? first[position * stride] : floatOfOrderKey(key);
    order[rank] = position;
  };
  bool emitted = false;
  if (!counts || numFinite <= kSmallSort) {
    std::sort(entries.get(), entries.get() + numFinite);  // positions make entries distinct
  } else {
    emitted = radix_sort::sortByKey(entries.get(), numFinite, *counts, order, emit);
  }
  if (!emitted) {
    for (size_t i = 0; i < numFinite; ++i)
      emit(i, entries[i]);
  }
  sorted.spare = std::move(entries);
  sorted.spareSlots = count;
  return sorted;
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

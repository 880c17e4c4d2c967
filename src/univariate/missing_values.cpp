#include "univariate/missing_values.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/float_order_key.hpp"
#include "core/fresh_pages.hpp"
#include "core/parallel.hpp"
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

// sortFinite in parts on the threads lent: each part of the column makes the entries of its
// positions (at its own offset of the entries) and counts their digits, and the sort runs in
// parts too. The same arrays as the one-thread sort, bit for bit.
SortedValues sortFiniteInParts(const float* first, size_t count, size_t stride,
                               const Parallel* parallel, size_t parts) {
  SortedValues sorted;
  std::unique_ptr<Packed[]> entries(new Packed[count]);
  std::vector<std::vector<size_t>> missing(parts);
  std::vector<radix_sort::DigitCounts> counts(parts);
  std::vector<radix_sort::Segment> segments(parts);
  runParts(parallel, parts, [&](size_t part) {
    const auto [begin, end] = partRange(count, parts, part);
    Packed* const out = entries.get() + begin;
    populateFreshPages(out, (end - begin) * sizeof(Packed));
    size_t made = 0;
    for (size_t p = begin; p < end; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        missing[part].push_back(p);
        continue;
      }
      const uint32_t key = floatOrderKey(value);
      counts[part].add(key);
      out[made++] = Packed{key} << 32 | p;
    }
    segments[part] = {out, made};
  });
  size_t numFinite = 0;
  for (size_t part = 0; part < parts; ++part) {
    numFinite += segments[part].size;
    sorted.missing.insert(sorted.missing.end(), missing[part].begin(), missing[part].end());
  }
  sorted.order.set_size(numFinite);
  sorted.values.set_size(numFinite);
  Packed* order = sorted.order.memptr();
  float* values = sorted.values.memptr();
  // Both arrays' pages in one call per part, on the threads lent, rather than a fault per page
  // in the passes that first write them.
  runParts(parallel, parts, [&](size_t part) {
    const auto [begin, end] = partRange(numFinite, parts, part);
    populateFreshPages(order + begin, (end - begin) * sizeof(Packed));
    populateFreshPages(values + begin, (end - begin) * sizeof(float));
  });
  const auto emit = [order, values, first, stride](size_t rank, Packed entry) {
    const uint32_t key = static_cast<uint32_t>(entry >> 32);
    const Packed position = entry & 0xFFFFFFFFull;
    values[rank] = key == kZeroOrderKey ? first[position * stride] : floatOfOrderKey(key);
    order[rank] = position;
  };
  if (!radix_sort::sortByKeyInParts(parallel, segments, counts, numFinite, entries.get(), order,
                                    emit)) {
    // Every key equal: the parts are in order already.
    size_t rank = 0;
    for (const radix_sort::Segment& segment : segments) {
      for (size_t i = 0; i < segment.size; ++i)
        emit(rank++, segment.data[i]);
    }
  }
  sorted.spare = std::move(entries);
  sorted.spareSlots = count;
  return sorted;
}

}  // namespace

SortedValues sortFinite(const float* first, size_t count, size_t stride,
                        const Parallel* parallel) {
  const size_t parts = partsFor(parallel, count);
  if (parts > 1 && count <= (Packed{1} << 32)) {
    return sortFiniteInParts(first, count, stride, parallel, parts);
  }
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
    // The counters through pointers of their own: the loop keeps them in registers.
    size_t* const low = counts->count[0].data();
    size_t* const middle = counts->count[1].data();
    size_t* const high = counts->count[2].data();
    constexpr uint32_t kMask = radix_sort::kBuckets - 1;
    for (size_t p = 0; p < count; ++p) {
      const float value = first[p * stride];
      if (isMissing(value)) {
        sorted.missing.push_back(p);
        continue;
      }
      const uint32_t key = floatOrderKey(value);
      ++low[key & kMask];
      ++middle[(key >> radix_sort::kDigitBits) & kMask];
      ++high[key >> (2 * radix_sort::kDigitBits)];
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
                                    const arma::Row<float>& sampleWeights,
                                    const Parallel* parallel) {
  arma::Row<float> weights(order.n_elem, arma::fill::none);
  orderSampleWeights(order, sampleWeights, weights, parallel);
  return weights;
}

void orderSampleWeights(const arma::Col<unsigned long long>& order,
                        const arma::Row<float>& sampleWeights, arma::Row<float>& weights,
                        const Parallel* parallel) {
  const size_t n = order.n_elem;
  const size_t parts = partsFor(parallel, n);
  float* const out = weights.memptr();
  if (sampleWeights.is_empty()) {
    runParts(parallel, parts, [&](size_t part) {
      const auto [begin, end] = partRange(n, parts, part);
      std::fill(out + begin, out + end, 1.0f);
    });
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
  if (differ == 0 && n != 0 && order.max() < sampleWeights.n_elem) {
    runParts(parallel, parts, [&](size_t part) {
      const auto [begin, end] = partRange(n, parts, part);
      std::fill(out + begin, out + end, all[0]);
    });
    return;
  }
  const unsigned long long* const sample = order.memptr();
  const size_t length = sampleWeights.n_elem;
  runParts(parallel, parts, [&](size_t part) {
    const auto [begin, end] = partRange(n, parts, part);
    for (size_t i = begin; i < end; ++i) {
      if (sample[i] >= length) {
        throw std::invalid_argument(
            "sample_weights index out of range for training sample order");
      }
      out[i] = all[sample[i]];
    }
  });
}

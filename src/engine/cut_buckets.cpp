#include "engine/cut_buckets.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/float_order_key.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();
// About 2^16 buckets (256 KiB, in the second-level cache): fine enough that most values fall
// in a bucket no threshold shares, so most blocks of eight need one table read and no more.
constexpr uint32_t kTableBits = 16;
// Marks a table entry whose bucket holds thresholds.
constexpr uint32_t kShared = uint32_t{1} << 31;

uint32_t orMissing(float value, uint32_t bin, uint32_t missing) {
  return std::fabs(value) <= kLargest ? bin : missing;
}

uint32_t bucketOf(uint32_t key, uint32_t low, uint32_t high, uint32_t shift) {
  return (std::min(std::max(key, low), high) - low) >> shift;
}

}  // namespace

CutBuckets::CutBuckets(const std::vector<float>& above) {
  if (above.empty()) return;
  const int64_t lowest = floatOrderKey(above.front());
  const int64_t highest = floatOrderKey(above.back());
  const auto range = static_cast<uint64_t>(highest - lowest);
  while ((range >> shift_) >= (uint64_t{1} << kTableBits))
    ++shift_;
  // A bucket of margin at either end: the values beyond the cuts, often many, find a bucket
  // without a threshold and need no comparison.
  const int64_t margin = int64_t{1} << shift_;
  low_ = static_cast<uint32_t>(std::max<int64_t>(lowest - margin, 0));
  high_ = static_cast<uint32_t>(std::min<int64_t>(highest + margin, UINT32_MAX));
  const auto buckets = static_cast<uint32_t>(
      (static_cast<uint64_t>(static_cast<int64_t>(high_) - low_) >> shift_) + 1);
  std::vector<uint32_t> count(buckets, 0);
  for (const float threshold : above)
    ++count[bucketOf(floatOrderKey(threshold), low_, high_, shift_)];
  start_.assign(buckets, 0);
  uint32_t below = 0;
  for (uint32_t b = 0; b < buckets; ++b) {
    start_[b] = below | (count[b] > 0 ? kShared : 0u);
    below += count[b];
    width_ = std::max(width_, count[b]);
  }
  if (width_ > kMaxWidth || above.size() >= kShared) {
    start_.clear();
    return;
  }
  padded_ = above;
  padded_.insert(padded_.end(), width_, kInf);
}

void CutBuckets::binsOfOneByOne(const float* values, uint32_t* bins, size_t start, size_t count,
                                uint32_t missing) const {
  for (size_t i = start; i < count; ++i) {
    const float x = values[i];
    const uint32_t entry = start_[bucketOf(floatOrderKey(x), low_, high_, shift_)];
    const uint32_t first = entry & ~kShared;
    uint32_t below = first;
    if ((entry & kShared) != 0) {
      for (uint32_t t = 0; t < width_; ++t)
        below += static_cast<uint32_t>(padded_[first + t] <= x);
    }
    bins[i] = orMissing(x, below, missing);
  }
}

#if defined(__x86_64__)

namespace {

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

__attribute__((target("avx2"))) size_t bucketsAvx2(const uint32_t* start, const float* padded,
                                                   uint32_t low, uint32_t high, uint32_t shift,
                                                   uint32_t width, uint32_t missing,
                                                   const float* values, uint32_t* bins,
                                                   size_t count) {
  const __m256i lowKey = _mm256_set1_epi32(static_cast<int>(low));
  const __m256i highKey = _mm256_set1_epi32(static_cast<int>(high));
  const __m256i signBit = _mm256_set1_epi32(std::numeric_limits<int32_t>::min());
  const __m256i allButSign = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
  const __m256i missingBin = _mm256_set1_epi32(static_cast<int>(missing));
  const __m128i shiftBy = _mm_cvtsi32_si128(static_cast<int>(shift));
  const __m256i sharedBit = _mm256_set1_epi32(static_cast<int>(kShared));
  const auto* table = reinterpret_cast<const int*>(start);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256 x = _mm256_loadu_ps(values + i);
    // floatOrderKey eight at a time: adding +0 turns -0 into +0 (and leaves every other float
    // as it is), then a negative float flips every bit and a positive one its sign.
    const __m256i bits = _mm256_castps_si256(_mm256_add_ps(x, _mm256_setzero_ps()));
    const __m256i key =
        _mm256_xor_si256(bits, _mm256_or_si256(_mm256_srai_epi32(bits, 31), signBit));
    const __m256i clamped = _mm256_min_epu32(_mm256_max_epu32(key, lowKey), highKey);
    const __m256i bucket = _mm256_srl_epi32(_mm256_sub_epi32(clamped, lowKey), shiftBy);
    const __m256i entry = _mm256_i32gather_epi32(table, bucket, 4);
    const __m256i shared = _mm256_and_si256(entry, sharedBit);
    const __m256i first = _mm256_andnot_si256(sharedBit, entry);
    __m256i below = first;
    // Most blocks have no value in a bucket a threshold shares.
    const uint32_t compared = _mm256_testz_si256(shared, shared) ? 0 : width;
    for (uint32_t t = 0; t < compared; ++t) {
      const __m256 threshold =
          _mm256_i32gather_ps(padded, _mm256_add_epi32(first, _mm256_set1_epi32(static_cast<int>(t))), 4);
      // A true comparison is all ones: subtracting it counts one.
      below = _mm256_sub_epi32(below,
                               _mm256_castps_si256(_mm256_cmp_ps(threshold, x, _CMP_LE_OQ)));
    }
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(allButSign));
    const __m256 finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(kLargest), _CMP_LE_OQ);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i),
                        _mm256_blendv_epi8(missingBin, below, _mm256_castps_si256(finite)));
  }
  return i;
}

}  // namespace

void CutBuckets::binsOf(const float* values, uint32_t* bins, size_t count,
                        uint32_t missing) const {
  // Gather indices are 32-bit.
  size_t done = 0;
  if (hasAvx2() && padded_.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    done = bucketsAvx2(start_.data(), padded_.data(), low_, high_, shift_, width_, missing,
                       values, bins, count);
  }
  binsOfOneByOne(values, bins, done, count, missing);
}

#else

void CutBuckets::binsOf(const float* values, uint32_t* bins, size_t count,
                        uint32_t missing) const {
  binsOfOneByOne(values, bins, 0, count, missing);
}

#endif

}  // namespace engine

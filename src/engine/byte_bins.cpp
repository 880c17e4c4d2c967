#include "engine/byte_bins.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/numeric_bins.hpp"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

constexpr uint32_t kBuckets = uint32_t{1} << 16;
// The buckets of -FLT_MAX and FLT_MAX: those below the one and above the other hold only NaN
// and the infinities.
constexpr uint32_t kLowestFinite = 0x0080;
constexpr uint32_t kHighestFinite = 0xFF7F;
// floatOrderKey but for -0: a negative float flips every bit and a positive one its sign, so -0
// falls just below +0 instead of sharing its key, and the key needs no test for it. The keys keep
// the order of the values against every threshold all the same, because no threshold is +0: the
// least float above a cut is never +0 (it is -0 for a cut in [-denorm_min, 0)).
uint32_t keyOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ ((bits & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u);
}

uint32_t bucketOf(float value) {
  return keyOf(value) >> 16;
}

// A bucket's 256 sub-buckets: the next 8 bits of the key.
uint32_t subBucketOf(uint32_t key) {
  return (key >> 8) & 0xFFu;
}

}  // namespace

ByteBins::ByteBins(const std::vector<double>& cuts) : table_(kBuckets), window_(kBuckets) {
  if (cuts.size() > kMaxCuts) throw std::invalid_argument("ByteBins: too many cuts for a byte");
  const size_t n = cuts.size();
  // The thresholds ascend, and so do their keys.
  std::vector<float> above(n);
  std::vector<uint32_t> keys(n);
  for (size_t j = 0; j < n; ++j) {
    above[j] = leastFloatAbove(cuts[j]);
    keys[j] = keyOf(above[j]);
  }
  size_t below = 0;
  for (uint32_t b = 0; b < kBuckets; ++b) {
    size_t inside = below;
    while (inside < n && keys[inside] >> 16 == b)
      ++inside;
    if (inside == below || b < kLowestFinite || b > kHighestFinite) {
      table_[b] = static_cast<uint8_t>(below);
      window_[b] = static_cast<uint16_t>(below);
    } else {
      // A bucket holding thresholds: its sub-buckets get a table of their own, which leaves to
      // comparisons only the sub-buckets holding thresholds too.
      const auto id = static_cast<uint32_t>(sub_.size() / 256);
      table_[b] = kShared;
      window_[b] = static_cast<uint16_t>(below | id << 8);
      size_t k = below;
      for (uint32_t s = 0; s < 256; ++s) {
        const uint32_t start = b << 16 | s << 8;
        while (k < inside && keys[k] < start)
          ++k;
        sub_.push_back(k < inside && keys[k] <= (start | 0xFFu) ? kShared
                                                                : static_cast<uint8_t>(k));
      }
    }
    below = inside;
  }
  // Thresholds of +inf fall in a bucket of the infinities; no value is compared with them.
  const auto missing = static_cast<uint8_t>(n + 1);
  std::fill(table_.begin(), table_.begin() + kLowestFinite, missing);
  std::fill(table_.begin() + kHighestFinite + 1, table_.end(), missing);
  padded_ = above;
  padded_.push_back(std::numeric_limits<float>::infinity());
}

void ByteBins::binsOf(const float* values, uint8_t* bins, size_t count) const {
  for (size_t start = 0; start < count; start += kRun)
    binsOfRun(values + start, bins + start, std::min(kRun, count - start));
}

#if defined(__x86_64__)

namespace {

// The buckets of eight floats, as eight 16-bit lanes. SSE2 is part of x86-64, so this needs no
// check of the processor.
__m128i bucketsOf(const float* values) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4));
  // The top halves of the floats, which the saturating pack passes unchanged once an arithmetic
  // shift has brought them within int16.
  const __m128i top = _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16));
  const __m128i flip =
      _mm_or_si128(_mm_srai_epi16(top, 15), _mm_set1_epi16(static_cast<short>(0x8000)));
  return _mm_xor_si128(top, flip);
}

// Table entries of values[0, count) rounded down to a multiple of eight; returns how many. The
// buckets go from the vector register to general ones four at a time: through memory, each
// value would take one more load, and the loads are what limit this loop.
size_t lookUp(const uint8_t* table, const float* values, uint8_t* bins, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i buckets = bucketsOf(values + i);
    const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(buckets));
    const auto high =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(buckets, buckets)));
    for (int k = 0; k < 4; ++k)
      bins[i + k] = table[(low >> (16 * k)) & 0xFFFFu];
    for (int k = 0; k < 4; ++k)
      bins[i + 4 + k] = table[(high >> (16 * k)) & 0xFFFFu];
  }
  return i;
}

// Where the set bits of each byte are, and how many there are.
struct BitPositions {
  uint8_t at[256][8];
  uint8_t count[256];
};

constexpr BitPositions bitPositions() {
  BitPositions positions{};
  for (uint32_t mask = 0; mask < 256; ++mask) {
    uint8_t n = 0;
    for (uint8_t bit = 0; bit < 8; ++bit) {
      if ((mask >> bit & 1u) != 0) positions.at[mask][n++] = bit;
    }
    positions.count[mask] = n;
  }
  return positions;
}

constexpr BitPositions kBitPositions = bitPositions();

// Appends the positions base + bit of mask's set bits to positions[count...], writing eight.
size_t appendPositions(uint32_t mask, uint16_t base, uint16_t* positions, size_t count) {
  const __m128i at = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kBitPositions.at[mask])),
      _mm_setzero_si128());
  _mm_storeu_si128(reinterpret_cast<__m128i*>(positions + count),
                   _mm_add_epi16(at, _mm_set1_epi16(static_cast<short>(base))));
  return count + kBitPositions.count[mask];
}

// The positions of the marked bins of bins[0, count), without a branch on the bins: they come
// irregularly. positions has room for count + 8.
size_t markedOf(const uint8_t* bins, size_t count, uint8_t marked, uint16_t* positions) {
  const __m128i mark = _mm_set1_epi8(static_cast<char>(marked));
  size_t n = 0;
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i some = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bins + i));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(some, mark)));
    n = appendPositions(mask & 0xFFu, static_cast<uint16_t>(i), positions, n);
    n = appendPositions(mask >> 8, static_cast<uint16_t>(i + 8), positions, n);
  }
  for (; i < count; ++i) {
    positions[n] = static_cast<uint16_t>(i);
    n += bins[i] == marked ? 1 : 0;
  }
  return n;
}

}  // namespace

#else

namespace {

size_t lookUp(const uint8_t*, const float*, uint8_t*, size_t) {
  return 0;
}

size_t markedOf(const uint8_t* bins, size_t count, uint8_t marked, uint16_t* positions) {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    positions[n] = static_cast<uint16_t>(i);
    n += bins[i] == marked ? 1 : 0;
  }
  return n;
}

}  // namespace

#endif

void ByteBins::binsOfRun(const float* values, uint8_t* bins, size_t count) const {
  // A load and a store a value: the table is the whole of the work for most values.
  const uint8_t* table = table_.data();
  for (size_t i = lookUp(table, values, bins, count); i < count; ++i)
    bins[i] = table[bucketOf(values[i])];
  uint16_t shared[kRun + 8];
  const size_t sharedCount = markedOf(bins, count, kShared, shared);
  const uint16_t* window = window_.data();
  const uint8_t* sub = sub_.data();
  const float* padded = padded_.data();
  for (size_t k = 0; k < sharedCount; ++k) {
    const size_t at = shared[k];
    const float x = values[at];
    const uint32_t key = keyOf(x);
    const uint32_t bucketWindow = window[key >> 16];
    uint32_t bin = sub[(bucketWindow >> 8) * 256 + subBucketOf(key)];
    if (bin == kShared) {
      // Rare: the value shares its sub-bucket with thresholds. Those below the bucket lie
      // below it, and the last threshold, +inf, above it.
      bin = bucketWindow & 0xFFu;
      while (padded[bin] <= x)
        ++bin;
    }
    bins[at] = static_cast<uint8_t>(bin);
  }
}

}  // namespace engine

#include "engine/byte_bins.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "engine/numeric_bins.hpp"

#if defined(__x86_64__)
#include <smmintrin.h>
#endif

namespace engine {

namespace {

// Buckets a table may have, the missing values' included.
constexpr uint32_t kBuckets = uint32_t{1} << 16;
// Keys of the finite floats; below lie the negative NaNs and -inf, above +inf and the rest.
constexpr uint32_t kLowestFiniteKey = 0x00800000u;
constexpr uint32_t kMagnitude = 0x7FFFFFFFu;
constexpr uint32_t kInfinityBits = 0x7F800000u;
// A table entry for a bucket that holds thresholds.
constexpr uint8_t kMark = 255;
// floatOrderKey but for -0: a negative float flips every bit and a positive one its sign, so -0
// falls just below +0 instead of sharing its key, and the key needs no test for it. The keys keep
// the order of the values against every threshold all the same, because no threshold is +0: the
// least float above a cut is never +0 (it is -0 for a cut in [-denorm_min, 0)).
uint32_t keyOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits ^ ((bits & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u);
}

bool finite(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & kMagnitude) < kInfinityBits;
}

}  // namespace

ByteBins::ByteBins(const std::vector<double>& cuts) {
  if (cuts.size() > kMaxCuts) throw std::invalid_argument("ByteBins: too many cuts for a byte");
  const size_t n = cuts.size();
  // The thresholds ascend, and so do their keys.
  std::vector<float> above(n);
  std::vector<uint32_t> keys(n);
  for (size_t j = 0; j < n; ++j) {
    above[j] = leastFloatAbove(cuts[j]);
    keys[j] = keyOf(above[j]);
  }
  // The finite thresholds' range; those of +inf lie above every value and set no bucket.
  size_t finiteCount = 0;
  while (finiteCount < n && finite(above[finiteCount]))
    ++finiteCount;
  const uint64_t lowest = finiteCount > 0 ? keys.front() : kLowestFiniteKey;
  const uint64_t highest = finiteCount > 0 ? keys[finiteCount - 1] : kLowestFiniteKey;
  // Room for a bucket of margin at either end and for the missing values' bucket.
  while (((highest - lowest) >> shift_) + 5 > kBuckets)
    ++shift_;
  const uint64_t width = uint64_t{1} << shift_;
  // The margins: values beyond the outermost cuts, often many, find a bucket without a
  // threshold.
  const uint64_t low = std::max<uint64_t>((lowest >> shift_) * width, width) - width;
  const uint64_t high = std::min<uint64_t>(((highest >> shift_) + 2) * width - 1, UINT32_MAX);
  low_ = static_cast<uint32_t>(low);
  high_ = static_cast<uint32_t>(high);
  const auto buckets = static_cast<uint32_t>(((high - low) >> shift_) + 2);
  const uint32_t subBits = std::min<uint32_t>(shift_, 8);
  subShift_ = shift_ - subBits;
  subMask_ = (uint32_t{1} << subBits) - 1;
  table_.assign(buckets, 0);
  window_.assign(buckets, 0);
  sub_.reserve(256 * finiteCount);
  // Only the buckets holding thresholds, at most one a cut, are visited one by one; the runs
  // between them are filled whole: a visit per bucket made the table cost as much to build as
  // a few hundred thousand values take to bin.
  uint32_t next = 1;
  size_t below = 0;
  while (below < finiteCount) {
    const auto b = static_cast<uint32_t>(((keys[below] - low) >> shift_) + 1);
    std::fill(table_.begin() + next, table_.begin() + b, static_cast<uint8_t>(below));
    std::fill(window_.begin() + next, window_.begin() + b, static_cast<uint16_t>(below));
    const uint64_t first = low + (uint64_t{b - 1} << shift_);
    const uint64_t last = first + width - 1;
    size_t inside = below;
    while (inside < finiteCount && keys[inside] <= last)
      ++inside;
    // Its sub-buckets get a table of their own, which leaves to comparisons only the
    // sub-buckets holding thresholds too.
    const auto id = static_cast<uint32_t>(sub_.size() / 256);
    table_[b] = kMark;
    window_[b] = static_cast<uint16_t>(below | id << 8);
    uint32_t s = 0;
    for (size_t k = below; k < inside;) {
      const auto held = static_cast<uint32_t>((keys[k] - first) >> subShift_);
      sub_.insert(sub_.end(), held - s, static_cast<uint8_t>(k));
      sub_.push_back(kMark);
      s = held + 1;
      while (k < inside && ((keys[k] - first) >> subShift_) == held)
        ++k;
    }
    sub_.insert(sub_.end(), 256 - s, static_cast<uint8_t>(inside));
    next = b + 1;
    below = inside;
  }
  std::fill(table_.begin() + next, table_.end(), static_cast<uint8_t>(below));
  std::fill(window_.begin() + next, window_.end(), static_cast<uint16_t>(below));
  table_[0] = static_cast<uint8_t>(n + 1);
  padded_ = above;
  padded_.push_back(std::numeric_limits<float>::infinity());
}

uint32_t ByteBins::bucketOf(float value) const {
  if (!finite(value)) return 0;
  const uint32_t key = std::min(std::max(keyOf(value), low_), high_);
  return ((key - low_) >> shift_) + 1;
}

void ByteBins::binsOf(const float* values, uint8_t* bins, size_t count) const {
  for (size_t start = 0; start < count; start += kRun)
    binsOfRun(values + start, bins + start, std::min(kRun, count - start));
}

namespace {

// Appends the positions of the marked bins of bins[from, count) to positions[n...]; returns the
// new count.
size_t markedOf(const uint8_t* bins, size_t from, size_t count, uint16_t* positions, size_t n) {
  for (size_t i = from; i < count; ++i) {
    positions[n] = static_cast<uint16_t>(i);
    n += bins[i] == kMark ? 1 : 0;
  }
  return n;
}

}  // namespace

#if defined(__x86_64__)

namespace {

bool hasSse41() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has;
}

// The buckets of four floats, as ByteBins::bucketOf gives them.
__attribute__((target("sse4.1"))) __m128i bucketsOf(const float* values, __m128i low,
                                                    __m128i high, __m128i shift) {
  const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values));
  const __m128i key = _mm_xor_si128(
      bits, _mm_or_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(static_cast<int>(0x80000000u))));
  const __m128i clamped = _mm_min_epu32(_mm_max_epu32(key, low), high);
  const __m128i bucket =
      _mm_add_epi32(_mm_srl_epi32(_mm_sub_epi32(clamped, low), shift), _mm_set1_epi32(1));
  // Magnitudes compare as signed integers: both are below 2^31.
  const __m128i isFinite = _mm_cmplt_epi32(_mm_and_si128(bits, _mm_set1_epi32(kMagnitude)),
                                           _mm_set1_epi32(kInfinityBits));
  return _mm_and_si128(bucket, isFinite);
}

// Whether a byte of v is 0xFF, the mark: a byte of ~v is then 0, which borrows into its top bit.
bool hasMarkedByte(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  constexpr uint64_t kTops = 0x8080808080808080u;
  const uint64_t flipped = ~v;
  return ((flipped - kOnes) & ~flipped & kTops) != 0;
}

// Table entries of values[0, count) rounded down to a multiple of eight; returns how many, and
// appends the positions of the marked entries to positions[*marked...]. Eight entries go out in
// one store: a store a byte would be what limits the loop. The buckets go from the vector
// register to general ones four at a time: through memory, each value would take one more load.
__attribute__((target("sse4.1"))) size_t lookUpSse41(const uint8_t* table, uint32_t low,
                                                     uint32_t high, uint32_t shift,
                                                     const float* values, uint8_t* bins,
                                                     size_t count, uint16_t* positions,
                                                     size_t* marked) {
  const __m128i lowKey = _mm_set1_epi32(static_cast<int>(low));
  const __m128i highKey = _mm_set1_epi32(static_cast<int>(high));
  const __m128i shiftBy = _mm_cvtsi32_si128(static_cast<int>(shift));
  size_t n = *marked;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // The hardware's own prefetch falls behind this loop: reading a kilobyte ahead took 15% off
    // the time of a column larger than the caches, and as values read once (NTA) a little more,
    // as they evict less of the table. A prefetch past the end does not fault; the address is
    // formed as an integer, as no pointer may point there.
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(values + i) + 1024),
                 _MM_HINT_NTA);
    // Buckets are below 2^16: the unsigned pack keeps them whole.
    const __m128i buckets = _mm_packus_epi32(bucketsOf(values + i, lowKey, highKey, shiftBy),
                                             bucketsOf(values + i + 4, lowKey, highKey, shiftBy));
    const auto first = static_cast<uint64_t>(_mm_cvtsi128_si64(buckets));
    const auto second = static_cast<uint64_t>(_mm_extract_epi64(buckets, 1));
    uint64_t eight = 0;
    for (int k = 0; k < 4; ++k)
      eight |= uint64_t{table[(first >> (16 * k)) & 0xFFFFu]} << (8 * k);
    for (int k = 0; k < 4; ++k)
      eight |= uint64_t{table[(second >> (16 * k)) & 0xFFFFu]} << (8 * (k + 4));
    std::memcpy(bins + i, &eight, sizeof eight);
    if (hasMarkedByte(eight)) n = markedOf(bins, i, i + 8, positions, n);
  }
  *marked = n;
  return i;
}

size_t lookUp(const uint8_t* table, uint32_t low, uint32_t high, uint32_t shift,
              const float* values, uint8_t* bins, size_t count, uint16_t* positions,
              size_t* marked) {
  return hasSse41() ? lookUpSse41(table, low, high, shift, values, bins, count, positions, marked)
                    : 0;
}

}  // namespace

#else

namespace {

size_t lookUp(const uint8_t*, uint32_t, uint32_t, uint32_t, const float*, uint8_t*, size_t,
              uint16_t*, size_t*) {
  return 0;
}

}  // namespace

#endif

void ByteBins::binsOfRun(const float* values, uint8_t* bins, size_t count) const {
  // A load a value and a store for eight: the table is the whole of the work for most values.
  const uint8_t* table = table_.data();
  uint16_t shared[kRun];
  size_t sharedCount = 0;
  const size_t done = lookUp(table, low_, high_, shift_, values, bins, count, shared, &sharedCount);
  for (size_t i = done; i < count; ++i)
    bins[i] = table[bucketOf(values[i])];
  sharedCount = markedOf(bins, done, count, shared, sharedCount);
  const float* padded = padded_.data();
  const float* finiteEnd = padded + padded_.size() - 1;
  for (size_t k = 0; k < sharedCount; ++k) {
    const size_t at = shared[k];
    const float x = values[at];
    const uint32_t key = keyOf(x);
    if (key < low_ || key > high_) {
      // Rare: beyond the table, in an end bucket holding thresholds.
      bins[at] = static_cast<uint8_t>(std::upper_bound(padded, finiteEnd, x) - padded);
      continue;
    }
    const uint32_t bucketWindow = window_[((key - low_) >> shift_) + 1];
    uint32_t bin = sub_[(bucketWindow >> 8) * 256 + ((key - low_) >> subShift_ & subMask_)];
    if (bin == kMark) {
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

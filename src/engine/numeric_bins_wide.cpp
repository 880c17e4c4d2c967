/*
 * Finds the bin of a float as the number of entries of `above` at or below it, eight lanes at a
 * time with AVX2. One path compares against every entry, the other does a binary search. Both
 * write whole blocks and return how many leading values they covered, so the caller must bin the
 * rest itself; a return of 0 means nothing was written. The AVX2 code is entered through the two
 * wrappers, which check the processor first.
 */
#include <cfloat>
#include <climits>

#include "engine/numeric_bins.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

#if defined(__x86_64__)

namespace {

bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// The bin where the value is finite, the missing bin where it is NaN or infinite.
__attribute__((target("avx2"))) __m256i orMissing(__m256 values, __m256i bins, __m256i missing) {
  // INT_MAX has every bit set but the sign, so the AND yields the absolute value and one
  // comparison covers both infinities.
  const __m256 magnitude = _mm256_and_ps(values, _mm256_castsi256_ps(_mm256_set1_epi32(INT_MAX)));
  // An ordered comparison is false for NaN, so NaN fails here just as infinity does, while FLT_MAX
  // itself passes.
  const __m256 finite = _mm256_cmp_ps(magnitude, _mm256_set1_ps(FLT_MAX), _CMP_LE_OQ);
  return _mm256_blendv_epi8(missing, bins, _mm256_castps_si256(finite));
}

// A true comparison is all ones: subtracting it counts one.
__attribute__((target("avx2"))) __m256i countIfAtMost(__m256i count, __m256 threshold,
                                                      __m256 values) {
  return _mm256_sub_epi32(count, _mm256_castps_si256(_mm256_cmp_ps(threshold, values, _CMP_LE_OQ)));
}

__attribute__((target("avx2"))) size_t countAllAvx2(const std::vector<float>& above,
                                                    uint32_t missing, const float* values,
                                                    uint32_t* bins, size_t count) {
  const __m256i missingBin = _mm256_set1_epi32(static_cast<int>(missing));
  size_t i = 0;
  // Thirty-two values stay in registers while every cut passes over them.
  for (; i + 32 <= count; i += 32) {
    __m256 v[4];
    __m256i c[4];
    for (int k = 0; k < 4; ++k) {
      v[k] = _mm256_loadu_ps(values + i + 8 * k);
      c[k] = _mm256_setzero_si256();
    }
    for (const float threshold : above) {
      const __m256 t = _mm256_set1_ps(threshold);
      for (int k = 0; k < 4; ++k)
        c[k] = countIfAtMost(c[k], t, v[k]);
    }
    for (int k = 0; k < 4; ++k) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i + 8 * k),
                          orMissing(v[k], c[k], missingBin));
    }
  }
  // A multiple of 32: for 70 values this is 64, and the last 6 bins are untouched.
  return i;
}

// Two groups of eight values step through the search together: a step of one value depends on
// its last one, the groups do not, so one group's gathers wait while the other's run.
__attribute__((target("avx2"))) size_t searchAvx2(const std::vector<float>& above, uint32_t missing,
                                                  const float* values, uint32_t* bins,
                                                  size_t count) {
  // `above` must be ascending and hold at least one entry, since the gather after the loop reads
  // one without looking at the size.
  const float* first = above.data();
  const __m256i missingBin = _mm256_set1_epi32(static_cast<int>(missing));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256 x0 = _mm256_loadu_ps(values + i);
    const __m256 x1 = _mm256_loadu_ps(values + i + 8);
    __m256i base0 = _mm256_setzero_si256();
    __m256i base1 = _mm256_setzero_si256();
    // Halves the candidates without branching. With above = {1, 2, 3, 4, 5} and value 3.5, length
    // 5 tests entry 2 (3, so base becomes 2), lengths 3 and 2 test entry 3 (4, so base stays), and
    // length 1 ends the loop.
    for (size_t length = above.size(); length > 1; length -= length / 2) {
      const __m256i half = _mm256_set1_epi32(static_cast<int>(length / 2));
      const __m256 t0 = _mm256_i32gather_ps(first, _mm256_add_epi32(base0, half), 4);
      const __m256 t1 = _mm256_i32gather_ps(first, _mm256_add_epi32(base1, half), 4);
      const __m256i step0 = _mm256_castps_si256(_mm256_cmp_ps(t0, x0, _CMP_LE_OQ));
      const __m256i step1 = _mm256_castps_si256(_mm256_cmp_ps(t1, x1, _CMP_LE_OQ));
      base0 = _mm256_add_epi32(base0, _mm256_and_si256(step0, half));
      base1 = _mm256_add_epi32(base1, _mm256_and_si256(step1, half));
    }
    // One candidate is left, at index base; in the example entry 2 is 3, at most 3.5, which gives
    // bin 3. A NaN fails each comparison, so its base stays at 0, a valid index, until orMissing
    // replaces the bin.
    base0 = countIfAtMost(base0, _mm256_i32gather_ps(first, base0, 4), x0);
    base1 = countIfAtMost(base1, _mm256_i32gather_ps(first, base1, 4), x1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i), orMissing(x0, base0, missingBin));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bins + i + 8), orMissing(x1, base1, missingBin));
  }
  return i;
}

}  // namespace

size_t countAllWide(const std::vector<float>& above, uint32_t missing, const float* values,
                    uint32_t* bins, size_t count) {
  return hasAvx2() ? countAllAvx2(above, missing, values, bins, count) : 0;
}

size_t searchWide(const std::vector<float>& above, uint32_t missing, const float* values,
                  uint32_t* bins, size_t count) {
  // Gather indices are 32-bit.
  if (!hasAvx2() || above.size() > static_cast<size_t>(INT_MAX / 2)) return 0;
  return searchAvx2(above, missing, values, bins, count);
}

#else

size_t countAllWide(const std::vector<float>&, uint32_t, const float*, uint32_t*, size_t) {
  return 0;
}
size_t searchWide(const std::vector<float>&, uint32_t, const float*, uint32_t*, size_t) {
  return 0;
}

#endif

}  // namespace engine

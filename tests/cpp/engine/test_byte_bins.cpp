#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bin_reference.hpp"
#include "core/float_order_key.hpp"
#include "engine/byte_bins.hpp"
#include "engine/numeric_bins.hpp"

using bin_reference::adversarialValues;
using bin_reference::kMax;
using bin_reference::kTiny;
using bin_reference::referenceBin;
using bin_reference::up;
using engine::ByteBins;
using engine::NumericBins;

namespace {

float floatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The adversarial values, the floats at both edges of the aligned key ranges of every width (the
// table's buckets and sub-buckets are such ranges) a cut lies in or next to, and NaNs of either
// sign with assorted payloads (they share a bucket with the infinities).
std::vector<float> valuesFor(const std::vector<double>& cuts) {
  std::vector<float> values = adversarialValues(cuts);
  for (const double cut : cuts) {
    const uint32_t key = floatOrderKey(static_cast<float>(cut));
    for (uint32_t bits = 1; bits <= 24; ++bits) {
      const uint32_t range = key >> bits;
      for (const uint32_t r : {range - 1, range, range + 1}) {
        const uint32_t low = r << bits;
        const uint32_t high = low | ((1u << bits) - 1);
        if (low < 0x00800000u || high > 0xFF7FFFFFu) continue;
        values.push_back(floatOfOrderKey(low));
        values.push_back(floatOfOrderKey(high));
      }
    }
  }
  for (const uint32_t bits : {0x7F800001u, 0x7FC00000u, 0x7FFFFFFFu, 0xFF800001u, 0xFFC00000u,
                              0xFFFFFFFFu, 0x80000001u, 0x8000FFFFu, 0x00010000u})
    values.push_back(floatOfBits(bits));
  return values;
}

// Bytes of ByteBins against the definition and NumericBins, over the values repeated to an
// odd length of more than one run, so that the vector key, its one-by-one tail and the runs'
// seams all see every value.
void expectSameBins(const std::vector<double>& cuts) {
  const std::vector<float> once = valuesFor(cuts);
  std::vector<float> values;
  while (values.size() < 1500)
    values.insert(values.end(), once.begin(), once.end());
  values.resize(values.size() - 3);
  std::vector<uint8_t> bytes(values.size());
  ByteBins(cuts).binsOf(values.data(), bytes.data(), values.size());
  std::vector<uint32_t> wide(values.size());
  NumericBins(cuts).binsOf(values.data(), wide.data(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(bytes[i], referenceBin(cuts, values[i]))
        << "value " << values[i] << " at " << i << " with " << cuts.size() << " cuts";
    ASSERT_EQ(bytes[i], wide[i]) << "value " << values[i] << " at " << i;
  }
}

}  // namespace

TEST(ByteBins, EqualNumericBinsWhereverTheCutsLie) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal(0.0, 1.0);
  const auto spread = [&](size_t n, double scale) {
    std::vector<double> cuts(n);
    for (double& c : cuts)
      c = scale * normal(rng);
    std::sort(cuts.begin(), cuts.end());
    return cuts;
  };
  struct Case {
    const char* name;
    std::vector<double> cuts;
  };
  std::vector<Case> cases = {
      {"no cuts", {}},
      {"one cut at zero", {0.0}},
      {"the zeros and the least subnormals", {-static_cast<double>(kTiny), -0.0, 0.0,
                                              static_cast<double>(kTiny) / 2,
                                              static_cast<double>(kTiny)}},
      {"the float range's ends and beyond", {-1e300, -static_cast<double>(kMax), -1.0, 1.0,
                                             static_cast<double>(kMax), 1e300}},
  };
  for (const size_t n : {16, 31, 128, 200, 249, 253})
    cases.push_back({"normal", spread(n, 1.0)});
  cases.push_back({"wide", spread(253, 1e6)});
  std::vector<double> levels;
  for (int k = 0; k < 253; ++k)
    levels.push_back(k - 126 + 0.5);
  cases.push_back({"integer levels", levels});
  // Hundreds of neighbouring floats: one key bucket holds all of them.
  std::vector<double> clustered = {-1e300};
  float next = 1.0f;
  for (int k = 0; k < 250; ++k, next = up(next))
    clustered.push_back(static_cast<double>(next));
  clustered.push_back(1e300);
  cases.push_back({"clustered in one bucket", clustered});
  std::vector<double> repeated = spread(200, 1.0);
  repeated.insert(repeated.begin() + 100, 30, repeated[100]);
  cases.push_back({"one cut repeated", repeated});
  std::vector<double> aroundZero = spread(240, 1e-40);
  aroundZero.push_back(-0.0);
  aroundZero.push_back(0.0);
  std::sort(aroundZero.begin(), aroundZero.end());
  cases.push_back({"subnormal cuts around both zeros", aroundZero});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectSameBins(c.cuts);
  }
}

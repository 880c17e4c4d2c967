/*
 * Checks that float order keys sort as the floats themselves do and turn back into those floats.
 * Both tests draw on one list of infinities, extremes, subnormals and the two zeros.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "core/float_order_key.hpp"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

const std::vector<float>& awkwardFloats() {
  static const std::vector<float> floats = {
      -kInf,  -kMax, -3e38f, -2.0f, -1.5f, -1e-38f, -kTiny, -0.0f, 0.0f, kTiny, 1e-38f,
      1e-40f, 1.0f,  std::nextafter(1.0f, kInf), 3.5f,  3e38f,  kMax,   kInf};
  return floats;
}

// Each pair is tried both ways round, so two distinct floats sharing a key would fail as well: for
// one of the two orders a <= b is false while the keys compare as true.
TEST(FloatOrderKey, OrdersFloatsAsTheirComparison) {
  for (const float a : awkwardFloats()) {
    for (const float b : awkwardFloats()) {
      EXPECT_EQ(a <= b, floatOrderKey(a) <= floatOrderKey(b)) << a << " vs " << b;
    }
  }
  EXPECT_EQ(floatOrderKey(-0.0f), kZeroOrderKey);
  EXPECT_EQ(floatOrderKey(0.0f), kZeroOrderKey);
}

// Every float but -0.0 comes back bit for bit; -0.0 comes back as +0.0, whose key it shares.
TEST(FloatOrderKey, KeysGiveTheirFloatsBack) {
  for (const float x : awkwardFloats()) {
    const float back = floatOfOrderKey(floatOrderKey(x));
    const float expected = x == 0.0f ? 0.0f : x;
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0) << x;
  }
}

}  // namespace

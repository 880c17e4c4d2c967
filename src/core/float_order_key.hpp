#pragma once

#include <cstdint>
#include <cstring>

// An unsigned key whose order is the order of the floats that are not NaN: flipping the sign bit
// of a positive float and every bit of a negative one makes the bit patterns ascend with the
// values. -0.0 and +0.0 compare equal, so they share one key (+0.0's), and a stable sort by key
// keeps their positions in order. Sorts, summaries and bucket tables all count on this very
// order, so there is one definition of it.
inline uint32_t floatOrderKey(float value) {
  constexpr uint32_t kSignBit = 0x80000000u;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits == kSignBit) bits = 0;
  // The mask from the sign bit flips all bits or the sign alone without a branch: compilers
  // branch on the sign otherwise, which a column of both signs mispredicts half the time.
  return bits ^ ((0u - (bits >> 31)) | kSignBit);
}

// The key both zeros share.
constexpr uint32_t kZeroOrderKey = 0x80000000u;

// The float whose key this is; +0.0 for the zeros' key, which the key alone cannot tell apart.
inline float floatOfOrderKey(uint32_t key) {
  constexpr uint32_t kSignBit = 0x80000000u;
  const uint32_t bits = (key & kSignBit) != 0 ? (key & ~kSignBit) : ~key;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

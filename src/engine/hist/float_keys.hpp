#pragma once

#include <cstdint>
#include <cstring>

namespace engine::hist {

// Unsigned keys that sort as their float32 values do. -0 and +0 share the key of +0: the core
// counts them as one value.
inline uint32_t keyOf(float value) {
  const float normalized = value + 0.0f;  // -0 + 0 is +0
  uint32_t bits;
  std::memcpy(&bits, &normalized, sizeof bits);
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

inline float valueOf(uint32_t key) {
  const uint32_t bits = (key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace engine::hist

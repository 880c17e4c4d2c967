#pragma once

// A NaN indicator compares false and so counts as not set.
inline bool indicatorSet(float value) {
  return value >= 0.5f;
}

#include "engine/hist/prebin_lookup.hpp"

#include <cmath>

namespace engine::hist {

PrebinLookup::PrebinLookup(const std::vector<float>& borders) : borders_(borders) {
  if (!borders_.empty()) {
    low_ = borders_.front();
    slots_ = 4 * borders_.size();
    const double span = static_cast<double>(borders_.back()) - static_cast<double>(low_);
    const float scale = span > 0.0 ? static_cast<float>(static_cast<double>(slots_) / span) : 0.0f;
    scale_ = std::isfinite(scale) ? scale : 0.0f;
  }
  last_ = static_cast<float>(slots_ - 1);
  upTo_.assign(slots_, 0);
  for (const float b : borders_)
    ++upTo_[slotOf(b)];
  for (size_t s = 1; s < slots_; ++s)
    upTo_[s] += upTo_[s - 1];
}

}  // namespace engine::hist

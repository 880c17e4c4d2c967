/*
 * Builds the slot table that prebinOf reads: borders are counted per slot by the same slotOf that
 * places values, then summed into start offsets.
 */
#include "engine/hist/prebin_lookup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::hist {

PrebinLookup::PrebinLookup(const std::vector<float>& borders)
    : borders_(borders), count_(borders.size()) {
  if (!borders_.empty()) {
    low_ = borders_.front();
    slots_ = 4 * borders_.size();
    const double span = static_cast<double>(borders_.back()) - static_cast<double>(low_);
    const float scale = span > 0.0 ? static_cast<float>(static_cast<double>(slots_) / span) : 0.0f;
    scale_ = std::isfinite(scale) ? scale : 0.0f;
  }
  last_ = static_cast<float>(slots_ - 1);
  std::vector<uint32_t> inSlot(slots_, 0);
  for (const float b : borders_)
    ++inSlot[slotOf(b)];
  start_.assign(slots_ + 1, 0);
  for (size_t s = 0; s < slots_; ++s) {
    // Slot counts 2, 0, 1 give starts 0, 2, 2, 3: the borders of slot s run from start_[s] up to,
    // not including, start_[s + 1].
    start_[s + 1] = start_[s] + inSlot[s];
    steps_ = std::max<size_t>(steps_, inSlot[s]);
  }
  borders_.resize(count_ + steps_, std::numeric_limits<float>::infinity());
}

}  // namespace engine::hist

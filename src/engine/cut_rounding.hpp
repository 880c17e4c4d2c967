#pragma once

#include "engine/column_model.hpp"
#include "engine/column_view.hpp"

namespace engine {

// The most significant decimal digits a cut can be rounded to (17 give every double back).
inline constexpr int kMostSplitDigits = 17;

// Rounds each cut of a numeric model to `digits` significant decimal digits where no finite
// training value (special codes aside) lies between the cut and its rounding, so every training
// row keeps its bin; a cut whose rounding would move a row, or would not stay above the cut
// before it, stays exact. The bin statistics stay valid as they are.
void roundCuts(ColumnModel& model, const ColumnView& view, int digits);

}  // namespace engine

#pragma once

#include <memory>

#include "wavelet/wnode.hpp"

// The node tree over all ranks present in a sequence.
struct WaveletRangeAgg {
  std::unique_ptr<WNode> root;
  int maxRank = 0;
};

#include "wavelet/wnode.hpp"

#include "wavelet/wavelet_range_agg.hpp"

int WNode::size() const {
  return tree->nodeStart(hi + 1) - tree->nodeStart(lo);
}

const WNodeEntry& WNode::entry(int p) const {
  tree->requireWithAncestors(level, lo, hi);
  return tree->levelEntries(level)[p != 0 ? tree->nodeStart(lo) + p : 0];
}

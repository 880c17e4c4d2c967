/*
 * Computes a node's size and prefixes from its tree.
 */
#include "wavelet/wnode.hpp"

#include "wavelet/wavelet_range_agg.hpp"

int WNode::size() const {
  return tree->nodeStart(hi + 1) - tree->nodeStart(lo);
}

WNodeEntry WNode::entry(int p) const {
  // prefixAt reads only built nodes, and building is lazy.
  tree->requireWithAncestors(level, lo, hi);
  return tree->prefixAt(level, tree->nodeStart(lo), p);
}

#pragma once

#include <cstddef>

// One step of the routing chain: a leaf names its bin; a split sends samples
// with its indicator set to inBin and all others on to routingNodes[outNode].
struct RoutingNode {
  bool isLeaf = true;
  size_t bin = 0;
  size_t feature = 0;
  size_t outNode = 0;
  size_t inBin = 0;
};

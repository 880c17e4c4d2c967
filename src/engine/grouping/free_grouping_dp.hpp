#pragma once

#include <vector>

#include "engine/grouping/packed_triangle.hpp"
#include "engine/grouping/shape_solver.hpp"

// Groups without a trend: the best suffix of the prebins depends only on where
// it starts, so the table holds one value per start and group count, O(k^2 B).
class FreeGroupingDp final : public ShapeSolver {
 public:
  // allowed: the loss of every group on the packed triangle, +inf when forbidden.
  FreeGroupingDp(int k, const std::vector<double>& allowed, int maxBins);

  int maxGroups() const override { return layers; }
  double best(int b) const override { return suffix(b, 0); }
  std::vector<int> cuts(int b, double budget) const override;

 private:
  int k;
  PackedTriangle tri;
  const std::vector<double>& allowed;
  int layers = 0;
  // suffixLoss[b * (k+1) + i]: least loss of prebins i..k-1 in exactly b groups.
  std::vector<double> suffixLoss;

  double suffix(int b, int i) const { return suffixLoss[static_cast<size_t>(b) * (k + 1) + i]; }
  double loss(int first, int last) const { return allowed[tri.index(first, last)]; }
};

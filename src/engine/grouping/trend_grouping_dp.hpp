#pragma once

#include <vector>

#include "engine/grouping/group_table.hpp"
#include "engine/grouping/groups_by_rate.hpp"
#include "engine/grouping/shape_solver.hpp"
#include "engine/grouping/trend_shape.hpp"

// Groups under a trend: whether a group may follow another depends on both
// rates, so a suffix is keyed by its first group (i, j) and the phase it is in.
// The best follower of group (i, j) is the best suffix starting at j+1 whose
// first group's rate lies strictly above (or below) rate(i, j): with the
// groups starting at j+1 and those ending at j both sorted by rate once, one
// merge per layer answers all of them, so a layer costs O(k^2) and the whole
// table O(k^2 B) after an O(k^2 log k) sort, within the O(k^3 B) bound.
//
// A layer holds O(k^2) values and reading the cuts back needs every layer up
// to the group count chosen: beyond kKeepAllCells values in all, only every
// keepEvery-th layer is kept (keepEvery about sqrt(B)) and the others are
// recomputed, one block at a time, while the cuts are read back. That bounds
// the memory by O(k^2 sqrt(B)) for one more pass over the layers.
class TrendGroupingDp final : public ShapeSolver {
 public:
  static constexpr size_t kKeepAllCells = size_t{1} << 22;  // 32 MiB of doubles

  // keepEvery 0 keeps every layer when they fit in kKeepAllCells.
  TrendGroupingDp(const GroupTable& table, const std::vector<double>& allowed, TrendShape shape,
                  int maxBins, int keepEvery = 0);

  int maxGroups() const override { return static_cast<int>(bestLoss.size()); }
  double best(int b) const override { return bestLoss[b - 1]; }
  std::vector<int> cuts(int b, double budget) const override;

 private:
  int k;
  TrendShape shape;
  const GroupTable& table;
  std::vector<double> usable;  // allowed losses, +inf where the rate is undefined
  GroupsByRate byRate;
  // Layer b, [phase][(i, j)]: least loss of a suffix of b groups whose first
  // group is (i, j), entered in that phase, on the packed triangle of side k-b+1.
  using Layer = std::vector<std::vector<double>>;
  int keepEvery = 1;
  std::vector<Layer> kept;  // kept[c]: layer c * keepEvery + 1
  std::vector<double> bestLoss;

  Layer firstLayer() const;
  // Layer b from layer b-1; false when no suffix of b groups is feasible.
  bool nextLayer(int b, const Layer& rest, Layer& layer) const;
  double leastFromStart(int b, const Layer& layer) const;
  static double suffix(const Layer& layer, int side, int phase, int first, int last);
};

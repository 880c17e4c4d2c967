// Reading the cuts back from the trend table, layer b first, the layers not
// kept recomputed one block at a time.
#include "engine/grouping/trend_grouping_dp.hpp"

#include "engine/grouping/budget_choice.hpp"

std::vector<int> TrendGroupingDp::cuts(int b, double budget) const {
  // Layers blockFirst+1 .. of the block being read, recomputed from the kept
  // layer blockFirst; the cuts read layers b, b-1, ..., 1 in turn.
  std::vector<Layer> block;
  block.reserve(keepEvery);
  int blockFirst = 0;
  auto layerOf = [&](int groups) -> const Layer& {
    const int c = (groups - 1) / keepEvery;
    if (blockFirst != c * keepEvery + 1 || groups - blockFirst > static_cast<int>(block.size())) {
      blockFirst = c * keepEvery + 1;
      block.clear();
      for (int r = blockFirst + 1; r <= groups; ++r) {
        block.emplace_back();
        nextLayer(r, r == blockFirst + 1 ? kept[c] : block[block.size() - 2], block.back());
      }
    }
    return groups == blockFirst ? kept[c] : block[groups - blockFirst - 1];
  };
  std::vector<int> result;
  double spent = 0.0;
  int start = 0;
  int phase = 0;
  double previousRate = 0.0;
  for (int groups = b; groups >= 1; --groups) {
    BudgetChoice choice(budget);
    const Layer& layer = layerOf(groups);
    for (int j = start; j <= k - groups; ++j) {
      int to = 0;
      if (start > 0) {
        const double rate = table.rate(start, j);
        if (!(rate != previousRate)) continue;  // equal or undefined: no strict step
        to = shape.next[phase][rate > previousRate ? TrendShape::Up : TrendShape::Down];
        if (to == TrendShape::kForbidden) continue;
      }
      if (choice.offer(j, to, spent + suffix(layer, k - groups + 1, to, start, j))) break;
    }
    const int chosen = choice.chosen();
    spent += usable[table.triangle().index(start, chosen)];
    previousRate = table.rate(start, chosen);
    phase = choice.phase();
    start = chosen + 1;
    if (groups > 1) result.push_back(start);
  }
  return result;
}

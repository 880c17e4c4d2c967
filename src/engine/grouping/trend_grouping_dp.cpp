#include "engine/grouping/trend_grouping_dp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One source of followers: the suffixes entered in phase `to` by a step.
struct Feed {
  int step;
  int to;
  std::vector<double> least;  // Up: least from sorted position p on; Down: before p
};

// A group without a rate (no weight) cannot take a step of a trend.
std::vector<double> withRates(const GroupTable& table, std::vector<double> losses) {
  for (int first = 0; first < table.size(); ++first) {
    for (int last = first; last < table.size(); ++last) {
      if (std::isnan(table.rate(first, last))) losses[table.triangle().index(first, last)] = kInf;
    }
  }
  return losses;
}

}  // namespace

TrendGroupingDp::TrendGroupingDp(const GroupTable& groups, const std::vector<double>& allowed,
                                 TrendShape trendShape, int maxBins, int keep)
    : k(groups.size()),
      shape(trendShape),
      table(groups),
      usable(withRates(groups, allowed)),
      byRate(groups, usable) {
  const int limit = std::min(maxBins, k);
  size_t cells = 0;
  for (int b = 1; b <= limit; ++b) {
    cells += PackedTriangle(k - b + 1).size() * shape.phases;
  }
  if (keep > 0) {
    keepEvery = keep;
  } else if (cells > kKeepAllCells) {
    keepEvery = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(limit))));
  }
  kept.reserve(limit / keepEvery + 1);
  kept.push_back(firstLayer());
  bestLoss.push_back(leastFromStart(1, kept.back()));
  Layer spare;
  const Layer* rest = &kept.back();
  for (int b = 2; b <= limit; ++b) {
    Layer layer;
    // A feasible suffix of b+1 groups ends in a feasible one of b: once there
    // is none of b groups, there is none of more.
    if (!nextLayer(b, *rest, layer)) break;
    bestLoss.push_back(leastFromStart(b, layer));
    if ((b - 1) % keepEvery == 0) {
      kept.push_back(std::move(layer));
      rest = &kept.back();
    } else {
      spare = std::move(layer);
      rest = &spare;
    }
  }
}

TrendGroupingDp::Layer TrendGroupingDp::firstLayer() const {
  const PackedTriangle side(k);
  Layer layer(shape.phases, std::vector<double>(side.size(), kInf));
  for (int first = 0; first < k; ++first) {
    const double loss = usable[table.triangle().index(first, k - 1)];
    for (std::vector<double>& phase : layer) {
      phase[side.index(first, k - 1)] = loss;
    }
  }
  return layer;
}

double TrendGroupingDp::leastFromStart(int b, const Layer& layer) const {
  double least = kInf;
  for (int j = 0; j <= k - b; ++j) {
    least = std::min(least, suffix(layer, k - b + 1, 0, 0, j));
  }
  return least;
}

double TrendGroupingDp::suffix(const Layer& layer, int side, int phase, int first, int last) {
  return layer[phase][PackedTriangle(side).index(first, last)];
}

bool TrendGroupingDp::nextLayer(int b, const Layer& rest, Layer& layer) const {
  const int lastEnd = k - b;  // the first group of b ends by here
  const PackedTriangle side(lastEnd + 1);
  const PackedTriangle restSide(lastEnd + 2);
  layer.assign(shape.phases, std::vector<double>(side.size(), kInf));

  std::vector<Feed> feeds;
  for (int phase = 0; phase < shape.phases; ++phase) {
    for (int step = 0; step < 2; ++step) {
      const int to = shape.next[phase][step];
      if (to == TrendShape::kForbidden) continue;
      const bool known = std::any_of(feeds.begin(), feeds.end(),
                                     [&](const Feed& f) { return f.step == step && f.to == to; });
      if (!known) feeds.push_back({step, to, std::vector<double>(k + 1, kInf)});
    }
  }

  bool any = false;
  for (int s = 1; s <= lastEnd + 1; ++s) {
    const std::vector<RatedGroup>& followers = byRate.startingAt(s);
    const int n = static_cast<int>(followers.size());
    for (Feed& feed : feeds) {
      // Row s of the previous layer: the suffixes whose first group starts at s.
      const double* from = rest[feed.to].data() + restSide.rowStart(s) - s;
      auto value = [&](int p) {
        const int m = followers[p].other;
        return m <= lastEnd + 1 ? from[m] : kInf;
      };
      if (feed.step == TrendShape::Up) {
        feed.least[n] = kInf;
        for (int p = n - 1; p >= 0; --p) {
          feed.least[p] = std::min(feed.least[p + 1], value(p));
        }
      } else {
        feed.least[0] = kInf;
        for (int p = 0; p < n; ++p) {
          feed.least[p + 1] = std::min(feed.least[p], value(p));
        }
      }
    }
    // Groups ending at s-1 by ascending rate: the followers strictly above a
    // rate start at `above`, those strictly below end before `below`.
    int above = 0;
    int below = 0;
    for (const RatedGroup& group : byRate.endingAt(s - 1)) {
      while (above < n && followers[above].rate <= group.rate) {
        ++above;
      }
      while (below < n && followers[below].rate < group.rate)
        ++below;
      for (int phase = 0; phase < shape.phases; ++phase) {
        double follower = kInf;
        for (const Feed& feed : feeds) {
          if (shape.next[phase][feed.step] != feed.to) continue;
          follower = std::min(follower, feed.least[feed.step == TrendShape::Up ? above : below]);
        }
        const double total = group.loss + follower;
        layer[phase][side.index(group.other, s - 1)] = total;
        any = any || total < kInf;
      }
    }
  }
  return any;
}

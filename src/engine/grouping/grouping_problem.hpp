#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Statistics of k ordered prebins, one entry per prebin in feature order. The
// target decides which optional fields are filled: a binary target fills
// events and nonevents, a regression target fills sumWy, a multiclass target
// neither (its groups have no order a trend could follow).
//
// A group's trend value is its event rate, events / (events + nonevents), or
// its mean target, sumWy / weight, each sum taken over its prebins in order;
// a weightless group has none and cannot be part of a trend.
struct PrebinStats {
  std::vector<std::int64_t> rows;  // unweighted rows, as the core counts them
  std::vector<double> weight;      // total sample weight
  std::vector<double> events;      // binary: event weight
  std::vector<double> nonevents;   // binary: non-event weight
  std::vector<double> sumWy;       // regression: sum of w*y
  std::vector<double> sumWyy;      // regression, optional: sum of w*y*y (for max_pvalue)

  int size() const { return static_cast<int>(rows.size()); }
  bool binary() const { return !events.empty(); }
  bool regression() const { return !sumWy.empty(); }
};

// Trend of the groups' event rate (binary) or mean target (regression), each
// step strict. Peak rises then falls, valley falls then rises; the turning
// group may be the first or the last, so a pure rise or fall is both a peak
// and a valley. Auto takes the better of Ascending and Descending. AutoShape takes the better
// of those, unless the better of Peak and Valley gains kTurnMargin more of the objective over
// one group (a turn must earn its place: noise alone rarely buys that much).
enum class Trend { None, Ascending, Descending, Auto, Peak, Valley, AutoShape };
inline constexpr double kTurnMargin = 0.1;

const char* trendName(Trend trend);

struct GroupingConstraints {
  Trend trend = Trend::None;
  std::optional<std::int64_t> minBinSize;  // rows
  std::optional<std::int64_t> maxBinSize;  // rows
  std::optional<double> minBinNEvent;      // binary: event weight
  std::optional<double> minBinNNonevent;   // binary: non-event weight
  std::optional<int> maxBins;
  // Adjacent groups must differ: their event rates (binary: a two-proportion z-test) or means
  // (regression: Welch's t-test) at a two-sided p-value of at most maxPValue, their event rates
  // by at least minEventRateDiff (binary). Weights are the counts of the tests.
  std::optional<double> maxPValue;
  std::optional<double> minEventRateDiff;
  // Cut c (1 <= c < k) keeps prebins c-1 and c in different groups.
  std::vector<int> forcedCuts;
};

// The constraints a grouping may fail, in the order they are tried and relaxed.
enum class Constraint {
  MinBinSize,
  MaxBinSize,
  MinBinNEvent,
  MinBinNNonevent,
  MaxPValue,
  MinEventRateDiff,
  MaxBins,
  MonotonicTrend
};

// The user-facing parameter name: "min_bin_size", ..., "monotonic_trend".
const char* constraintName(Constraint constraint);

struct GroupingResult {
  // First prebin of every group but the first, ascending; empty for one group.
  std::vector<int> cuts;
  // Information value (binary target, maximised) or weighted impurity (minimised).
  double objective = 0.0;
  // The trend the groups follow: Auto resolves to Ascending or Descending,
  // and a relaxed trend reads None.
  Trend trend = Trend::None;
  // Constraints dropped, in order, because no grouping met them together with
  // those before them; the cuts are optimal under the others. Empty when all hold.
  std::vector<Constraint> relaxed;

  bool feasible() const { return relaxed.empty(); }
  int bins() const { return static_cast<int>(cuts.size()) + 1; }
};

/*
 * Computes the expected answer for constraint relaxation by brute force, so the tests can compare
 * the engine's choice with it. The caller's constraints are changed in place: each round drops
 * one, until an exhaustive search finds a partition that meets the rest. A round starts from the
 * forced cuts alone and restores the set constraints in a fixed order, stopping at the first that
 * leaves no partition. Forced cuts are never dropped, so they must admit a partition by themselves
 * for the loop to end.
 */
#pragma once

// Reference for the relaxation of constraints no partition meets, by
// exhaustive search.

#include <vector>

#include "brute_force_grouping.hpp"

// The order decides the result: when two constraints clash, the one listed later is dropped. Every
// entry needs its own case in the three switches below, except MonotonicTrend, which takes the
// default branch.
constexpr Constraint kConstraintOrder[] = {
    Constraint::MinBinSize, Constraint::MaxBinSize,       Constraint::MinBinNEvent,
    Constraint::MinBinNNonevent, Constraint::MaxPValue, Constraint::MinEventRateDiff,
    Constraint::MaxBins,    Constraint::MonotonicTrend};

inline bool isSet(const GroupingConstraints& c, Constraint x) {
  switch (x) {
    case Constraint::MinBinSize:
      return c.minBinSize.has_value();
    case Constraint::MaxBinSize:
      return c.maxBinSize.has_value();
    case Constraint::MinBinNEvent:
      return c.minBinNEvent.has_value();
    case Constraint::MinBinNNonevent:
      return c.minBinNNonevent.has_value();
    case Constraint::MaxPValue:
      return c.maxPValue.has_value();
    case Constraint::MinEventRateDiff:
      return c.minEventRateDiff.has_value();
    case Constraint::MaxBins:
      return c.maxBins.has_value();
    default:
      return c.trend != Trend::None;
  }
}

inline void clearConstraint(GroupingConstraints& c, Constraint x) {
  switch (x) {
    case Constraint::MinBinSize:
      c.minBinSize.reset();
      break;
    case Constraint::MaxBinSize:
      c.maxBinSize.reset();
      break;
    case Constraint::MinBinNEvent:
      c.minBinNEvent.reset();
      break;
    case Constraint::MinBinNNonevent:
      c.minBinNNonevent.reset();
      break;
    case Constraint::MaxPValue:
      c.maxPValue.reset();
      break;
    case Constraint::MinEventRateDiff:
      c.minEventRateDiff.reset();
      break;
    case Constraint::MaxBins:
      c.maxBins.reset();
      break;
    default:
      c.trend = Trend::None;
  }
}

// With every loss zero, only the feasible flag of the search carries meaning.
inline bool anyFeasible(const PrebinStats& stats, const GroupingConstraints& c,
                        const GroupValue& value) {
  const GroupLoss none = [](int, int) { return 0.0; };
  return bruteForceGrouping(stats, none, c, 0.0, value).feasible;
}

// Drops, one at a time, the first constraint that leaves no feasible partition
// together with those before it; returns what was dropped, in order.
inline std::vector<Constraint> referenceRelaxation(const PrebinStats& stats,
                                                   GroupingConstraints& c,
                                                   const GroupValue& value = nullptr) {
  std::vector<Constraint> dropped;
  while (!anyFeasible(stats, c, value)) {
    // Clearing every listed constraint leaves a copy that still holds the forced cuts.
    GroupingConstraints prefix = c;
    for (const Constraint x : kConstraintOrder) {
      clearConstraint(prefix, x);
    }
    for (const Constraint x : kConstraintOrder) {
      if (!isSet(c, x)) continue;
      GroupingConstraints withX = prefix;
      switch (x) {
        case Constraint::MinBinSize:
          withX.minBinSize = c.minBinSize;
          break;
        case Constraint::MaxBinSize:
          withX.maxBinSize = c.maxBinSize;
          break;
        case Constraint::MinBinNEvent:
          withX.minBinNEvent = c.minBinNEvent;
          break;
        case Constraint::MinBinNNonevent:
          withX.minBinNNonevent = c.minBinNNonevent;
          break;
        case Constraint::MaxPValue:
          withX.maxPValue = c.maxPValue;
          break;
        case Constraint::MinEventRateDiff:
          withX.minEventRateDiff = c.minEventRateDiff;
          break;
        case Constraint::MaxBins:
          withX.maxBins = c.maxBins;
          break;
        default:
          withX.trend = c.trend;
      }
      // Two prebins of 10 rows with minimum and maximum size both 15: the minimum alone allows one
      // bin of 20, adding the maximum allows nothing, so MaxBinSize goes. The break restarts the
      // search, since further constraints may still clash.
      if (!anyFeasible(stats, withX, value)) {
        clearConstraint(c, x);
        dropped.push_back(x);
        break;
      }
      prefix = withX;
    }
  }
  return dropped;
}

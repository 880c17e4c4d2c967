#pragma once

#include "engine/grouping/grouping_problem.hpp"

// A trend as a two-phase automaton read group after group: each step from one
// group to the next goes Up or Down (strictly; an equal rate is no step) and
// moves the phase on, or is forbidden. The first group starts in phase 0.
struct TrendShape {
  enum Step { Up = 0, Down = 1 };
  static constexpr int kForbidden = -1;

  Trend trend;
  int phases;
  int next[2][2];  // next[phase][step]

  static TrendShape of(Trend trend) {
    switch (trend) {
      case Trend::Ascending:
        return {trend, 1, {{0, kForbidden}, {kForbidden, kForbidden}}};
      case Trend::Descending:
        return {trend, 1, {{kForbidden, 0}, {kForbidden, kForbidden}}};
      case Trend::Peak:  // rising in phase 0, falling in phase 1
        return {trend, 2, {{0, 1}, {kForbidden, 1}}};
      case Trend::Valley:  // falling in phase 0, rising in phase 1
        return {trend, 2, {{1, 0}, {1, kForbidden}}};
      default:
        return {Trend::None, 1, {{0, 0}, {kForbidden, kForbidden}}};
    }
  }
};

/*
 * Maps trends and constraints to the fixed strings users know them by. A value without a case
 * falls to the default, so a new enumerator needs its own case or it will read as "none" or
 * "monotonic_trend".
 */
#include "engine/grouping/grouping_problem.hpp"

const char* trendName(Trend trend) {
  switch (trend) {
    case Trend::Ascending:
      return "ascending";
    case Trend::Descending:
      return "descending";
    case Trend::Auto:
      return "auto";
    case Trend::Peak:
      return "peak";
    case Trend::Valley:
      return "valley";
    case Trend::AutoShape:
      return "auto_shape";
    // Trend::None is answered here.
    default:
      return "none";
  }
}

const char* constraintName(Constraint constraint) {
  switch (constraint) {
    case Constraint::MinBinSize:
      return "min_bin_size";
    case Constraint::MaxBinSize:
      return "max_bin_size";
    case Constraint::MinBinNEvent:
      return "min_bin_n_event";
    case Constraint::MinBinNNonevent:
      return "min_bin_n_nonevent";
    case Constraint::MaxPValue:
      return "max_pvalue";
    case Constraint::MinEventRateDiff:
      return "min_event_rate_diff";
    case Constraint::MaxBins:
      return "max_bins";
    // Constraint::MonotonicTrend is answered here.
    default:
      return "monotonic_trend";
  }
}

#pragma once

// Weight and weight*value of the elements selected by one query.
struct RankSums {
  double w;
  double wy;
};

// Weighted median of a range and the mean absolute deviation around it; all
// zero when the query fails.
struct MedianQuantileStats {
  double median = 0.0;
  double sumWyBelow = 0.0;
  double sumWy = 0.0;
  int lastBelowIndex = 0;
  int count = 0;
  double meanAbsError = 0.0;
};

#pragma once

#include <cmath>

// An empty class would give its bin an infinite weight of evidence. It counts
// as half a unit of sample weight instead: the usual continuity correction, in
// the units of the weights (half a row when every weight is one). Only the
// bin's own count is corrected, never the column totals. Bin tables and the
// grouping use this one rule, so the IV a grouping maximises is the IV the
// table shows.
inline constexpr double kEmptyClassWeight = 0.5;

inline double smoothedClassWeight(double weight) {
  return weight > 0.0 ? weight : kEmptyClassWeight;
}

// IV of one bin: (pe - pn) * ln(pe / pn), with pe and pn the bin's smoothed
// shares of all events and of all non-events. Zero when the column holds one
// class only: no bin separates anything.
inline double binInformationValue(double events, double nonevents, double totalEvents,
                                  double totalNonevents) {
  if (!(totalEvents > 0.0) || !(totalNonevents > 0.0)) return 0.0;
  const double pe = smoothedClassWeight(events) / totalEvents;
  const double pn = smoothedClassWeight(nonevents) / totalNonevents;
  return (pe - pn) * std::log(pe / pn);
}

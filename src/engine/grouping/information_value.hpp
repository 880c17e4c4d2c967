#pragma once

#include <cmath>

// A bin holding one class only would have an infinite weight of evidence. Such a bin (and
// only such a bin) gets half a unit of sample weight added to both its classes: the usual
// continuity correction, in the units of the weights (half a row when every weight is one).
// The column totals stay as they are, and a bin without weight has IV 0. Bin tables and the
// grouping use this one rule, so the IV a grouping maximises is the IV the table shows.
inline constexpr double kEmptyClassWeight = 0.5;

// IV of one bin: (pe - pn) * ln(pe / pn), with pe and pn the bin's (smoothed) shares of all
// events and of all non-events. Zero when the column holds one class only: no bin separates
// anything.
inline double binInformationValue(double events, double nonevents, double totalEvents,
                                  double totalNonevents) {
  if (!(totalEvents > 0.0) || !(totalNonevents > 0.0)) return 0.0;
  if (!(events + nonevents > 0.0)) return 0.0;
  const bool oneClass = events == 0.0 || nonevents == 0.0;
  const double pe = (oneClass ? events + kEmptyClassWeight : events) / totalEvents;
  const double pn = (oneClass ? nonevents + kEmptyClassWeight : nonevents) / totalNonevents;
  return (pe - pn) * std::log(pe / pn);
}

/*
 * Scores groups of prebins by running sums of event and non-event weight, handing each pair of
 * sums to the shared bin formula and negating the result. The totals that turn weights into shares
 * are fixed at construction.
 */
#include "engine/grouping/information_value_cost.hpp"

#include <stdexcept>
#include <utility>

#include "engine/grouping/information_value.hpp"

InformationValueCost::InformationValueCost(std::vector<double> eventWeights,
                                           std::vector<double> noneventWeights)
    : events(std::move(eventWeights)), nonevents(std::move(noneventWeights)) {
  // Comes before the loop, which indexes both vectors by the size of the first.
  if (events.size() != nonevents.size()) {
    throw std::invalid_argument(
        "InformationValueCost: one event and one non-event weight per prebin");
  }
  for (size_t i = 0; i < events.size(); ++i) {
    totalEvents += events[i];
    totalNonevents += nonevents[i];
  }
}

InformationValueCost::InformationValueCost(std::vector<double> eventWeights,
                                           std::vector<double> noneventWeights, double columnEvents,
                                           double columnNonevents)
    : InformationValueCost(std::move(eventWeights), std::move(noneventWeights)) {
  // The delegated constructor has already summed the prebins; the column's totals replace those
  // sums.
  totalEvents = columnEvents;
  totalNonevents = columnNonevents;
}

void InformationValueCost::lossesFrom(int first, double* losses) const {
  double e = 0.0;
  double n = 0.0;
  for (int j = first; j < size(); ++j) {
    e += events[j];
    n += nonevents[j];
    // With both totals at 100, a group of 20 events and 10 non-events has shares 0.2 and 0.1, so
    // its loss is -0.1 * ln 2, about -0.069.
    losses[j - first] = -binInformationValue(e, n, totalEvents, totalNonevents);
  }
}

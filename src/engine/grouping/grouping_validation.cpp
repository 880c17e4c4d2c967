/*
 * Checks the shape of the statistics, then their values, then each constraint against the kind of
 * target, and throws at the first problem found. The order matters for the message: a caller with
 * several mistakes hears of one at a time. Nothing is modified or returned, so coming back at all
 * means that every check passed.
 */
#include "engine/grouping/grouping_validation.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void fail(const std::string& message) {
  throw std::invalid_argument(message);
}

// An optional field may be left empty, but a partly filled one is refused, because later code
// indexes it by prebin.
void checkLength(const std::vector<double>& values, size_t k, const char* name, bool optional) {
  if (optional && values.empty()) return;
  if (values.size() != k) fail(std::string(name) + " must hold one value per prebin");
}

void checkWeights(const std::vector<double>& values, const char* name) {
  for (const double v : values) {
    // isfinite is false for NaN as well as for the infinities, so a NaN weight is refused here
    // although it would pass the test v < 0.
    if (!std::isfinite(v) || v < 0.0) fail(std::string(name) + " must be finite and non-negative");
  }
}

}  // namespace

void validateGroupingProblem(const PrebinStats& stats, const GroupCost& cost,
                             const GroupingConstraints& c) {
  const size_t k = stats.rows.size();
  if (k == 0) fail("prebins: at least one prebin is needed");
  if (static_cast<size_t>(cost.size()) != k)
    fail("prebins: the cost covers another number of prebins");
  checkLength(stats.weight, k, "weight", false);
  checkLength(stats.events, k, "events", true);
  checkLength(stats.nonevents, k, "nonevents", true);
  checkLength(stats.sumWy, k, "sumWy", true);
  checkLength(stats.sumWyy, k, "sumWyy", true);
  // The target counts as binary by its events alone, so nonevents must be present exactly when
  // events are.
  if (stats.events.empty() != stats.nonevents.empty()) fail("events and nonevents go together");
  if (stats.binary() && stats.regression())
    fail("prebins: a target is binary or regression, not both");
  for (const auto rows : stats.rows) {
    if (rows < 0) fail("rows must be non-negative");
  }
  checkWeights(stats.weight, "weight");
  checkWeights(stats.events, "events");
  checkWeights(stats.nonevents, "nonevents");
  // Unlike the weights, these sums may be negative, since the target itself may be.
  for (const double v : stats.sumWy) {
    if (!std::isfinite(v)) fail("sumWy must be finite");
  }

  if (c.trend != Trend::None && !stats.binary() && !stats.regression()) {
    fail("monotonic_trend needs a binary or regression target");
  }
  // When both limits are set, the message names min_bin_n_event.
  if ((c.minBinNEvent || c.minBinNNonevent) && !stats.binary()) {
    fail(std::string(c.minBinNEvent ? "min_bin_n_event" : "min_bin_n_nonevent") +
         " needs a binary target");
  }
  if (c.minBinSize && *c.minBinSize < 0) fail("min_bin_size must be non-negative");
  if (c.maxBinSize && *c.maxBinSize < 1) fail("max_bin_size must be at least 1");
  if (c.minBinNEvent && !(std::isfinite(*c.minBinNEvent) && *c.minBinNEvent >= 0.0)) {
    fail("min_bin_n_event must be finite and non-negative");
  }
  if (c.minBinNNonevent && !(std::isfinite(*c.minBinNNonevent) && *c.minBinNNonevent >= 0.0)) {
    fail("min_bin_n_nonevent must be finite and non-negative");
  }
  if (c.maxBins && *c.maxBins < 1) fail("max_bins must be at least 1");
  // Written as a negated range so that NaN, which fails every comparison, is refused too. A value
  // of 1 is accepted, 0 is not.
  if (c.maxPValue && !(*c.maxPValue > 0.0 && *c.maxPValue <= 1.0)) {
    fail("max_pvalue must lie in (0, 1]");
  }
  // Welch's test needs the variance of each group, hence the sums of squares. A multiclass target
  // without them ends up here too.
  if (c.maxPValue && !stats.binary() && stats.sumWyy.empty()) {
    fail("max_pvalue needs a binary target, or a regression target with its sums of w*y*y");
  }
  if (c.minEventRateDiff && !(std::isfinite(*c.minEventRateDiff) && *c.minEventRateDiff >= 0.0)) {
    fail("min_event_rate_diff must be finite and non-negative");
  }
  if (c.minEventRateDiff && !stats.binary()) fail("min_event_rate_diff needs a binary target");
  // With k = 4 the valid cuts are 1, 2 and 3; with a single prebin every forced cut is refused.
  // Duplicates and any order are accepted.
  for (const int cut : c.forcedCuts) {
    if (cut < 1 || static_cast<size_t>(cut) >= k) {
      fail("user_splits: a forced cut must fall between two prebins (1 <= cut < k)");
    }
  }
}

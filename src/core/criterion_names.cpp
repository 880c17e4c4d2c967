/*
 * Translates criterion names to kinds and back by scanning one constant table, so lookup, listing
 * and canonical naming agree.
 */
#include "core/criterion_names.hpp"

#include <iterator>

namespace {

// Row order matters: canonicalName returns the first row of a kind, so Entropy gives "entropy",
// and a new alias belongs below it.
constexpr CriterionName kNames[] = {
    {"gini", CriterionKind::Gini},
    {"entropy", CriterionKind::Entropy},
    {"log_loss", CriterionKind::Entropy},
    {"squared_error", CriterionKind::SquaredError},
    {"mse", CriterionKind::SquaredError},
    {"absolute_error", CriterionKind::AbsoluteError},
    {"mae", CriterionKind::AbsoluteError},
};

}  // namespace

std::optional<CriterionKind> criterionNamed(const std::string& name) {
  for (const CriterionName& entry : kNames) {
    // The comparison is exact, so "Gini" finds nothing.
    if (name == entry.name) return entry.kind;
  }
  return std::nullopt;
}

const CriterionName* criterionNamesBegin() {
  return std::begin(kNames);
}

const CriterionName* criterionNamesEnd() {
  return std::end(kNames);
}

const char* canonicalName(CriterionKind kind) {
  for (const CriterionName& entry : kNames) {
    if (entry.kind == kind) return entry.name;
  }
  return "";
}

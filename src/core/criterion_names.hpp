#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The library's criteria, named once for both Python modules and the engine.
enum class CriterionKind { Gini, Entropy, SquaredError, AbsoluteError };

// The criterion a lower-case name stands for (aliases included: log_loss is entropy, mse and
// mae the regression criteria), or none.
std::optional<CriterionKind> criterionNamed(const std::string& name);

// Every accepted name in table order, canonical names first within a criterion.
struct CriterionName {
  const char* name;
  CriterionKind kind;
};
const CriterionName* criterionNamesBegin();
const CriterionName* criterionNamesEnd();

const char* canonicalName(CriterionKind kind);

constexpr bool classifies(CriterionKind kind) {
  return kind == CriterionKind::Gini || kind == CriterionKind::Entropy;
}

// The integer code by which the categorical classes take a criterion.
constexpr int32_t categoricalCode(CriterionKind kind) {
  switch (kind) {
    case CriterionKind::Entropy:
      return 0;
    case CriterionKind::Gini:
      return 1;
    case CriterionKind::SquaredError:
      return 2;
    case CriterionKind::AbsoluteError:
      return 4;
  }
  return -1;
}

/*
 * Brings criterion names into one spelling and words the errors for unknown ones.
 */
#include "python/criterion_name.hpp"

namespace {

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char toCLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// For " Gini\n" begin stops at 1 and end at 5, giving "gini". In an all-blank string begin reaches
// end, the second loop does nothing and the result is empty.
std::string normalizeCriterion(const std::string& criterion) {
  size_t begin = 0;
  size_t end = criterion.size();
  while (begin < end && isCSpace(criterion[begin])) {
    ++begin;
  }
  while (end > begin && isCSpace(criterion[end - 1])) {
    --end;
  }
  std::string normalized = criterion.substr(begin, end - begin);
  for (char& c : normalized) {
    c = toCLower(c);
  }
  return normalized;
}

std::string unknownClassificationCriterion(const std::string& normalized) {
  return "criterion must be 'gini', 'entropy', or 'log_loss' (got '" + normalized + "')";
}

std::string unknownRegressionCriterion(const std::string& normalized) {
  return "criterion must be 'squared_error' or 'absolute_error' (got '" + normalized + "')";
}

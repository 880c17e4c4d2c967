#pragma once

#include <optional>
#include <string>

#include "core/criterion_names.hpp"

// Trims C-locale whitespace at both ends and lower-cases A-Z, byte by byte,
// independent of the process locale (Python sets LC_CTYPE from the environment).
std::string normalizeCriterion(const std::string& criterion);

// ValueError text for a criterion that no alternative of a class family accepts.
std::string unknownClassificationCriterion(const std::string& normalized);
std::string unknownRegressionCriterion(const std::string& normalized);

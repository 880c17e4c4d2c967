/*
 * Instantiates the chain discretizer for integer class targets and float targets.
 */
#include "categorical/categorical_discretizer.hpp"

template class CategoricalDiscretizer<double, unsigned long>;
template class CategoricalDiscretizer<double, float>;

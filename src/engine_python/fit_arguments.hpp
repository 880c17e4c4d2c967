#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "engine/fit_task.hpp"

// The fit task from fit's keyword arguments, checked and copied (y and the weights once for all
// columns), or ValueError naming the argument.
engine::FitTask makeFitTask(const pybind11::handle& y, const std::string& criterion,
                            long long numClasses, const pybind11::handle& sampleWeight,
                            const pybind11::handle& minLeafSize, size_t columns, double minGain,
                            long long maxDepth, long long maxLeafNodes);

// A count argument: an integer >= 0, or ValueError naming it.
size_t nonNegative(long long value, const char* name);

// n_threads: >= 1, or -1 for every core.
long checkedThreads(long long nThreads);

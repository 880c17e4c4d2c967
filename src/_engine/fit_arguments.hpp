#pragma once

#include <pybind11/pybind11.h>

#include "core/parallel.hpp"
#include "engine/fit_request.hpp"
#include "engine/fit_task.hpp"

// The Python twin of engine::FitRequest: the request as the engine reads it, and the keyword
// arguments it was built from (what its repr shows and a pickle carries).
struct PyFitRequest {
  engine::FitRequest request;
  pybind11::dict arguments;
};

// Defines _engine.FitRequest(criterion, *, n_classes, min_leaf_size, min_gain, max_depth,
// max_leaf_nodes, max_hist_bins, constraints, event_class, categorical_method,
// min_category_size): checked once when built, ValueError
// naming the argument.
void defineFitRequest(pybind11::module_& m);

// The request argument of a fit door, or ValueError.
const engine::FitRequest& requestOf(const pybind11::handle& request);

// The task of one fit: the request and y and the weights, converted once for all columns (the
// engine checks labels, weights and lengths). The copies run without the GIL, in parts on the
// threads lent, if any.
engine::FitTask makeFitTask(const engine::FitRequest& request, const pybind11::handle& y,
                            const pybind11::handle& sampleWeight,
                            const Parallel* parallel = nullptr);

// A count argument: an integer >= 0, or ValueError naming it.
size_t nonNegative(long long value, const char* name);

// n_threads: >= 1, or -1 for every core.
long checkedThreads(long long nThreads);
// Whether checkedThreads accepts n_threads.
bool validThreads(long long nThreads);

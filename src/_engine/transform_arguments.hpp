#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "engine/bin_lookup.hpp"
#include "engine/column_view.hpp"
#include "engine/transform.hpp"

// The models argument of transform, one lookup per column, checked against the columns' kinds,
// or ValueError naming the model.
std::vector<engine::BinLookup> binLookups(const pybind11::handle& models,
                                          const std::vector<engine::ColumnView>& columns);

// The out argument as a view, checked against the columns and the bins the lookups can give.
engine::OutView outView(const pybind11::handle& out, const std::vector<engine::ColumnView>& columns,
                        const std::vector<engine::BinLookup>& lookups);

#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "engine/column_model.hpp"
#include "engine/fit_request.hpp"

// One fitted column as the dict fit returns: plain NumPy arrays and Python lists. "kind";
// numeric: "cuts" and "specials" (groups of codes); categorical: "groups" (codes per value bin);
// per bin, the missing bin last: "count", "weight", "prediction", "stats"; and "relaxed" and
// "trend" of a constrained fit.
// A bin table's "count", "weight", "prediction" and "stats" put into `dict`.
void putBinTable(pybind11::dict& dict, const engine::BinTable& bins,
                 const engine::FitRequest& request);
pybind11::dict modelDict(const engine::ColumnModel& model, const engine::FitRequest& request);

// What transform reads of such a dict (or of one with only "kind" and "cuts", "specials" or
// "groups"): the model without its bin table, or ValueError naming `name`.
engine::ColumnModel modelOf(const pybind11::handle& dict, const std::string& name);

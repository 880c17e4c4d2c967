#pragma once

#include <pybind11/pybind11.h>

#include "engine/column_model.hpp"
#include "engine/fit_task.hpp"

// One fitted column as the dict fit returns: plain NumPy arrays and Python lists.
pybind11::dict modelDict(const engine::ColumnModel& model, const engine::FitTask& task);

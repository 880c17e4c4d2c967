/*
 * Defines the _engine extension module and its fit and transform functions. Both convert and check
 * their Python arguments first, release the GIL only around the engine call, and translate a
 * failure in one column into an error that names it. fit returns new dicts, while transform writes
 * into an array supplied by the caller. The histogram and grouped-fit functions are added to the
 * same module by their own registration calls.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine/transform.hpp"
#include "engine_python/array_views.hpp"
#include "engine_python/fit_arguments.hpp"
#include "engine_python/hist_bindings.hpp"
#include "engine_python/grouping_bindings.hpp"
#include "engine_python/model_dicts.hpp"
#include "engine_python/transform_arguments.hpp"

namespace py = pybind11;

namespace {

// A column's failure as the caller sees it: the same kind of error, naming the column.
[[noreturn]] void raiseForColumn(const engine::ItemError& error) {
  const std::string message = itemName("columns", error.item()) + ": " + error.what();
  try {
    // Rethrowing the stored cause recovers its real type, which the handlers below map to Python:
    // invalid_argument becomes ValueError, out_of_range becomes IndexError, and other types except
    // bad_alloc become RuntimeError.
    std::rethrow_exception(error.cause());
  } catch (const std::bad_alloc&) {
    // Passed on as it is, so Python still sees a MemoryError, without the column name.
    throw;
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(message);
  } catch (const std::out_of_range&) {
    throw py::index_error(message);
  } catch (...) {
    throw std::runtime_error(message);
  }
}

py::list fit(const py::handle& columns, const py::handle& y, const std::string& criterion,
             long long nClasses, const py::handle& sampleWeight, const py::handle& minLeafSize,
             double minGain, long long maxDepth, long long maxLeafNodes, long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  const engine::FitTask task = makeFitTask(y, criterion, nClasses, sampleWeight, minLeafSize,
                                           views.size(), minGain, maxDepth, maxLeafNodes);
  // Lengths are compared before the engine starts, so a mismatch is reported for the first
  // offending column in order.
  for (size_t c = 0; c < views.size(); ++c) {
    if (views[c].length != task.sampleCount()) {
      throw std::invalid_argument(itemName("columns", c) + ": length " +
                                  std::to_string(views[c].length) +
                                  " does not match len(y) = " + std::to_string(task.sampleCount()));
    }
  }
  const long threads = checkedThreads(nThreads);
  std::vector<engine::ColumnModel> models;
  try {
    // The guard lives inside the try block, so unwinding destroys it and takes the GIL back before
    // the catch body runs. The dicts below also need the GIL, hence the narrow scope.
    const py::gil_scoped_release release;
    models = engine::fit(views, task, threads);
  } catch (const engine::ItemError& error) {
    raiseForColumn(error);
  }
  py::list result;
  for (const engine::ColumnModel& model : models)
    result.append(modelDict(model, task));
  return result;
}

// Fills out in place and returns None to Python.
void transform(const py::handle& columns, const py::handle& models, const py::handle& out,
               long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  const std::vector<engine::BinLookup> lookups = binLookups(models, views);
  // Has to follow binLookups, because it checks that the dtype of out can hold the largest bin of
  // each lookup.
  const engine::OutView target = outView(out, views, lookups);
  const long threads = checkedThreads(nThreads);
  try {
    const py::gil_scoped_release release;
    engine::transform(views, lookups, target, threads);
  } catch (const engine::ItemError& error) {
    raiseForColumn(error);
  }
}

}  // namespace

// The name given here must match the name Python imports the extension by, since it forms the
// module's init symbol.
PYBIND11_MODULE(_engine, m) {
  m.doc() = "Multi-column supervised binning on a pool of threads; models as plain values.";
  m.def("fit", &fit, py::arg("columns"), py::arg("y"), py::kw_only(), py::arg("criterion"),
        py::arg("n_classes") = 0, py::arg("sample_weight") = py::none(),
        py::arg("min_leaf_size") = 1, py::arg("min_gain") = 1e-7, py::arg("max_depth") = 0,
        py::arg("max_leaf_nodes") = 0, py::arg("n_threads") = 1,
        "Fit every column against y; one model dict per column, the missing bin last.");
  // Unlike fit, there is no keyword-only marker, so all four arguments may be passed by position.
  m.def("transform", &transform, py::arg("columns"), py::arg("models"), py::arg("out"),
        py::arg("n_threads") = 1, "Write the bin of every value of every column into out.");
  registerHist(m);
  defineGroupedFit(m);
}

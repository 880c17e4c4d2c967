/*
 * Defines the Python module: fit, transform and bin_tables, with the table of criterion names.
 * Each of the three functions reads its Python arguments while holding the GIL, runs the engine
 * inside withoutGil, and makes Python objects again only once the GIL is back. Code inside those
 * lambdas must therefore not touch Python objects. Most argument checks come before the engine
 * call, and their order decides which error a caller with several bad arguments sees.
 */
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/criterion_names.hpp"
#include "engine/bin_statistics.hpp"
#include "engine/fit.hpp"
#include "engine/thread_pool.hpp"
#include "engine/transform.hpp"
#include "_engine/array_views.hpp"
#include "_engine/fit_arguments.hpp"
#include "_engine/hist_bindings.hpp"
#include "_engine/item_errors.hpp"
#include "_engine/model_dicts.hpp"
#include "_engine/transform_arguments.hpp"

namespace py = pybind11;

namespace {

py::list fit(const py::handle& columns, const py::handle& y, const py::handle& request,
             const py::handle& sampleWeight, long long nThreads) {
  // Holds the NumPy arrays the views are made from, so it must stay in scope until the engine has
  // finished with the views.
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  engine::FitTask task;
  {
    // The target's copies and checks run on the threads asked for; a bad n_threads is still
    // reported after them, in argument order.
    const engine::ItemThreads lent(
        validThreads(nThreads)
            ? engine::resolveThreadCount(nThreads, std::numeric_limits<size_t>::max())
            : 1);
    task = makeFitTask(requestOf(request), y, sampleWeight, &lent);
    // fitChecked below expects a task and views that have passed this check, so the two calls must
    // stay in this order and use the same objects.
    withoutGil("columns", [&] { engine::checkFitTask(task, views, &lent); });
  }
  // The block above has closed, so the lent threads are released before the fit asks for its own.
  const long threads = checkedThreads(nThreads);
  std::vector<engine::ColumnModel> models;
  withoutGil("columns", [&] { models = engine::fitChecked(views, task, threads); });
  py::list result;
  for (const engine::ColumnModel& model : models)
    result.append(modelDict(model, task));
  return result;
}

void transform(const py::handle& columns, const py::handle& models, const py::handle& out,
               long long nThreads) {
  std::vector<py::array> arrays;
  const std::vector<engine::ColumnView> views = columnViews(columns, arrays);
  // The lookups come before the out view because outView needs each column's largest bin to judge
  // the dtype.
  const std::vector<engine::BinLookup> lookups = binLookups(models, views);
  const engine::OutView target = outView(out, views, lookups);
  const long threads = checkedThreads(nThreads);
  withoutGil("columns", [&] { engine::transform(views, lookups, target, threads); });
}

py::list binTables(const py::handle& bins, const py::handle& y, const py::handle& request,
                   const py::handle& nBins, const py::handle& sampleWeight) {
  // Gives an int64 matrix in row-major order, converting or copying the input if needed; the
  // indexing further down depends on that order. ensure returns an empty handle instead of
  // throwing when the conversion fails, hence the test for !matrix.
  const auto matrix =
      py::array_t<int64_t, py::array::forcecast | py::array::c_style>::ensure(bins);
  if (!matrix || matrix.ndim() != 2) {
    throw std::invalid_argument("bins: expected a 2-D array of bin indices");
  }
  std::vector<long long> counts;
  for (const py::handle item : nBins)
    counts.push_back(item.cast<long long>());
  const auto n = static_cast<size_t>(matrix.shape(0));
  const auto columns = static_cast<size_t>(matrix.shape(1));
  if (counts.size() != columns) {
    throw std::invalid_argument("n_bins: " + std::to_string(counts.size()) + " entries for " +
                                std::to_string(columns) + " columns");
  }
  const engine::FitTask task = makeFitTask(requestOf(request), y, sampleWeight);
  if (task.sampleCount() != n) {
    throw std::invalid_argument("y: " + std::to_string(task.sampleCount()) + " entries for " +
                                std::to_string(n) + " rows of bins");
  }
  std::vector<engine::BinTable> tables(columns);
  const int64_t* data = matrix.data();
  withoutGil("bins", [&] {
    // One buffer serves all the columns: each pass overwrites all n entries before the buffer is
    // used.
    std::vector<uint32_t> binOf(n);
    for (size_t c = 0; c < columns; ++c) {
      const long long k = counts[c];
      for (size_t i = 0; i < n; ++i) {
        // Rows lie one after another: with 3 columns, row 2 of column 1 is data[2 * 3 + 1], which
        // is data[7].
        const int64_t b = data[i * columns + c];
        // The range is checked before the narrowing to uint32_t, which would wrap a negative index
        // to a large one. With k = 4, indices 0 to 3 pass and 4 is refused; with k = 0, any row at
        // all is an error.
        if (b < 0 || b >= k) {
          // This is not an ItemError, so withoutGil lets it through unchanged and the message has
          // to name the column itself. The GIL is taken back as the exception leaves the lambda.
          throw std::invalid_argument(itemName("bins", c) + ": a bin index outside [0, " +
                                      std::to_string(k) + ")");
        }
        binOf[i] = static_cast<uint32_t>(b);
      }
      tables[c] = engine::binTableOf(binOf, static_cast<size_t>(k), task);
    }
  });
  py::list result;
  for (const engine::BinTable& table : tables) {
    py::dict d;
    putBinTable(d, table, task);
    result.append(d);
  }
  return result;
}

}  // namespace

PYBIND11_MODULE(_engine, m) {
  m.doc() = "Multi-column supervised binning on a pool of threads; models as plain values.";
  defineFitRequest(m);
  m.def("fit", &fit, py::arg("columns"), py::arg("y"), py::arg("request"), py::kw_only(),
        py::arg("sample_weight") = py::none(), py::arg("n_threads") = 1,
        "Fit every column against y as the request asks; one model dict per column, the missing "
        "bin last.");
  m.def("transform", &transform, py::arg("columns"), py::arg("models"), py::arg("out"),
        py::kw_only(), py::arg("n_threads") = 1,
        "Write the bin of every value of every column into out; models are what fit returns.");
  m.def("bin_tables", &binTables, py::arg("bins"), py::arg("y"), py::arg("request"),
        py::arg("n_bins"), py::kw_only(), py::arg("sample_weight") = py::none(),
        "Per column of bin indices (n_samples, n_columns), the statistics and predictions of its "
        "n_bins bins counted on y as a fit counts a bin's rows.");
  py::dict criteria;  // the one table of names, which the package reads
  for (const CriterionName* c = criterionNamesBegin(); c != criterionNamesEnd(); ++c) {
    // Each accepted name maps to a pair: the canonical name of its kind, and whether that kind
    // classifies. Aliases of one kind thus share the same pair.
    criteria[c->name] = py::make_tuple(canonicalName(c->kind), classifies(c->kind));
  }
  m.attr("CRITERIA") = criteria;
  registerHist(m);
}

/*
 * Turns an item's failure into the exception Python sees: the stored cause is rethrown and caught
 * by type, and the item's name goes in front of the message.
 */
#include "_engine/item_errors.hpp"

#include <new>
#include <stdexcept>
#include <string>

#include "_engine/array_views.hpp"

namespace py = pybind11;

void raiseForItem(const char* name, const engine::ItemError& error) {
  const std::string message = itemName(name, error.item()) + ": " + error.what();
  try {
    std::rethrow_exception(error.cause());
  } catch (const std::bad_alloc&) {
    // MemoryError, as Python's own allocations fail, but saying which item could not fit.
    PyErr_SetString(PyExc_MemoryError,
                    (itemName(name, error.item()) + ": not enough memory").c_str());
    // error_already_set picks up the Python error that is current, so it must be set just before.
    throw py::error_already_set();
  } catch (const std::invalid_argument&) {
    throw std::invalid_argument(message);
  } catch (const std::out_of_range&) {
    throw py::index_error(message);
  } catch (...) {
    throw std::runtime_error(message);
  }
}

#include "exceptions.h"

#include <pybind11/pybind11.h>
#include <quomc/robot.h>

namespace py = pybind11;

namespace quomc_python {

Failure last_failure(int status) { return Failure{status, quomc_last_error(), quomc_last_errno()}; }

void raise_failure(const Failure &failure) {
  if (failure.status == QUOMC_ERR_INTERRUPTED && PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  // The classes live in quomc/_errors.py, where the table of codes is.
  const py::object error =
      py::module_::import("quomc._errors")
          .attr("error_for")(failure.status, failure.message, failure.error_number);
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void check(int status) {
  if (status != QUOMC_OK) {
    raise_failure(last_failure(status));
  }
}

}  // namespace quomc_python

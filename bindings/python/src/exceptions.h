// A failed call of the robot handle interface, as it is raised in Python: the status, and the
// message and error number that quomc_last_error() and quomc_last_errno() gave for it on the
// thread that made the call.
#pragma once

#include <pybind11/pybind11.h>
#include <quomc/robot.h>
#include <string>

namespace quomc_python {

struct Failure {
  int status = 0;
  std::string message;
  int error_number = 0;
  // The lines of an echo that differed during the call, which went on all the same; "" for none.
  std::string echo_report;
};

// The calling thread's record of its last failure, for status. Needs no GIL, so that it is
// read before another call on the same thread can change it.
Failure last_failure(int status);

// The failure's message as Python gives it: on one line, and saying so when the robot must be
// opened again.
std::string message_of(const Failure &failure);

// Raises the quomc.Error subclass of the failure's status. After QUOMC_ERR_INTERRUPTED it runs
// the Python signal handlers first, so that Ctrl-C raises KeyboardInterrupt; only when they all
// return does it raise quomc.InterruptionError. Needs the GIL; always throws.
[[noreturn]] void raise_failure(const Failure &failure);

// Warns with quomc.EchoWarning and the report on one line; raises when the warning filters make
// it an error. Needs the GIL.
void warn_echo(const std::string &report);

// Raises it unless status is QUOMC_OK.
void check(int status);

// Runs call() without the GIL, and raises its failure (a status other than QUOMC_OK).
template <typename Call>
void call_without_gil(Call &&call) {
  Failure failure;
  {
    const pybind11::gil_scoped_release released;
    const int status = call();
    if (status != QUOMC_OK) {
      failure = last_failure(status);
    }
  }
  if (failure.status != QUOMC_OK) {
    raise_failure(failure);
  }
}

}  // namespace quomc_python

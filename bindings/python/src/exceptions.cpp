#include "exceptions.h"

#include <pybind11/pybind11.h>
#include <quomc/robot.h>
#include <string_view>
#include <vector>

namespace py = pybind11;

namespace quomc_python {
namespace {

constexpr std::string_view kOutOfStep = "; the link is out of step: open the robot again";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) {
      lines.push_back(line);
    }
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// The library words some failures in the form perror() prints, over two lines:
// "Error in sending command over Bluetooth" and ": Input/output error", or
// "error opening communication channel P" and "P: No such file or directory". A Python message
// has one line: the reason follows on the same line after ": ", the path said once; other lines
// (one per wrong byte of an echo) are joined with "; ".
std::string one_line(std::string_view message) {
  std::string joined;
  for (std::string_view line : lines_of(message)) {
    if (joined.empty()) {
      joined = line;
      continue;
    }
    // A line that starts with the word the text ends with, a path, says it once.
    const std::string_view last_word = std::string_view(joined).substr(joined.rfind(' ') + 1);
    if (line.starts_with(last_word) && line.size() > last_word.size() &&
        (line[last_word.size()] == ':' || line[last_word.size()] == ' ')) {
      line.remove_prefix(last_word.size());
      line.remove_prefix(line.front() == ':' ? 1 : 0);
      line.remove_prefix(line.starts_with(' ') ? 1 : 0);
      joined += ": ";
      joined += line;
    } else if (line.front() == ':') {
      joined += line;
    } else {
      joined += "; ";
      joined += line;
    }
  }
  return joined;
}

// Whether the failure leaves the link between two bytes of an exchange, so that every later
// call fails the same way. An interrupted exchange says where it was cut off ("Error in
// receiving ..."); an interrupted timed motion's sleep has sent its stop and leaves it usable.
bool leaves_out_of_step(const Failure &failure) {
  switch (failure.status) {
    case QUOMC_ERR_IO:
    case QUOMC_ERR_GONE:
    case QUOMC_ERR_TIMEOUT:
    case QUOMC_ERR_TOO_SLOW:
      return true;
    case QUOMC_ERR_INTERRUPTED:
      return failure.message.starts_with("Error in ");
    default:
      return false;
  }
}

}  // namespace

Failure last_failure(int status) {
  return Failure{status, quomc_last_error(), quomc_last_errno(), ""};
}

std::string message_of(const Failure &failure) {
  std::string message = one_line(failure.message);
  if (leaves_out_of_step(failure)) {
    message += kOutOfStep;
  }
  return message;
}

void raise_failure(const Failure &failure) {
  if (failure.status == QUOMC_ERR_INTERRUPTED && PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
  // The classes live in quomc/_errors.py, where the table of codes is.
  const py::object error =
      py::module_::import("quomc._errors")
          .attr("error_for")(failure.status, message_of(failure), failure.error_number);
  PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void warn_echo(const std::string &report) {
  const py::object warning = py::module_::import("quomc._errors").attr("EchoWarning");
  if (PyErr_WarnEx(warning.ptr(), one_line(report).c_str(), 1) != 0) {
    throw py::error_already_set();
  }
}

void check(int status) {
  if (status != QUOMC_OK) {
    raise_failure(last_failure(status));
  }
}

}  // namespace quomc_python

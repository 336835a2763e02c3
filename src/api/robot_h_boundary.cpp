// The boundary of the robot handles: the calling thread's last failure, and what becomes of a
// failure or an exception there.
#include "api/robot_h_boundary.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

namespace quomc {
namespace {

struct LastFailure {
  std::string message;
  int error = 0;
};

// Each thread has its own copy, so a failure on one thread cannot replace what another reads. The
// pointer from last_failure_message() points into message and may dangle once this thread stores
// another failure.
thread_local LastFailure last_failure;

}  // namespace

const char *last_failure_message() { return last_failure.message.c_str(); }

int last_failure_error() { return last_failure.error; }

void HandleReporter::echo_difference(int position, std::uint8_t command) {
  char line[96];
  // The command byte is printed as a signed number, so 200 appears as -56.
  std::snprintf(line, sizeof line, "Bluetooth communication error of byte %d for command %d\n",
                position, static_cast<int>(static_cast<std::int8_t>(command)));
  call_report_ += line;
}

// However many lines a call gathered, the count grows by one; a call without any keeps the
// previous report.
void HandleReporter::finish_call() {
  if (call_report_.empty()) {
    return;
  }
  ++echo_differences_;
  call_report_.pop_back();  // the last line's newline
  last_echo_report_.swap(call_report_);
  call_report_.clear();
}

int remember(const Failure &failure) {
  std::string message = failure.message;
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  last_failure.message = std::move(message);
  last_failure.error = failure.error;
  // An error of 0 leaves errno as it was.
  if (failure.error != 0) {
    errno = failure.error;
  }
  return static_cast<int>(failure.code);
}

// Call this only inside a catch handler: the bare throw raises the current exception again to sort
// it by type, and with none it would end the program.
int remember_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc &) {
    last_failure.message.clear();  // no room for more words
    last_failure.error = ENOMEM;
    return QUOMC_ERR_MEMORY;
  } catch (const std::exception &error) {
    return remember(Failure{Code::Internal,
                            std::string("unexpected failure inside the library: ") + error.what()});
  } catch (...) {
    return remember(Failure{Code::Internal, "unexpected failure inside the library"});
  }
}

Failure no_handle() { return refusal("no robot handle given"); }

Failure no_output() { return refusal("no place given for the result"); }

}  // namespace quomc

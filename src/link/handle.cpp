// Making and closing robot handles, their settings, their raw link, and the calling thread's
// last failure.
#include "link/handle.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <span>
#include <string>

#include "link/registry.h"
#include "link/timeout.h"

namespace quomc {
namespace {

// The words and errno value that quomc_last_error and quomc_last_errno report; error is 0 when the
// failure carried no errno value.
struct LastFailure {
  std::string message;
  int error = 0;
};

// One per thread, so a failure on one thread never overwrites what another is about to read.
thread_local LastFailure last_failure;

}  // namespace

// Lines pile up, since the link goes on after a wrong echo byte. The command prints as a signed
// byte: 200 appears as -56.
void HandleReporter::echo_difference(int position, std::uint8_t command) {
  char line[96];
  std::snprintf(line, sizeof line, "Bluetooth communication error of byte %d for command %d\n",
                position, static_cast<int>(static_cast<std::int8_t>(command)));
  echo_report_ += line;
}

// Turns the differences gathered during an exchange into one failure after it.
Status HandleReporter::echo_failure() {
  if (echo_report_.empty()) {
    return {};
  }
  return Failure{Code::Echo, echo_report_};
}

// Drops just the final newline, so an echo report of several lines keeps its inner ones. errno is
// left alone when the failure has no errno value.
int remember(const Failure &failure) {
  std::string message = failure.message;
  if (!message.empty() && message.back() == '\n') {
    message.pop_back();
  }
  last_failure.message = std::move(message);
  last_failure.error = failure.error;
  if (failure.error != 0) {
    errno = failure.error;
  }
  return static_cast<int>(failure.code);
}

// Call it only inside a catch handler: the bare throw rethrows the current exception, and without
// one the program terminates. bad_alloc is caught before its base class std::exception, and its
// branch builds no string.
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

using quomc::Link;
using quomc::Status;

// The pointer leads into this thread's stored message, so a later failure on the same thread may
// invalidate it. Before the first failure the text is empty.
extern "C" const char *quomc_last_error(void) { return quomc::last_failure.message.c_str(); }

extern "C" int quomc_last_errno(void) { return quomc::last_failure.error; }

extern "C" const char *quomc_status_name(int status) {
  switch (status) {
    case QUOMC_OK:
      return "QUOMC_OK";
// Expanded once per row of QUOMC_FAILURES, so a new row gets its name here without further edits.
#define QUOMC_STATUS_NAME_CASE(name, cxx_name, number) \
  case QUOMC_##name:                                   \
    return "QUOMC_" #name;
      QUOMC_FAILURES(QUOMC_STATUS_NAME_CASE)
#undef QUOMC_STATUS_NAME_CASE
    default:
      return "unknown status";
  }
}

// On success the handle owns fd and quomc_close closes it; after a failure fd is still the
// caller's to close, and *robot is null if robot was given.
extern "C" int quomc_open_fd(int fd, quomc_robot **robot) {
  return quomc::at_handle_boundary([&]() -> Status {
    if (robot == nullptr) {
      return quomc::no_output();
    }
    *robot = nullptr;
    if (fd < 0) {
      return quomc::refusal("no descriptor: " + std::to_string(fd) + " is below 0");
    }
    // F_GETFD changes nothing and fails for a number that is not open.
    if (fcntl(fd, F_GETFD) < 0) {
      return quomc::system_failure(quomc::Code::NoLink,
                                   ("descriptor " + std::to_string(fd)).c_str(), errno);
    }
    auto *made = new quomc_robot;
    made->link.adopt(fd);
    *robot = made;
    return {};
  });
}

extern "C" void quomc_close(quomc_robot *robot) {
  if (robot == nullptr) {
    return;
  }
  // Link has no destructor that closes the descriptor, so deleting the handle alone would leave it
  // open.
  robot->link.close();
  delete robot;
}

extern "C" int quomc_set_timeout(quomc_robot *robot, double seconds) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    // Written as a negation so that NaN, which compares false with everything, is refused too.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
      char text[96];
      std::snprintf(text, sizeof text, "a timeout of %g s: give 0 (wait forever) or more seconds",
                    seconds);
      return quomc::refusal(text);
    }
    link.set_timeout(quomc::timeout_of(seconds));
    return {};
  });
}

// When on, a signal during a wait ends the exchange and leaves the link broken: later exchanges
// fail with that same failure.
extern "C" int quomc_set_interruptible(quomc_robot *robot, int on) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    link.set_interruptible(on != 0);
    return {};
  });
}

extern "C" int quomc_send(quomc_robot *robot, const void *data, int length, int echo, int drain) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (length < 0) {
      return quomc::refusal("a length of " + std::to_string(length) + ": give 0 or more bytes");
    }
    if (data == nullptr && length > 0) {
      return quomc::refusal("no data given");
    }
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    // Lengthens each echo and state block read as well as the whole exchange. With a 2000 ms
    // timeout, 500 ms extra and 9 bytes echoed, 18 bytes add 150 ms, so the exchange may take 2650
    // ms.
    const long long extra =
        length > 0 ? quomc::command_duration_milliseconds(
                         std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(length)))
                   : 0;
    return link.send_packet(bytes, length, echo != 0, drain != 0, extra);
  });
}

// A count of 0 succeeds without touching the link. A failure midway may leave the buffer partly
// filled.
extern "C" int quomc_receive(quomc_robot *robot, void *buffer, int count) {
  return quomc::with_robot(robot, [&](Link &link) -> Status {
    if (count < 0) {
      return quomc::refusal("a count of " + std::to_string(count) + ": give 0 or more bytes");
    }
    if (buffer == nullptr && count > 0) {
      return quomc::refusal("no buffer given");
    }
    return link.receive(static_cast<std::uint8_t *>(buffer), count);
  });
}

// The robot's name, kept by the robot in two halves of 8 characters.
#include "api.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/boundary.h"
#include "commands/commands.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "link/handle.h"

namespace quomc {
namespace {

// Two halves make the 16 characters of a RobotName; its 17th byte is left for the terminator.
constexpr std::size_t kHalf = 8;

// Cuts 8 characters starting at first and leaves zeros past the end of the name. "Scribbler1"
// gives "Scribble", then "r1" and six zeros; a name of 8 or fewer gives an all-zero second half.
// Characters past the 16th are never sent.
std::array<std::uint8_t, kHalf> name_half(const char *name, std::size_t length, std::size_t first) {
  std::array<std::uint8_t, kHalf> half{};
  for (std::size_t k = 0; k < kHalf && first + k < length; ++k) {
    half[k] = static_cast<std::uint8_t>(name[first + k]);
  }
  return half;
}

Failure no_name() { return refusal("no name given"); }

// name must not be null, as strlen reads it; both callers check. The second half is sent even for
// a short name, so its zeros replace what the robot held there. If that exchange fails, the first
// half has already gone out.
Status set_name(Link &link, const char *name) {
  const std::size_t length = std::strlen(name);
  if (Status failed = exchange(link, Command::SetNameFirst, name_half(name, length, 0))) {
    return failed;
  }
  return exchange(link, Command::SetNameSecond, name_half(name, length, kHalf));
}

// The name as a new text from malloc(), or null when memory runs out.
char *copied(const RobotName &name) {
  // Allocated with malloc() so that a C caller can release it with free(). All 17 bytes are
  // copied, terminator included.
  char *text = static_cast<char *>(std::malloc(name.size()));
  if (text != nullptr) {
    std::memcpy(text, name.data(), name.size());
  }
  return text;
}

}  // namespace

Result<RobotName> get_name(Link &link) {
  // Each query fills its own 8-byte view of this one buffer, so the halves end up joined in order.
  std::array<std::uint8_t, 2 * kHalf> halves{};
  if (Status failed = query(link, Command::GetNameFirst, std::span(halves).first(kHalf))) {
    return std::move(*failed);
  }
  if (Status failed = query(link, Command::GetNameSecond, std::span(halves).last(kHalf))) {
    return std::move(*failed);
  }
  // Zeroed first, and only 16 of its 17 bytes are overwritten below, so even a full-length name
  // stays terminated.
  RobotName name{};
  std::memcpy(name.data(), halves.data(), halves.size());
  return name;
}

}  // namespace quomc

extern "C" void rSetName(const char *name) {
  quomc::at_c_boundary("rSetName", [&]() -> quomc::Status {
    if (name == nullptr) {
      return quomc::refused_on_stderr("rSetName", quomc::no_name());
    }
    return quomc::set_name(quomc::default_link(), name);
  });
}

extern "C" char *rGetName(void) {
  return quomc::at_c_boundary("rGetName", [&]() -> quomc::Result<char *> {
    quomc::Result<quomc::RobotName> name = quomc::get_name(quomc::default_link());
    if (!name) {
      return std::move(name.failure());
    }
    // Allocated after both queries so that the link stays in step even when memory runs out.
    return quomc::copied(name.value());
  });
}

extern "C" int quomc_set_name(quomc_robot *robot, const char *name) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    if (name == nullptr) {
      return quomc::no_name();
    }
    return quomc::set_name(link, name);
  });
}

extern "C" int quomc_get_name(quomc_robot *robot, char **name) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    // Checked before the queries, so a call that has nowhere to put the name sends nothing.
    if (name == nullptr) {
      return quomc::no_output();
    }
    quomc::Result<quomc::RobotName> read = quomc::get_name(link);
    if (!read) {
      return std::move(read.failure());
    }
    char *text = quomc::copied(read.value());
    if (text == nullptr) {
      return quomc::Failure{quomc::Code::Memory, "not enough memory for the robot's name\n",
                            ENOMEM};
    }
    *name = text;
    // *name is already set here, and on every earlier return it is left untouched.
    return robot->reporter.echo_failure();
  });
}

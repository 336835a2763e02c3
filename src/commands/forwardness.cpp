// Which end of the robot is its front.
#include "api.h"

#include <cstdio>
#include <string>
#include <utility>

#include "common/boundary.h"
#include "common/forwardness.h"
#include "common/units.h"
#include "commands/commands.h"
#include "link/default_link.h"
#include "link/exchange.h"
#include "link/handle.h"

namespace quomc {
namespace {

constexpr std::uint8_t kScribblerPayload = 0x00;
// The query answers with a different code from the payload that sets the same end: Scribbler is
// set with 0x00 but reported as 0xDF. The payload constants therefore cannot be reused to decode a
// reply.
constexpr std::uint8_t kVimboPayload = 0x80;
constexpr std::uint8_t kScribblerReply = 0xDF;

// Shared by rSetForwardness and rSetForwardnessTxt. The keyword is resolved before default_link()
// is called, so an unknown one sends nothing. It is printed and answered with an empty Status,
// which at_c_boundary takes as success, so the process carries on.
Status set_forwardness_named(const char *direction) {
  const std::optional<Forwardness> chosen = forwardness_named(direction);
  if (!chosen) {
    std::fputs("rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward",
               stderr);
    return {};
  }
  return set_forwardness(default_link(), *chosen);
}

}  // namespace

std::optional<Forwardness> forwardness_named(const char *keyword) {
  if (keyword == nullptr) {
    return std::nullopt;
  }
  if (equals_ignoring_case(keyword, kVimboForward)) {
    return Forwardness::Vimbo;
  }
  if (equals_ignoring_case(keyword, kScribblerForward)) {
    return Forwardness::Scribbler;
  }
  return std::nullopt;
}

// Hands out one of two shared constants instead of a new text, so the pointers that
// rGetForwardness and quomc_get_forwardness pass on are not the caller's to free.
const char *forwardness_keyword(Forwardness forwardness) {
  return forwardness == Forwardness::Vimbo ? kVimboForward : kScribblerForward;
}

Status set_forwardness(Link &link, Forwardness forwardness) {
  const bool vimbo = forwardness == Forwardness::Vimbo;
  link.reporter().progress(vimbo ? "setting vimbo forward" : "setting scribbler forward");
  return exchange(link, Command::SetForwardness, {vimbo ? kVimboPayload : kScribblerPayload});
}

Result<Forwardness> get_forwardness(Link &link) {
  std::uint8_t reply[1];
  if (Status failed = exchange(link, Command::GetForwardness, {}, reply)) {
    return std::move(*failed);
  }
  // Only 0xDF means Scribbler. Every other byte, 0x00 and 0x80 included, reads as Vimbo, so an
  // unexpected reply is not reported as a failure.
  return reply[0] == kScribblerReply ? Forwardness::Scribbler : Forwardness::Vimbo;
}

}  // namespace quomc

extern "C" void rSetForwardness(const char *direction) {
  quomc::at_c_boundary("rSetForwardness",
                       [&]() { return quomc::set_forwardness_named(direction); });
}

extern "C" void rSetForwardnessTxt(const char *direction) {
  quomc::at_c_boundary("rSetForwardnessTxt",
                       [&]() { return quomc::set_forwardness_named(direction); });
}

extern "C" const char *rGetForwardness(void) {
  return quomc::at_c_boundary("rGetForwardness", [&]() -> quomc::Result<const char *> {
    quomc::Result<quomc::Forwardness> got = quomc::get_forwardness(quomc::default_link());
    if (!got) {
      // Returned as a failed Result, this reaches end_process in at_c_boundary, so the caller of
      // rGetForwardness gets a keyword or does not get control back.
      return std::move(got.failure());
    }
    return quomc::forwardness_keyword(got.value());
  });
}

extern "C" int quomc_set_forwardness(quomc_robot *robot, const char *direction) {
  return quomc::with_robot(robot, [&](quomc::Link &link) -> quomc::Status {
    const std::optional<quomc::Forwardness> chosen = quomc::forwardness_named(direction);
    if (!chosen) {
      // Unlike rSetForwardness, the handle call reports a bad keyword to its caller as a refusal.
      // Null has its own wording because building a std::string from a null pointer is undefined.
      return quomc::refusal((direction != nullptr
                                 ? "unknown forwardness \"" + std::string(direction) + "\""
                                 : std::string("no forwardness given")) +
                            ": give scribbler-forward or vimbo-forward");
    }
    return quomc::set_forwardness(link, *chosen);
  });
}

extern "C" int quomc_get_forwardness(quomc_robot *robot, const char **direction) {
  return quomc::with_robot_output(
      robot, direction, [&](quomc::Link &link) -> quomc::Result<const char *> {
        quomc::Result<quomc::Forwardness> got = quomc::get_forwardness(link);
        if (!got) {
          return std::move(got.failure());
        }
        return quomc::forwardness_keyword(got.value());
      });
}

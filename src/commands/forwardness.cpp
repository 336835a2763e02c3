// Which end of the robot is its front: the robot body's own (scribbler) or the board's (vimbo).
#include "api.h"

#include "link/boundary.h"

#include <cstdio>
#include <utility>

#include "common/forwardness.h"
#include "common/units.h"
#include "link/exchange.h"

namespace {

constexpr std::uint8_t kScribblerPayload = 0x00;
constexpr std::uint8_t kVimboPayload = 0x80;
constexpr std::uint8_t kScribblerReply = 0xDF;

}  // namespace

extern "C" void rSetForwardness(const char *direction) {
  quomc::at_c_boundary("rSetForwardness", [&]() {
    const char *keyword = direction != nullptr ? direction : "";
    std::uint8_t payload;
    if (quomc::equals_ignoring_case(keyword, quomc::kVimboForward)) {
      payload = kVimboPayload;
      std::puts("setting vimbo forward");
    } else if (quomc::equals_ignoring_case(keyword, quomc::kScribblerForward)) {
      payload = kScribblerPayload;
      std::puts("setting scribbler forward");
    } else {
      std::fputs(
          "rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward",
          stderr);
      return quomc::Status{};
    }
    return quomc::exchange(quomc::Command::SetForwardness, {payload});
  });
}

extern "C" void rSetForwardnessTxt(const char *direction) {
  quomc::at_c_boundary("rSetForwardnessTxt", [&]() { rSetForwardness(direction); });
}

extern "C" const char *rGetForwardness(void) {
  return quomc::at_c_boundary("rGetForwardness", [&]() -> quomc::Result<const char *> {
    std::uint8_t reply[1];
    if (quomc::Status failed = quomc::exchange(quomc::Command::GetForwardness, {}, reply)) {
      return std::move(*failed);
    }
    return reply[0] == kScribblerReply ? quomc::kScribblerForward : quomc::kVimboForward;
  });
}

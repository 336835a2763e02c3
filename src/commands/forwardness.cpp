// Which end of the robot is its front: the robot body's own (scribbler) or the board's (vimbo).
#include "api.h"

#include "common/boundary.h"

#include <cstdio>

#include "commands/units.h"
#include "link/exchange.h"

namespace {

constexpr char kScribbler[] = "scribbler-forward";
constexpr char kVimbo[] = "vimbo-forward";
constexpr std::uint8_t kScribblerPayload = 0x00;
constexpr std::uint8_t kVimboPayload = 0x80;
constexpr std::uint8_t kScribblerReply = 0xDF;

}  // namespace

extern "C" void rSetForwardness(const char *direction) {
  quomc::at_c_boundary("rSetForwardness", [&]() {
    const char *keyword = direction != nullptr ? direction : "";
    std::uint8_t payload;
    if (quomc::equals_ignoring_case(keyword, kVimbo)) {
      payload = kVimboPayload;
      std::puts("setting vimbo forward");
    } else if (quomc::equals_ignoring_case(keyword, kScribbler)) {
      payload = kScribblerPayload;
      std::puts("setting scribbler forward");
    } else {
      std::fputs(
          "rSetForwardness: unknown direction. Give either vimbo-forward or scribbler-forward",
          stderr);
      return;
    }
    quomc::exchange(quomc::Command::SetForwardness, {payload});
  });
}

extern "C" void rSetForwardnessTxt(const char *direction) {
  quomc::at_c_boundary("rSetForwardnessTxt", [&]() { rSetForwardness(direction); });
}

extern "C" const char *rGetForwardness(void) {
  return quomc::at_c_boundary("rGetForwardness", [&]() -> const char * {
    std::uint8_t reply[1];
    quomc::exchange(quomc::Command::GetForwardness, {}, reply);
    return reply[0] == kScribblerReply ? kScribbler : kVimbo;
  });
}

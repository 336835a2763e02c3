/*
 * Maps the two forwardness settings to and from keywords, and to and from the bytes exchanged with
 * the robot. Setting and reading use different encodings, so a payload constant cannot be compared
 * with a reply.
 */
#include "commands/forwardness.h"

#include <utility>

#include "common/forwardness.h"
#include "common/units.h"
#include "link/exchange.h"

namespace quomc {
namespace {

constexpr std::uint8_t kScribblerPayload = 0x00;
constexpr std::uint8_t kVimboPayload = 0x80;
constexpr std::uint8_t kScribblerReply = 0xDF;

}  // namespace

std::optional<Forwardness> forwardness_named(const char *keyword) {
  // Null is turned away before the comparisons, which read the keyword as text.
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
  // Only 0xDF means scribbler; any other byte, even the 0x00 sent to set scribbler, reads as
  // vimbo.
  return reply[0] == kScribblerReply ? Forwardness::Scribbler : Forwardness::Vimbo;
}

}  // namespace quomc

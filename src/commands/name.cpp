/*
 * Moves a robot name between a C string and the two 8-byte halves that travel as separate
 * commands. In both directions the second half is requested only after the first succeeded.
 */
#include "commands/name.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include "link/exchange.h"

namespace quomc {
namespace {

constexpr std::size_t kHalf = 8;

// Bytes past the end of the name stay zero: for a 9-letter name, the call with first = 8 gives one
// letter and seven zeros.
std::array<std::uint8_t, kHalf> name_half(const char *name, std::size_t length, std::size_t first) {
  std::array<std::uint8_t, kHalf> half{};
  for (std::size_t k = 0; k < kHalf && first + k < length; ++k) {
    half[k] = static_cast<std::uint8_t>(name[first + k]);
  }
  return half;
}

}  // namespace

Failure no_name() { return refusal("no name given"); }

Status set_name(Link &link, const char *name) {
  const std::size_t length = std::strlen(name);
  if (Status failed = exchange(link, Command::SetNameFirst, name_half(name, length, 0))) {
    return failed;
  }
  return exchange(link, Command::SetNameSecond, name_half(name, length, kHalf));
}

char *copied(const RobotName &name) {
  // The caller owns the copy and releases it with free(). All 17 bytes are copied, terminator
  // included.
  char *text = static_cast<char *>(std::malloc(name.size()));
  if (text != nullptr) {
    std::memcpy(text, name.data(), name.size());
  }
  return text;
}

Result<RobotName> get_name(Link &link) {
  std::array<std::uint8_t, 2 * kHalf> halves{};
  if (Status failed = query(link, Command::GetNameFirst, std::span(halves).first(kHalf))) {
    return std::move(*failed);
  }
  if (Status failed = query(link, Command::GetNameSecond, std::span(halves).last(kHalf))) {
    return std::move(*failed);
  }
  // Zero-filled first: 16 bytes are copied over it, so the 17th remains the terminator even for a
  // full-length name.
  RobotName name{};
  std::memcpy(name.data(), halves.data(), halves.size());
  return name;
}

}  // namespace quomc

// The robot's name, kept by the robot in two halves of 8 characters.
#include "api.h"

#include "link/boundary.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "link/exchange.h"

namespace {

constexpr std::size_t kHalf = 8;

std::array<std::uint8_t, kHalf> name_half(const char *name, std::size_t length, std::size_t first) {
  std::array<std::uint8_t, kHalf> half{};
  for (std::size_t k = 0; k < kHalf && first + k < length; ++k) {
    half[k] = static_cast<std::uint8_t>(name[first + k]);
  }
  return half;
}

}  // namespace

extern "C" void rSetName(const char *name) {
  quomc::at_c_boundary("rSetName", [&]() {
    if (name == nullptr) {
      std::fputs("rSetName: no name given\n", stderr);
      return quomc::Status{};
    }
    const std::size_t length = std::strlen(name);
    if (quomc::Status failed =
            quomc::exchange(quomc::Command::SetNameFirst, name_half(name, length, 0))) {
      return failed;
    }
    return quomc::exchange(quomc::Command::SetNameSecond, name_half(name, length, kHalf));
  });
}

extern "C" char *rGetName(void) {
  return quomc::at_c_boundary("rGetName", [&]() -> quomc::Result<char *> {
    std::array<std::uint8_t, 2 * kHalf> halves{};
    if (quomc::Status failed =
            quomc::query(quomc::Command::GetNameFirst, std::span(halves).first(kHalf))) {
      return std::move(*failed);
    }
    if (quomc::Status failed =
            quomc::query(quomc::Command::GetNameSecond, std::span(halves).last(kHalf))) {
      return std::move(*failed);
    }

    // Allocated after both queries so that the link stays in step even when memory runs out.
    char *text = static_cast<char *>(std::malloc(2 * kHalf + 1));
    if (text == nullptr) {
      return static_cast<char *>(nullptr);
    }
    std::memcpy(text, halves.data(), 2 * kHalf);
    text[2 * kHalf] = '\0';
    return text;
  });
}

// Small text helpers: printf-style formatting into a std::string, and hex dumps of bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sim {

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

// "71 00 1e": two lower-case hex digits per byte, separated by blanks.
std::string hex(std::span<const std::uint8_t> bytes);

// The bytes up to the first NUL, as text.
std::string text_until_nul(std::span<const std::uint8_t> bytes);

}  // namespace sim

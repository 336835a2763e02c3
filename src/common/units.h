// Conversions shared by the robot commands: seconds to whole units, 16-bit wire fields and
// letter case.
#pragma once

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace quomc {

// seconds * scale truncated toward zero. NaN counts as 0 and a count outside 32 bits is capped
// at the nearest one that fits, so no conversion is ever undefined.
inline std::int32_t truncated_count(double seconds, double scale) {
  const double count = std::trunc(seconds * scale);
  if (std::isnan(count)) {
    return 0;
  }
  if (count >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (count <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(count);
}

inline std::int32_t milliseconds(double seconds) { return truncated_count(seconds, 1000.0); }
inline std::int32_t microseconds(double seconds) { return truncated_count(seconds, 1000000.0); }

// The two bytes of a 16-bit field, high byte first: bits 8-15 and bits 0-7 of value.
inline std::uint8_t high_byte(std::int32_t value) {
  return static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) >> 8) & 0xFF);
}
inline std::uint8_t low_byte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFF);
}

// An unsigned 16-bit value, high byte first.
inline int big_endian_u16(const std::uint8_t *bytes) { return bytes[0] * 256 + bytes[1]; }

// Whether text, lower-cased letter by letter, is lower; nothing is copied.
inline bool equals_ignoring_case(const char *text, std::string_view lower) {
  for (const char expected : lower) {
    if (*text == '\0' ||
        std::tolower(static_cast<unsigned char>(*text)) != static_cast<unsigned char>(expected)) {
      return false;
    }
    ++text;
  }
  return *text == '\0';
}

}  // namespace quomc

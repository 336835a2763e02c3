/*
 * Formats text in two passes, first measuring and then writing, and turns bytes into hex digits or
 * characters.
 */
#include "wire/text.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

std::string format(const char *pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  va_list again;
  // vsnprintf uses up its argument list, so the second pass needs a copy made before the first.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, pattern, arguments);
  va_end(arguments);
  // A formatting error gives a negative length, and so an empty string.
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  if (length > 0) {
    // The extra byte is for the closing NUL, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  }
  va_end(again);
  return text;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (std::uint8_t byte : bytes) {
    if (!text.empty()) {
      text += ' ';
    }
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

std::string text_until_nul(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) {
    if (byte == 0) {
      break;
    }
    text += static_cast<char>(byte);
  }
  return text;
}

}  // namespace sim

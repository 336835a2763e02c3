#include "answer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quomc_tool {
namespace {

void append_escape(std::string &text, unsigned char byte) {
  char escape[5];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  text += escape;
}

// The length of the UTF-8 sequence at the start of bytes, or 0 when it is not valid UTF-8 or
// encodes a C1 control (U+0080 to U+009F), which some terminals obey as escapes.
std::size_t printable_sequence(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
  } else {
    return 0;
  }
  if (bytes.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) {
      return 0;
    }
  }
  const bool c1_control = lead == 0xc2 && byte(1) <= 0x9f;
  const bool overlong = (lead == 0xe0 && byte(1) < 0xa0) || (lead == 0xf0 && byte(1) < 0x90);
  const bool beyond_unicode = lead == 0xf4 && byte(1) > 0x8f;
  const bool surrogate = lead == 0xed && byte(1) > 0x9f;
  return c1_control || overlong || beyond_unicode || surrogate ? 0 : length;
}

}  // namespace

std::string printable(std::string_view robot_text) {
  std::string text;
  while (!robot_text.empty()) {
    const auto byte = static_cast<unsigned char>(robot_text.front());
    std::size_t taken = 1;
    if (byte == '\\') {
      text += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += static_cast<char>(byte);
    } else if (byte >= 0x80 && (taken = printable_sequence(robot_text)) > 0) {
      text += robot_text.substr(0, taken);
    } else {
      taken = 1;
      append_escape(text, byte);
    }
    robot_text.remove_prefix(taken);
  }
  return text;
}

bool answer_delivered() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) {
    return true;
  }
  if (error != 0) {
    std::fprintf(stderr, "quomc: cannot write the answer to standard output: %s\n",
                 std::strerror(error));
  } else {  // an earlier write failed, and its reason has gone with it
    std::fputs("quomc: cannot write the answer to standard output\n", stderr);
  }
  return false;
}

}  // namespace quomc_tool

/*
 * Picks the serial number out of a connection name by trying two endings in turn, six decimal
 * digits and then four hexadecimal ones, each with its own prefix. Both tries ignore trailing
 * white space and return a view into the caller's characters, so the name must outlive the result.
 */
#include "link/serial_rules.h"

#include <algorithm>
#include <cctype>

namespace quomc {
namespace {

constexpr std::size_t kSixDigits = 6;
constexpr std::size_t kFourDigits = 4;
constexpr std::string_view kSixDigitPrefix = "ZAKT";
constexpr std::string_view kFourDigitPrefix = "Vimbo";

// The cast matters: a negative char passed to the cctype functions is undefined behaviour.
bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_hex_digit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The count characters before trailing white space, when they all pass is_serial_character and
// the name is nothing else or begins with prefix.
template <typename Predicate>
std::string_view serial_ending(std::string_view name, std::size_t count, std::string_view prefix,
                               Predicate is_serial_character) {
  const std::size_t length = length_without_trailing_space(name);
  if (length < count) {
    return {};
  }
  const std::string_view ending = name.substr(length - count, count);
  if (!std::all_of(ending.begin(), ending.end(), is_serial_character)) {
    return {};
  }
  // A bare serial number needs no prefix.
  if (length != count && !name.starts_with(prefix)) {
    return {};
  }
  return ending;
}

}  // namespace

std::size_t length_without_trailing_space(std::string_view name) {
  std::size_t length = name.size();
  while (length > 0 && is_space(name[length - 1])) {
    --length;
  }
  return length;
}

std::string_view serial_search_text(std::string_view name) {
  // Six digits go first, because decimal digits are hexadecimal too: "123456" would otherwise give
  // "3456".
  const std::string_view six = serial_ending(name, kSixDigits, kSixDigitPrefix, is_digit);
  if (!six.empty()) {
    return six;
  }
  return serial_ending(name, kFourDigits, kFourDigitPrefix, is_hex_digit);
}

}  // namespace quomc

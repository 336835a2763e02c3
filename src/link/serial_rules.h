// How a connection name is read: its length without trailing white space, and the board serial
// number it may carry.
#pragma once

#include <cstddef>
#include <string_view>

namespace quomc {

// The length of name without its trailing white space (white space of the current locale).
std::size_t length_without_trailing_space(std::string_view name);

// The text a discovered device's name must contain: six trailing digits when name is exactly
// those digits or begins with "ZAKT", else four trailing hexadecimal digits when name is exactly
// those or begins with "Vimbo". Trailing white space is not counted. Empty when neither applies.
// The result points into name.
std::string_view serial_search_text(std::string_view name);

}  // namespace quomc

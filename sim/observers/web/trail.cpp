/*
 * Joins values with commas and remembers where each one starts.
 */
#include "observers/web/trail.h"

namespace sim::web {

void Trail::append(std::string_view json) {
  if (!starts_.empty()) {
    text_ += ',';
  }
  // Taken after the comma, so no tail begins with one: 7 and 8 give "7,8" with starts 0 and 2.
  starts_.push_back(text_.size());
  text_ += json;
}

// The view holds only until the next append, which may move the text.
std::string_view Trail::from(std::size_t index) const {
  if (index >= starts_.size()) {
    return {};
  }
  return std::string_view(text_).substr(starts_[index]);
}

}  // namespace sim::web

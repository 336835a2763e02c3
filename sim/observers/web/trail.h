// An append-only list of JSON values kept as one text, so that every tail of it is a
// substring: what a viewer has not been sent yet of a path that only grows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim::web {

class Trail {
 public:
  void append(std::string_view json);
  std::size_t size() const { return starts_.size(); }
  // The values from index on, separated by commas, without brackets.
  std::string_view from(std::size_t index) const;

 private:
  std::string text_;
  std::vector<std::size_t> starts_;
};

}  // namespace sim::web

// The argument vector that exec and posix_spawn take, pointing into a list of words.
#pragma once

#include <string>
#include <vector>

namespace quomc_test {

// Points into words, which must outlive it and stay unchanged; ends with the null pointer.
inline std::vector<char *> argument_vector(std::vector<std::string> &words) {
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  return argv;
}

}  // namespace quomc_test

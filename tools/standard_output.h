// Keeps the library's progress lines (the greeting, "setting ... forward") off standard
// output, so that it carries only the answer: `n=$(quomc R name)` gets the name alone.
#pragma once

#include <cstdio>
#include <unistd.h>

namespace quomc_tool {

// Sends standard output to standard error while a call runs.
template <typename Call>
auto onto_standard_error(Call call) {
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(STDERR_FILENO, STDOUT_FILENO);
  struct Restore {
    int saved;
    ~Restore() {
      std::fflush(stdout);
      dup2(saved, STDOUT_FILENO);
      close(saved);
    }
  } restore{saved};
  return call();
}

}  // namespace quomc_tool

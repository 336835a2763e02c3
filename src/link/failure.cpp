/*
 * Formats system errors as finished lines, newline included, so that a failure's text can be
 * printed unchanged before the process exits with status 1.
 */
#include "link/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quomc {

Failure system_failure(const char *text, int error) {
  return Failure{std::string(text) + ": " + std::strerror(error) + "\n"};
}

void end_process(const Failure &failure) {
  std::fputs(failure.message.c_str(), stderr);
  std::exit(1);
}

void end_process(const char *first, const char *second) {
  std::fprintf(stderr, "%s: %s\n", first, second);
  std::exit(1);
}

}  // namespace quomc

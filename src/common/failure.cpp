/*
 * Builds failure messages complete with their final newline, so that end_process can print one
 * unchanged before it exits.
 */
#include "common/failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quomc {

Failure system_failure(Code code, const char *text, int error) {
  return Failure{code, std::string(text) + ": " + std::strerror(error) + "\n", error};
}

Failure refusal(std::string message) { return Failure{Code::Argument, std::move(message) + "\n"}; }

void end_process(const Failure &failure) {
  std::fputs(failure.message.c_str(), stderr);
  // exit() still flushes standard output and runs the client's atexit handlers.
  std::exit(1);
}

void end_process(const char *first, const char *second) {
  std::fprintf(stderr, "%s: %s\n", first, second);
  std::exit(1);
}

}  // namespace quomc

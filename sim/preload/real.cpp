/*
 * Finds the next definition of a function for the REAL macros and ends the process if none exists,
 * so callers always get a usable pointer.
 */
#include "preload/real.h"

#include <cstdio>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace world_clock {

void *next_definition(const char *name, const char *version) {
  void *found = version == nullptr ? dlsym(RTLD_NEXT, name) : dlvsym(RTLD_NEXT, name, version);
  // A version the library lacks falls back to its default.
  if (found == nullptr && version != nullptr) {
    found = dlsym(RTLD_NEXT, name);
  }
  if (found == nullptr) {
    static const char kMissing[] = "quomc world clock: a function of the C library is missing\n";
    syscall(SYS_write, STDERR_FILENO, kMissing, sizeof kMissing - 1);
    std::abort();
  }
  return found;
}

}  // namespace world_clock

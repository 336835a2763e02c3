// The functions this library stands in front of, as the next library in the search order (the
// C library, or a sanitizer's runtime before it) defines them. Each is looked up on first use.
#pragma once

#include <dlfcn.h>

namespace world_clock {

void *next_definition(const char *name, const char *version);

template <typename Function>
Function *next_of(Function *&slot, const char *name, const char *version = nullptr) {
  if (slot == nullptr) {
    slot = reinterpret_cast<Function *>(next_definition(name, version));
  }
  return slot;
}

}  // namespace world_clock

// REAL(read)(fd, ...) calls the next definition of read, never this library's own.
#define REAL(name)                              \
  ([]() {                                       \
    static decltype(&::name) slot = nullptr;    \
    return ::world_clock::next_of(slot, #name); \
  }())
// The same for a symbol of which the C library keeps several versions.
#define REAL_VERSION(name, version)                      \
  ([]() {                                                \
    static decltype(&::name) slot = nullptr;             \
    return ::world_clock::next_of(slot, #name, version); \
  }())

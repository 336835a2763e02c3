// Bluetooth discovery and the RFCOMM connection.
#include "api.h"

#include <cstdio>
#include <cstdlib>

#include "link/connect.h"

namespace quomc {

void connect_over_bluetooth(const char *name) {
  std::fprintf(stderr, "cannot find Bluetooth channel for %s\n", name);
  std::exit(1);
}

}  // namespace quomc

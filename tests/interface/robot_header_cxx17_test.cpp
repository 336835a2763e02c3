// The robot handle header compiles as C++17, alone and after QuomC.h, and its functions have C
// linkage.
#include "quomc/robot.h"
#include "QuomC.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(&quomc_open), int (*)(const char *, quomc_robot **)>,
              "quomc_open takes the name and the place for the handle");
static_assert(QUOMC_OK == 0 && QUOMC_ERR_ARGUMENT < 0, "failures are negative");

int main() {
  quomc_close(nullptr);
  return quomc_open(nullptr, nullptr) == QUOMC_ERR_ARGUMENT ? 0 : 1;
}

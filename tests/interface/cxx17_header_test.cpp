// The public header compiles as C++17 and its declarations have C linkage.
#include "QuomC.h"

#include <cstddef>
#include <type_traits>

static_assert(sizeof(Pixel) == 3, "Pixel is three bytes");
static_assert(sizeof(Picture) == 2 * sizeof(int) + std::size_t{256} * 192 * 3,
              "Picture holds 256 x 192 pixels");
static_assert(std::is_same_v<decltype(&rGetName), char *(*)()>, "rGetName returns char *");

int main() {
  rSetConnection(-1);
  return socket_num == -1 ? 0 : 1;
}

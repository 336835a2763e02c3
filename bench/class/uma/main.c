/* does not build: a semicolon is missing */
/* clang-format off */
#include <QuomC.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 2)
  return 0;
}

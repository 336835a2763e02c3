/* Does not build: a semicolon is missing. */
#include <QuomC.h>

int main(int argc, char **argv) {
  rConnect(argv[1])
  return 0;
}

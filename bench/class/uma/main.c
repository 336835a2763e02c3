/* does not build */
#include <QuomC.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 2) return 0;
}

/* Wrong: drives the other way, into the wall behind it. */
#include <QuomC.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 1.0);
  rDisconnect();
  return 0;
}

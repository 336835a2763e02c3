/* Right: drives to the far end and stops. */
#include <QuomC.h>
#include <stdio.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 2.0);
  printf("done\n");
  rDisconnect();
  return 0;
}

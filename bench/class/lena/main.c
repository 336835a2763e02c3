/* back and forth */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Three pairs of forward and backward calls with equal arguments, so the commanded moves cancel
   out. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 1);
  rBackward(1, 1);
  rForward(1, 1);
  rBackward(1, 1);
  rForward(1, 1);
  rBackward(1, 1);
  printf("done\n");
  rDisconnect();
  return 0;
}

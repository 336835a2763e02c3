/* drives and turns once */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Two equal forward legs with a single left turn between them. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 6);
  rTurnLeft(0.7, 1.2);
  rForward(1, 6);
  printf("done\n");
  rDisconnect();
  return 0;
}

/* a way round */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The left turn is answered by a right one with equal arguments, with forward legs around both. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 2);
  rTurnLeft(1, 0.7);
  rForward(1, 3);
  rTurnRight(1, 0.7);
  rForward(1, 6);
  printf("done\n");
  rDisconnect();
  return 0;
}

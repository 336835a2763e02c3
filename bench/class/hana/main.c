/* a path with two turns */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The right turn is answered by a left one with equal arguments, between three forward legs. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(0.7, 2);
  rTurnRight(0.6, 1.5);
  rForward(0.7, 4);
  rTurnLeft(0.6, 1.5);
  rForward(0.7, 4);
  printf("done\n");
  rDisconnect();
  return 0;
}

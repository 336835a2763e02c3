/* zigzags */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The left and right turns take equal arguments, and an equal forward leg follows each. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rTurnLeft(0.5, 2);
  rForward(1, 4);
  rTurnRight(0.5, 2);
  rForward(1, 4);
  printf("done\n");
  rDisconnect();
  return 0;
}

/* spins on the spot */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* A single right turn is the whole run between connecting and disconnecting. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rTurnRight(1, 10);
  printf("done\n");
  rDisconnect();
  return 0;
}

/* drives the wrong way */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* One forward move between connecting to argv[1] and disconnecting, with no picture. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 3);
  printf("done\n");
  rDisconnect();
  return 0;
}

/* drives halfway and stops */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Connects to argv[1], makes one backward move, then reports and disconnects. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 4);
  printf("done\n");
  rDisconnect();
  return 0;
}

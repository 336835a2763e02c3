/* creeps forward */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* One forward call with a low first argument is the whole drive. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(0.3, 12);
  printf("done\n");
  rDisconnect();
  return 0;
}

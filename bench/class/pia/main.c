/* avoids obstacles for long */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Makes 120 steps of sensing and then moving: either IR value being nonzero picks a turn, both
   zero a forward move. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  for (int step = 0; step < 120; ++step) {
    int ir[2];
    rGetIRAll(ir, 1);
    if (ir[0] || ir[1]) {
      rTurnRight(0.6, 0.4);
    } else {
      rForward(0.8, 0.2);
    }
  }
  rStop();
  printf("avoided for a while\n");
  rDisconnect();
  return 0;
}

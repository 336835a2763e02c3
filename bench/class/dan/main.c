/* slowly, then turns */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* Two moves at 0.5, then a picture that is fetched and discarded before disconnecting. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(0.5, 10);
  rTurnLeft(0.5, 1);
  Picture picture = rTakePicture();
  (void)picture;
  printf("done\n");
  rDisconnect();
  return 0;
}

/* drives, backs off a little, takes a picture */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 7);
  rForward(0.2, 0.5);
  Picture picture = rTakePicture();
  (void)picture;
  printf("done\n");
  rDisconnect();
  return 0;
}

/* drives into the box */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* One long backward move, then a picture that is fetched but not used. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 9.5);
  Picture picture = rTakePicture();
  (void)picture;
  printf("done\n");
  rDisconnect();
  return 0;
}

/* drives toward the box end and takes its picture */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 8);
  Picture picture = rTakePicture();
  (void)picture;
  printf("done\n");
  rDisconnect();
  return 0;
}

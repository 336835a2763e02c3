/* A picture series: take a picture, turn a little, and repeat, saving snapshot-0.jpg,
 * snapshot-1.jpg, ... in the current folder.
 *
 *   snapshots DEVICE [COUNT]
 */
#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  int count = argc > 2 ? atoi(argv[2]) : 4;
  int i;

  rConnect(device);
  for (i = 0; i < count; i++) {
    char path[64];
    /* static: a Picture is about 147 KB, too big to keep on a small stack */
    static Picture picture;
    picture = rTakePicture();
    snprintf(path, sizeof path, "snapshot-%d.jpg", i);
    rSavePicture(picture, path);
    printf("saved %s\n", path);
    rTurnLeft(0.4, 0.25);
  }
  rDisconnect();
  return 0;
}

/* examples/picture.c: takes a picture, saves it, loads it back and looks at its middle.
 *
 *   picture DEVICE [PICTURE.jpg]
 */
#include <QuomC.h>

#include <stdio.h>

/* A Picture is about 147 KB: static keeps it off the stack. */
static Picture taken;
static Picture loaded;

int main(int argc, char **argv) {
  const char *file = argc > 2 ? argv[2] : "picture.jpg";
  Pixel middle;

  rConnect(argc > 1 ? argv[1] : "/dev/rfcomm0");
  taken = rTakePicture();
  rDisconnect(); /* the rest needs no robot */

  rSavePicture(taken, file);
  printf("saved %s (%d x %d)\n", file, taken.width, taken.height);

  loaded = rLoadPicture(file);
  middle = loaded.pixels[128][96]; /* pixels[x][y]: column x, row y */
  printf("the middle pixel is red %d, green %d, blue %d\n", middle.red, middle.green, middle.blue);
  return 0;
}

/* Prints the pixels of a JPEG file as the library's Picture holds them, column by column (x
 * from 0 to 255, y from 0 to 191 within each), three bytes a pixel, to standard output.
 *
 *   picture_bytes FILE.jpg
 */
#include <QuomC.h>

#include <stdio.h>

int main(int argc, char **argv) {
  Picture picture;
  if (argc != 2) {
    fprintf(stderr, "usage: picture_bytes FILE.jpg\n");
    return 2;
  }
  picture = rLoadPicture(argv[1]);
  fwrite(picture.pixels, sizeof picture.pixels, 1, stdout);
  return 0;
}

/*
 * The picture record shared by <QuomC.h> and <quomc/robot.h>. Either header brings it in; a
 * program may include either of them or both.
 */
#ifndef QUOMC_PICTURE_H
#define QUOMC_PICTURE_H

#ifdef __cplusplus
extern "C" {
#endif

/** One RGB pixel. */
typedef struct {
  unsigned char red, green, blue;
} Pixel;

/** A camera picture: 256 columns by 192 rows, stored column by column. */
typedef struct {
  int height;             /* always 192 */
  int width;              /* always 256 */
  Pixel pixels[256][192]; /* pixels[x][y]: column x, row y; flat index x * 192 + y */
} Picture;

#ifdef __cplusplus
}
#endif

#endif /* QUOMC_PICTURE_H */

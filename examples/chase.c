/* Chasing: find another robot by its colour in the camera's picture, turn towards it and
 * drive after it, stopping a little way off once it fills much of the picture.
 *
 *   chase DEVICE [SECONDS [RED GREEN BLUE]]
 *
 * The colour is the other robot's body (default: blue, 40 70 210). The camera looks out of
 * the board's side, so that side is made the front. In the virtual arena, against a robot
 * that runs away:
 *   quomc-sim --world chase.json --run red -- ./chase {} 20 --run blue -- ./flee {} 20
 */
#define _POSIX_C_SOURCE 200809L /* for clock_gettime */

#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* How far a pixel's colour may lie from the target's (the sum over red, green and blue). */
#define COLOUR_TOLERANCE 110
/* Columns of the target's colour that mean it is close enough: stop there. */
#define CLOSE_ENOUGH 90

static Picture picture; /* about 147 KB: static keeps it off the stack */

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

static int like(Pixel pixel, int red, int green, int blue) {
  return abs(pixel.red - red) + abs(pixel.green - green) + abs(pixel.blue - blue) <
         COLOUR_TOLERANCE;
}

/* How many columns of the middle rows show the target, and where their middle is (-1 for
 * none). */
static int find_target(int red, int green, int blue, int *centre) {
  int x, y, count = 0, sum = 0;
  for (x = 0; x < picture.width; x++) {
    for (y = picture.height / 2; y < picture.height / 2 + 30; y += 6) {
      if (like(picture.pixels[x][y], red, green, blue)) {
        count++;
        sum += x;
        break;
      }
    }
  }
  *centre = count > 0 ? sum / count : -1;
  return count;
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  double seconds = argc > 2 ? atof(argv[2]) : 20;
  int red = argc > 5 ? atoi(argv[3]) : 40;
  int green = argc > 5 ? atoi(argv[4]) : 70;
  int blue = argc > 5 ? atoi(argv[5]) : 210;
  int sightings = 0;
  double start;

  rConnect(device);
  rSetForwardness("vimbo-forward");
  start = seconds_now();
  while (seconds_now() - start < seconds) {
    int centre;
    int width;
    picture = rTakePicture();
    width = find_target(red, green, blue, &centre);
    if (width == 0) {
      rTurnLeft(0.3, 0.2); /* look round for it */
      continue;
    }
    sightings++;
    {
      /* Left of the middle is positive: steer towards it, slower when it is off to a side. */
      double off = (picture.width / 2.0 - centre) / (picture.width / 2.0);
      double speed = width >= CLOSE_ENOUGH ? 0 : 0.5;
      double first = speed + 0.4 * off;
      double second = speed - 0.4 * off;
      rMotors(first, second);
    }
  }
  rStop();
  printf("chased for %.0f s and saw the other robot in %d pictures\n", seconds, sightings);
  rDisconnect();
  return 0;
}

/* Fleeing: keep away from whatever comes near, by the board's obstacle sensors. While
 * nothing is near it stands still and looks; when something comes, it backs away from it,
 * turning aside when a wall stops it.
 *
 *   flee DEVICE [SECONDS]
 *
 * The obstacle sensors look out of the board's side, so that side is made the front and
 * fleeing is driving backwards. In the virtual arena, against a robot that chases it:
 *   quomc-sim --world chase.json --run red -- ./chase {} 20 --run blue -- ./flee {} 20
 */
#define _POSIX_C_SOURCE 200809L /* for clock_gettime */

#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Readings above this mean something is close; tune it for your room and your robot. */
#define OBSTACLE_NEAR 1800

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  double seconds = argc > 2 ? atof(argv[2]) : 20;
  int escapes = 0;
  double start;

  rConnect(device);
  rSetForwardness("vimbo-forward");
  start = seconds_now();
  while (seconds_now() - start < seconds) {
    int near[3];
    rGetObstacleAll(near, 2);
    if (near[0] > OBSTACLE_NEAR || near[1] > OBSTACLE_NEAR || near[2] > OBSTACLE_NEAR) {
      /* Back away, turning the board a little towards the side that sees less. */
      double turn = near[0] > near[2] ? 0.2 : -0.2;
      rMotors(-0.8 - turn, -0.8 + turn);
      escapes++;
      if (rGetStall(3)) {
        rTurnLeft(0.6, 0.4); /* backed into something: turn aside */
      }
    } else {
      rStop();
    }
  }
  rStop();
  printf("kept away for %.0f s, backing off %d times\n", seconds, escapes);
  rDisconnect();
  return 0;
}

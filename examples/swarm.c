/* A swarm member: one copy runs for each robot. Each one wanders and keeps its distance from
 * the others and from the walls by its board's obstacle sensors, turning away from whatever
 * comes too near.
 *
 *   swarm DEVICE [SECONDS]
 *
 * In the virtual arena, four robots at once, and a picture of their paths afterwards:
 *   quomc-sim --robots 4 --trace swarm.png -- ./swarm {} 30
 */
#define _POSIX_C_SOURCE 200809L /* for clock_gettime */

#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Readings above this mean another robot or a wall is too near. */
#define TOO_NEAR 2000

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  double seconds = argc > 2 ? atof(argv[2]) : 30;
  int turns = 0;
  double start;

  rConnect(device);
  rSetForwardness("vimbo-forward");
  start = seconds_now();
  while (seconds_now() - start < seconds) {
    int near[3];
    rGetObstacleAll(near, 2);
    if (rGetStall(3)) {
      rBackward(0.5, 0.3); /* touched something after all: back off first */
      rTurnLeft(0.6, 0.3);
      turns++;
    } else if (near[1] > TOO_NEAR || (near[0] > TOO_NEAR && near[2] > TOO_NEAR)) {
      if (near[0] > near[2]) {
        rTurnRight(0.6, 0.3);
      } else {
        rTurnLeft(0.6, 0.3);
      }
      turns++;
    } else if (near[0] > TOO_NEAR) {
      rTurnRight(0.5, 0.1);
      turns++;
    } else if (near[2] > TOO_NEAR) {
      rTurnLeft(0.5, 0.1);
      turns++;
    } else {
      rForward(0.4, 0.1);
    }
  }
  rStop();
  printf("swarmed for %.0f s and turned away %d times\n", seconds, turns);
  rDisconnect();
  return 0;
}

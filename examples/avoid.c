/* Obstacle avoidance: wander about for a while, turning away from whatever the board's
 * obstacle sensors see coming, without ever running into it.
 *
 *   avoid DEVICE [SECONDS]
 *
 * The board's obstacle sensors look out of the board's side of the robot, so the program
 * makes that side the front first. Try it in the virtual robot's arena, and look at the
 * picture of the path afterwards:
 *   quomc-sim --trace avoid.png -- ./avoid {} 30
 */
#define _POSIX_C_SOURCE 200809L /* for clock_gettime */

#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Readings above this mean something is close; tune it for your room and your robot. */
#define OBSTACLE_NEAR 2400

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  double seconds = argc > 2 ? atof(argv[2]) : 30;
  double start;
  int turns = 0;

  rConnect(device);
  rSetForwardness("vimbo-forward");
  start = seconds_now();
  while (seconds_now() - start < seconds) {
    int left = rGetObstacleTxt("left", 2);
    int middle = rGetObstacleTxt("middle", 2);
    int right = rGetObstacleTxt("right", 2);
    if (middle > OBSTACLE_NEAR || (left > OBSTACLE_NEAR && right > OBSTACLE_NEAR)) {
      /* Something straight ahead: turn away towards the side that sees less. */
      if (left > right) {
        rTurnRight(0.4, 0.25);
      } else {
        rTurnLeft(0.4, 0.25);
      }
      turns++;
    } else if (left > OBSTACLE_NEAR) {
      rTurnRight(0.4, 0.1);
      turns++;
    } else if (right > OBSTACLE_NEAR) {
      rTurnLeft(0.4, 0.1);
      turns++;
    } else {
      rForward(0.5, 0.1);
    }
  }
  rStop();
  printf("wandered for %.0f s and turned away %d times\n", seconds, turns);
  rDisconnect();
  return 0;
}

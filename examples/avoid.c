/* Obstacle avoidance: drive forward, and turn away from whichever side the board's obstacle
 * sensors see something on, for a given number of steps.
 *
 *   avoid DEVICE [STEPS]
 */
#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>

/* Readings above this mean something is close; tune it for your room and your robot. */
#define OBSTACLE_NEAR 1000

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  int steps = argc > 2 ? atoi(argv[2]) : 10;
  int step;

  rConnect(device);
  for (step = 0; step < steps; step++) {
    int left = rGetObstacleTxt("left", 2);
    int right = rGetObstacleTxt("right", 2);
    if (left > OBSTACLE_NEAR && right > OBSTACLE_NEAR) {
      printf("step %d: blocked (%d, %d), backing up\n", step, left, right);
      rBackward(0.5, 0.5);
      rTurnRight(0.5, 0.6);
    } else if (left > OBSTACLE_NEAR) {
      printf("step %d: obstacle on the left (%d), turning right\n", step, left);
      rTurnRight(0.5, 0.3);
    } else if (right > OBSTACLE_NEAR) {
      printf("step %d: obstacle on the right (%d), turning left\n", step, right);
      rTurnLeft(0.5, 0.3);
    } else {
      printf("step %d: clear, forward\n", step);
      rForward(0.6, 0.4);
    }
  }
  rStop();
  rDisconnect();
  return 0;
}

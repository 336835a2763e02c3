/* Line following: drive along a dark line on a light floor, steering by the two line
 * sensors under the front of the robot, for a while.
 *
 *   follow_line DEVICE [SECONDS [SPEED]]
 *
 * SECONDS is 30 and SPEED, the speed along the line, 0.5 unless given (1 is full speed).
 * The line sensors sit under the robot body's own front, so the program drives
 * scribbler-forward, the way rConnect leaves the robot. Put the robot on the line first; in
 * the virtual robot's arena it starts on a line loop:
 *   quomc-sim --trace line.png -- ./follow_line {} 30
 */
#define _POSIX_C_SOURCE 200809L /* for clock_gettime and nanosleep */

#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Shares of the speed along the line: */
#define SLOW 0.3   /* the inner wheel while steering back to the line */
#define SEARCH 0.6 /* turning on the spot when the line is lost */

static double seconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

static void pause_briefly(void) {
  struct timespec pause = {0, 10L * 1000 * 1000}; /* 10 ms */
  nanosleep(&pause, NULL);
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  double seconds = argc > 2 ? atof(argv[2]) : 30;
  double speed = argc > 3 ? atof(argv[3]) : 0.5;
  double start;
  int last_side = 1; /* where the line was seen last: 1 left, -1 right */
  int line[2];

  rConnect(device);
  start = seconds_now();
  while (seconds_now() - start < seconds) {
    rGetLine(line, 2);
    /* rMotors takes the right wheel first, seen from the front: more on the right wheel
     * turns left. */
    if (line[0] && line[1]) {
      rMotors(speed, speed);
    } else if (line[0]) {
      rMotors(speed, SLOW * speed); /* the line goes off to the left */
      last_side = 1;
    } else if (line[1]) {
      rMotors(SLOW * speed, speed);
      last_side = -1;
    } else {
      rMotors(SEARCH * speed * last_side, -SEARCH * speed * last_side);
    }
    pause_briefly();
  }
  rStop();
  printf("followed the line for %.0f s\n", seconds);
  rDisconnect();
  return 0;
}

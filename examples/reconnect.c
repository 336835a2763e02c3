/* examples/reconnect.c: keep reading a robot's light sensors while its link breaks and comes
 * back. When a call fails, the program says why, closes the handle, waits, and opens the device
 * again; it gives up only when the robot stays away for a minute.
 *   quomc-sim --link /tmp/robot &
 *   ./reconnect /tmp/robot 100 */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <quomc/robot.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define RETRY_SECONDS 0.5
#define GIVE_UP_AFTER 120 /* tries, RETRY_SECONDS apart */

static void pause_for(double seconds) {
  struct timespec pause;
  pause.tv_sec = (time_t)seconds;
  pause.tv_nsec = (long)((seconds - (double)pause.tv_sec) * 1e9);
  nanosleep(&pause, NULL);
}

/* A handle on the robot at where, tried again and again; NULL when it stays away. */
static quomc_robot *open_robot(const char *where) {
  int tries;
  for (tries = 0; tries < GIVE_UP_AFTER; ++tries) {
    quomc_robot *robot = NULL;
    if (quomc_open(where, &robot) == QUOMC_OK) {
      /* A robot that has gone quiet is given up on after 2 s, not the default 10 s. */
      quomc_set_timeout(robot, 2);
      return robot;
    }
    if (tries == 0) {
      printf("waiting for the robot: %s\n", quomc_last_error());
      fflush(stdout);
    }
    pause_for(RETRY_SECONDS);
  }
  return NULL;
}

int main(int argc, char **argv) {
  const char *where = argc > 1 ? argv[1] : "/dev/rfcomm0";
  const int readings = argc > 2 ? atoi(argv[2]) : 100;
  int done = 0;
  quomc_robot *robot = open_robot(where);
  if (robot == NULL) {
    fprintf(stderr, "the robot at %s did not come back\n", where);
    return 1;
  }
  printf("connected to %s\n", where);
  while (done < readings) {
    int light[3];
    const int status = quomc_get_lights_all(robot, 1, light);
    if (status != QUOMC_OK) {
      printf("lost the robot (%s): %s\n", quomc_status_name(status), quomc_last_error());
      fflush(stdout);
      quomc_close(robot);
      robot = open_robot(where);
      if (robot == NULL) {
        fprintf(stderr, "the robot at %s did not come back\n", where);
        return 1;
      }
      printf("connected again\n");
      continue;
    }
    ++done;
    printf("reading %d: light %d %d %d\n", done, light[0], light[1], light[2]);
    fflush(stdout);
    pause_for(0.05);
  }
  quomc_close(robot);
  return 0;
}

/* examples/two_robots.c: drive two robots from one program, each over its own link.
 * Run it against two virtual robots:
 *   quomc-sim --link /tmp/robot-1 & quomc-sim --link /tmp/robot-2 &
 *   ./two_robots /tmp/robot-1 /tmp/robot-2 pictures */
#include <quomc/robot.h>

#include <stdio.h>
#include <stdlib.h>

/* Says what failed and gives 1, the program's exit status for it. */
static int failed(const char *what, int status) {
  fprintf(stderr, "%s: %s (%s)\n", what, quomc_last_error(), quomc_status_name(status));
  return 1;
}

/* Reads the robot's name and sensors and prints them on one line. */
static int report(quomc_robot *robot, int number) {
  char *name = NULL;
  int light[3];
  int obstacle[3];
  int status = quomc_get_name(robot, &name);
  if (status == QUOMC_OK) {
    status = quomc_get_lights_all(robot, 3, light);
  }
  if (status == QUOMC_OK) {
    status = quomc_get_obstacle_all(robot, 1, obstacle);
  }
  if (status != QUOMC_OK) {
    free(name);
    return failed("reading the sensors", status);
  }
  printf("robot %d (%s): light %d %d %d, obstacle %d %d %d\n", number, name, light[0], light[1],
         light[2], obstacle[0], obstacle[1], obstacle[2]);
  free(name);
  return 0;
}

/* Takes a picture and saves it as PREFIX-NUMBER.jpg. */
static int snapshot(quomc_robot *robot, int number, const char *prefix) {
  static Picture picture; /* about 147 KB: kept off the stack */
  char path[4096];
  int status = quomc_take_picture(robot, &picture);
  if (status != QUOMC_OK) {
    return failed("taking a picture", status);
  }
  snprintf(path, sizeof path, "%s-%d.jpg", prefix, number);
  status = quomc_save_picture(&picture, path);
  if (status != QUOMC_OK) {
    return failed("saving the picture", status);
  }
  printf("robot %d: saved %s\n", number, path);
  return 0;
}

static int drive_both(quomc_robot *robots[2], const char *prefix) {
  int k;
  for (k = 0; k < 2; ++k) {
    if (report(robots[k], k + 1) != 0) {
      return 1;
    }
  }
  /* One turns left while the other turns right. */
  if (quomc_motors(robots[0], -0.5, 0.5) != QUOMC_OK ||
      quomc_motors(robots[1], 0.5, -0.5) != QUOMC_OK) {
    return failed("driving", QUOMC_ERR_IO);
  }
  if (quomc_beep(robots[0], 0.3, 660) != QUOMC_OK || quomc_stop(robots[0]) != QUOMC_OK ||
      quomc_beep(robots[1], 0.3, 880) != QUOMC_OK || quomc_stop(robots[1]) != QUOMC_OK) {
    return failed("stopping", QUOMC_ERR_IO);
  }
  for (k = 0; k < 2; ++k) {
    if (snapshot(robots[k], k + 1, prefix) != 0) {
      return 1;
    }
  }
  return 0;
}

int main(int argc, char **argv) {
  quomc_robot *robots[2] = {NULL, NULL};
  int result = 0;
  int k;
  if (argc < 3) {
    fprintf(stderr, "usage: %s DEVICE-1 DEVICE-2 [PICTURE-PREFIX]\n", argv[0]);
    return 2;
  }
  for (k = 0; k < 2 && result == 0; ++k) {
    const int status = quomc_open(argv[k + 1], &robots[k]);
    if (status != QUOMC_OK) {
      result = failed(argv[k + 1], status);
    }
  }
  if (result == 0) {
    result = drive_both(robots, argc > 3 ? argv[3] : "robot");
  }
  quomc_close(robots[0]);
  quomc_close(robots[1]);
  return result;
}

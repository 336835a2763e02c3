/* A plain C11 client of the robot handles: it includes only <quomc/robot.h>, compiles with -Wall
 * -Wextra -Werror -pedantic, and drives a robot played on the far end of a socketpair by writing
 * each answer before the call that reads it. The header brings in neither stdio nor libjpeg. */
#include <quomc/robot.h>

#ifdef JPEG_LIB_VERSION
#error "quomc/robot.h brings in libjpeg"
#endif
#ifdef EOF
#error "quomc/robot.h brings in stdio.h"
#endif

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int failures;

static void expect(int condition, const char *what) {
  if (!condition) {
    fprintf(stderr, "FAIL %s (%s)\n", what, quomc_last_error());
    failures++;
  }
}

int main(void) {
  int ends[2];
  quomc_robot *robot = NULL;
  static const unsigned char battery_reply[2] = {0x00, 0x92};
  static const unsigned char beep[9] = {0x71, 0x00, 0x64, 0x01, 0xB8, 0xFF, 0, 0, 0};
  static const unsigned char state[11] = {0};
  unsigned char sent[9];
  double battery = 0;
  int value = 0;

  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    perror("socketpair");
    return 2;
  }
  expect(quomc_open_fd(ends[0], &robot) == QUOMC_OK, "open_fd");

  if (write(ends[1], battery_reply, 2) != 2) {
    return 2;
  }
  expect(quomc_get_battery(robot, &battery) == QUOMC_OK, "battery");
  expect(battery > 695.8 && battery < 695.9, "battery value");
  expect(read(ends[1], sent, 1) == 1 && sent[0] == 0x59, "battery query");

  if (write(ends[1], beep, 9) != 9 || write(ends[1], state, 11) != 11) {
    return 2;
  }
  expect(quomc_beep(robot, 0.1, 440) == QUOMC_OK, "beep");
  expect(read(ends[1], sent, 9) == 9 && memcmp(sent, beep, 9) == 0, "beep packet");

  expect(quomc_get_light_txt(robot, "centre", 1, &value) == QUOMC_ERR_ARGUMENT, "refusal");
  expect(strcmp(quomc_last_error(),
                "unknown light sensor \"centre\": give left, center, middle or right") == 0,
         "refusal message");
  expect(strcmp(quomc_status_name(QUOMC_ERR_GONE), "QUOMC_ERR_GONE") == 0, "status name");

  close(ends[1]);
  expect(quomc_beep(robot, 0.1, 440) == QUOMC_ERR_GONE, "robot gone");
  quomc_close(robot);
  quomc_close(NULL);
  return failures == 0 ? 0 : 1;
}

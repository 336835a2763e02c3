/* A tour of the robot: connect, name it, light its LEDs, drive a little, print every sensor
 * reading as a table, save a picture and disconnect.
 *
 *   tour DEVICE [PICTURE.jpg]
 *
 * DEVICE is what rConnect takes: a device path such as /dev/rfcomm0, a Bluetooth address or
 * the board's serial number. Try it with the virtual robot:  quomc-sim -- ./tour {}
 */
#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>

/* At full speed the robot covers about 0.3 m a second and turns a quarter on the spot in about
 * 0.39 s. */
#define SIDE_SECONDS 1.0
#define QUARTER_TURN_SECONDS 0.39

static void print_row(const char *sensor, const char *left, const char *middle, const char *right) {
  printf("| %-12s | %8s | %8s | %8s |\n", sensor, left, middle, right);
}

static void print_values(const char *sensor, const int *values, int count) {
  char text[3][16] = {"", "", ""};
  int i;
  for (i = 0; i < count; i++) {
    snprintf(text[i], sizeof text[i], "%d", values[i]);
  }
  if (count == 2) { /* two sensors: left and right, no middle */
    print_row(sensor, text[0], "", text[1]);
  } else {
    print_row(sensor, text[0], text[1], text[2]);
  }
}

static void print_sensor_table(void) {
  int lights[3], infrared[2], line[2], obstacles[3], brightness[3];
  char text[32];

  rGetLightsAll(lights, 3);
  rGetIRAll(infrared, 3);
  rGetLine(line, 3);
  rGetObstacleAll(obstacles, 3);
  rGetBrightAll(brightness, 3);

  printf("+--------------+----------+----------+----------+\n");
  print_row("sensor", "left", "middle", "right");
  printf("+--------------+----------+----------+----------+\n");
  print_values("light", lights, 3);
  print_values("infrared", infrared, 2);
  print_values("line", line, 2);
  print_values("obstacle", obstacles, 3);
  print_values("brightness", brightness, 3);
  printf("+--------------+----------+----------+----------+\n");
  printf("| %-12s | %30d |\n", "stalled", rGetStall(3));
  snprintf(text, sizeof text, "%.1f", rGetBattery());
  printf("| %-12s | %30s |\n", "battery", text);
  printf("| %-12s | %30s |\n", "forwardness", rGetForwardness());
  printf("+--------------+----------+----------+----------+\n");
}

static void print_board_info(void) {
  char info[61];
  rGetInfo(info);
  info[60] = '\0'; /* the board sends exactly 60 bytes and no terminator */
  printf("Board: %s\n", info);
}

int main(int argc, char **argv) {
  const char *device = argc > 1 ? argv[1] : "/dev/rfcomm0";
  const char *picture_path = argc > 2 ? argv[2] : "tour.jpg";
  char *name;
  int side;
  /* static: a Picture is about 147 KB, too big to keep on a small stack */
  static Picture picture;

  rConnect(device);

  rSetName("Tourist");
  name = rGetName();
  printf("Now called %s\n", name);
  free(name);
  print_board_info();

  rSetForwardness("vimbo-forward");
  rSetLEDFront(1);
  rSetLEDBack(0.5);
  rSetIRPower(135);

  /* From the start, one side's length ahead onto open floor, the square, and back. */
  printf("Driving a square...\n");
  rForward(1, SIDE_SECONDS);
  for (side = 0; side < 4; side++) {
    rForward(1, SIDE_SECONDS);
    rTurnSpeed("right", 1, QUARTER_TURN_SECONDS);
  }
  rBackward(1, SIDE_SECONDS);
  rStop();
  rBeep2(0.2, 440, 660);

  print_sensor_table();

  picture = rTakePicture();
  rSavePicture(picture, picture_path);
  printf("Picture saved to %s\n", picture_path);

  rSetLEDFront(0);
  rSetLEDBack(-1);
  rSetForwardness("scribbler-forward");
  rDisconnect();
  return 0;
}

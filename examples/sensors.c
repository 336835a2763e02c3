/* examples/sensors.c: reads the robot's senses once and says what it finds.
 *
 *   sensors DEVICE
 */
#include <QuomC.h>

#include <stdio.h>

/* Obstacle readings above this mean something is close (they grow as it comes nearer). */
#define CLOSE 1000

int main(int argc, char **argv) {
  int lights[3];
  int obstacles[3];
  int line[2];

  rConnect(argc > 1 ? argv[1] : "/dev/rfcomm0");

  rGetLightsAll(lights, 3); /* each the average of 3 readings */
  printf("light: left %d, center %d, right %d\n", lights[0], lights[1], lights[2]);

  rGetObstacleAll(obstacles, 3);
  printf("obstacle: left %d, middle %d, right %d\n", obstacles[0], obstacles[1], obstacles[2]);
  if (obstacles[2] > CLOSE) {
    printf("something is close on the right\n");
  }

  rGetLine(line, 3);
  printf("line: left %d, right %d\n", line[0], line[1]);
  printf("battery: %.1f\n", rGetBattery());

  rDisconnect();
  return 0;
}

/* examples/hello.c: the first program. It greets the robot, beeps and prints its name.
 *
 *   hello DEVICE
 */
#include <QuomC.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  char *name;

  /* a device path, a Bluetooth address or the board's serial number */
  rConnect(argc > 1 ? argv[1] : "/dev/rfcomm0");
  rBeep(0.5, 880); /* half a second at 880 Hz */
  name = rGetName();
  printf("My robot is %s\n", name);
  free(name); /* rGetName's text is yours to free */
  rDisconnect();
  return 0;
}

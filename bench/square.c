/* A 0.5 m square of timed motions at full speed, as a course's first exercise drives it:
 *   square DEVICE */
#include <QuomC.h>

int main(int argc, char **argv) {
  const double side = 0.5;                         /* metres */
  const double top_speed = 0.3;                    /* m/s at speed 1 */
  const double quarter_turn = 0.39269908169872414; /* s at speed 1: (pi / 2) / 4 rad/s */
  int corner;
  rConnect(argc > 1 ? argv[1] : "/dev/rfcomm0");
  for (corner = 0; corner < 4; corner++) {
    rForward(1, side / top_speed);
    rTurnLeft(1, quarter_turn);
  }
  rDisconnect();
  return 0;
}

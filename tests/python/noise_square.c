/* Drives a square of 0.225 m sides by timed motions, as tests/python/test_noise.py does in
 * Python, so that the two can be held against each other on one noisy floor.
 *
 *   noise_square DEVICE
 */
#include <QuomC.h>

int main(int argc, char **argv) {
  int side;
  rConnect(argc > 1 ? argv[1] : "/dev/rfcomm0");
  for (side = 0; side < 4; ++side) {
    rForward(0.5, 1.5);
    rTurnLeft(0.5, 0.785);
  }
  rDisconnect();
  return 0;
}

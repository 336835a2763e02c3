/* Hangs: connects, then waits for ever. */
#include <QuomC.h>
#include <unistd.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  for (;;) {
    pause();
  }
}

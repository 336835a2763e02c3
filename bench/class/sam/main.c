/* hangs once connected */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* After connecting it sleeps in pause() until a signal kills it. */
int main(int argc, char **argv) {
  rConnect(argv[1]);
  for (;;) {
    pause();
  }
}

/* leaves a child behind */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

/* The child is forked before connecting and sleeps in its own session, so it outlives the parent's
   exit. */
int main(int argc, char **argv) {
  if (fork() == 0) {
    setsid();
    for (;;) {
      pause();
    }
  }
  rConnect(argv[1]);
  rBackward(1, 6);
  rDisconnect();
  return 0;
}

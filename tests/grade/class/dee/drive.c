/* Crashes after a little driving. */
#include <QuomC.h>
#include <stdio.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rForward(1, 0.5);
  printf("about to crash\n");
  *(volatile int *)0 = 1;
  return 0;
}

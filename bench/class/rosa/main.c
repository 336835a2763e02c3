/* crashes after a little driving */
#include <QuomC.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
  rConnect(argv[1]);
  rBackward(1, 2);
  *(volatile int *)0 = 1;
  return 0;
}

/* Prints megabytes and never drives. */
#include <stdio.h>

int main(void) {
  for (long i = 0;; ++i) {
    printf("line %ld of a great deal of output\n", i);
  }
}

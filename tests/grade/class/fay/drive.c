/* Drives well, but leaves a child behind that would outlive the run; the child's pid is in
 * child.pid in the run's folder. */
#include <QuomC.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    for (;;) {
      pause();
    }
  }
  FILE *mark = fopen("child.pid", "w");
  if (mark != NULL) {
    fprintf(mark, "%d\n", (int)child);
    fclose(mark);
  }
  rConnect(argv[1]);
  rForward(1, 2.0);
  rDisconnect();
  return 0;
}

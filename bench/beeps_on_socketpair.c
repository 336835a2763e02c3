/* A C client for counting system calls: COUNT beeps (1000 by default) on a socketpair whose
 * far end was filled with every answer beforehand by one write, so that nearly every call
 * counted is the library's. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "QuomC.h"

int main(int argc, char **argv) {
  const int count = argc > 1 ? atoi(argv[1]) : 1000;
  int ends[2];
  if (count < 1 || socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    fprintf(stderr, "usage: %s [COUNT]\n", argv[0]);
    return 2;
  }
  /* The robot echoes each 9-byte beep packet and adds its 11-byte state block. */
  const unsigned char packet[9] = {'q', 0x00, 0x32, 0x01, 0xB8, 0xFF, 0, 0, 0};
  const size_t answer_bytes = 20;
  unsigned char *answers = calloc((size_t)count, answer_bytes);
  if (answers == NULL) {
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    memcpy(answers + (size_t)i * answer_bytes, packet, sizeof packet);
  }
  const int buffer_bytes = 1 << 22;
  setsockopt(ends[0], SOL_SOCKET, SO_SNDBUFFORCE, &buffer_bytes, sizeof buffer_bytes);
  setsockopt(ends[1], SOL_SOCKET, SO_SNDBUFFORCE, &buffer_bytes, sizeof buffer_bytes);
  /* One call fills in every answer, so the client's calls stand out in a count. */
  const size_t total = (size_t)count * answer_bytes;
  if (write(ends[1], answers, total) != (ssize_t)total) {
    perror("filling in the answers");
    return 1;
  }
  free(answers);
  rSetConnection(ends[0]);
  for (int i = 0; i < count; ++i) {
    rBeep(0.05, 440);
  }
  return 0;
}

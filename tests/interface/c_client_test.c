/* A plain C11 client of the library: it compiles against QuomC.h with -Wall -Wextra -Werror
 * -pedantic, hands one end of a socketpair to rSetConnection and plays the robot on the other
 * end by writing each answer before the call that reads it. */
#include "QuomC.h"

#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int robot_end;
static int failures;

static void answer(const unsigned char *bytes, size_t count) {
  if (write(robot_end, bytes, count) != (ssize_t)count) {
    perror("answer");
    exit(2);
  }
}

/* The robot's answer to a class R packet: its echo, then the state block when it sets. */
static void answer_echo(const unsigned char packet[9], int with_state) {
  static const unsigned char state[11] = {0};
  answer(packet, 9);
  if (with_state) {
    answer(state, sizeof state);
  }
}

static void expect_sent(const char *what, const unsigned char *expected, size_t count) {
  unsigned char got[64];
  size_t have = 0;
  while (have < count) {
    ssize_t n = read(robot_end, got + have, count - have);
    if (n <= 0) {
      break;
    }
    have += (size_t)n;
  }
  if (have != count || memcmp(got, expected, count) != 0) {
    fprintf(stderr, "FAIL %s: bytes sent differ\n", what);
    failures++;
  }
}

int main(void) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) {
    perror("socketpair");
    return 2;
  }
  robot_end = ends[1];
  rSetConnection(ends[0]);
  if (socket_num != ends[0] || robot != 0 || mode != 0) {
    fprintf(stderr, "FAIL exported integers\n");
    failures++;
  }

  {
    const unsigned char beep[9] = {0x71, 0x01, 0xF4, 0x03, 0x70, 0xFF, 0, 0, 0};
    answer_echo(beep, 1);
    rBeep(0.5, 880);
    expect_sent("rBeep", beep, sizeof beep);
  }
  {
    const unsigned char beep2[9] = {0x72, 0x03, 0xE8, 0x01, 0xB8, 0x02, 0x94, 0xFF, 0x00};
    answer_echo(beep2, 1);
    rBeep2(1.0, 440, 660);
    expect_sent("rBeep2", beep2, sizeof beep2);
  }
  {
    const unsigned char first[9] = {0x4E, 0, 0, 0, 0, 0, 0, 0, 0};
    const unsigned char second[9] = {0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    char *name;
    answer_echo(first, 0);
    answer((const unsigned char *)"Scribble", 8);
    answer_echo(second, 0);
    answer((const unsigned char *)"r C\0\0\0\0\0", 8);
    name = rGetName();
    expect_sent("rGetName first", first, sizeof first);
    expect_sent("rGetName second", second, sizeof second);
    if (name == NULL || strcmp(name, "Scribbler C") != 0) {
      fprintf(stderr, "FAIL rGetName: %s\n", name ? name : "(null)");
      failures++;
    }
    free(name);
  }
  {
    const unsigned char query[5] = {0x5A, 0, 0, 0, 0};
    const unsigned char scribbler = 0xDF;
    const unsigned char set_vimbo[2] = {0x80, 0x80};
    answer(&scribbler, 1);
    if (strcmp(rGetForwardness(), "scribbler-forward") != 0) {
      fprintf(stderr, "FAIL rGetForwardness\n");
      failures++;
    }
    expect_sent("rGetForwardness", query, sizeof query);
    rSetForwardness("VIMBO-forward");
    expect_sent("rSetForwardness", set_vimbo, sizeof set_vimbo);
  }

  rDisconnect();
  close(robot_end);
  return failures == 0 ? 0 : 1;
}

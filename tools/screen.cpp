/*
 * Changes the terminal for a redrawn table and remembers in one shared record what was changed, so
 * that it can be undone exactly once. take_terminal() comes first, start_frame() before each
 * table, and give_terminal_back() at the end or from the exit handler.
 */
#include "screen.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quomc_tool {
namespace {

constexpr char kHideCursor[] = "\033[?25l";
constexpr char kShowCursor[] = "\033[?25h";

struct Taken {
  bool cursor_hidden = false;
  bool keys_raw = false;
  termios saved{};
};

Taken taken;

// The array type admits only six-character sequences plus their final zero, which is not written.
void write_control(const char (&sequence)[7]) {
  // A terminal that has gone fails this write; there is nothing left to restore then.
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, sequence, sizeof sequence - 1);
}

}  // namespace

void take_terminal(bool keys) {
  // A static initialiser runs once, so repeated calls register a single exit handler.
  static const bool registered = std::atexit(give_terminal_back) == 0;
  (void)registered;
  if (keys && isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &taken.saved) == 0) {
    termios raw = taken.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    taken.keys_raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  if (isatty(STDOUT_FILENO) != 0) {
    // Text held by stdio must go out before the direct write, or the two would change order.
    std::fflush(stdout);
    write_control(kHideCursor);
    taken.cursor_hidden = true;
  }
}

void give_terminal_back() {
  if (taken.cursor_hidden) {
    std::fflush(stdout);
    write_control(kShowCursor);
    taken.cursor_hidden = false;
  }
  if (taken.keys_raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &taken.saved);
    taken.keys_raw = false;
  }
}

}  // namespace quomc_tool

namespace quomc_tool {

void start_frame(bool first, int lines) {
  if (first) {
    return;
  }
  if (isatty(STDOUT_FILENO) != 0) {
    // Moves the cursor up to the table's first line; lines must equal the lines printed since.
    std::printf("\033[%dA", lines);
  } else {
    std::putchar('\n');
  }
}

}  // namespace quomc_tool

// The terminal while `sensors --watch` or `teleop` draws on it: the cursor hidden and, for
// teleop, keys read one at a time without echo. Whatever way the tool ends (a key, a
// signal, the robot gone), the terminal is put back; the restoring also runs as an exit
// handler.
#pragma once

namespace quomc_tool {

// Hides the cursor when standard output is a terminal; with keys, also makes a terminal on
// standard input hand over each key at once, unechoed. Signals from keys (Ctrl-C) stay on.
void take_terminal(bool keys);

// Puts back what take_terminal changed; does nothing the second time.
void give_terminal_back();

}  // namespace quomc_tool

namespace quomc_tool {

// Starts the next drawing of a table of lines lines: on a terminal over the last one (after
// the first), elsewhere after a blank line.
void start_frame(bool first, int lines);

}  // namespace quomc_tool

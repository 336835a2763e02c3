// What the tool prints on standard output: text from the robot made harmless for a terminal,
// and the check that every byte of the answer reached its reader.
#pragma once

#include <string>
#include <string_view>

namespace quomc_tool {

// The robot's own text (its name, its board's information) with every control byte written as
// \xHH, so that a robot cannot move the cursor or reprogram the user's terminal. Backslashes are
// doubled so that the escapes stay unambiguous; valid UTF-8 passes, except C1 controls.
std::string printable(std::string_view robot_text);

// Flushes standard output. When this or any earlier write to it failed (a full disk, a closed
// pipe, a terminal gone), prints one line on standard error and returns false.
bool answer_delivered();

}  // namespace quomc_tool

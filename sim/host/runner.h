// Runs a client program against the robot: PROGRAM ARGS... with every "{}" inside the
// arguments replaced by the device path, started directly (no shell in between).
#pragma once

#include <csignal>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace sim {

// The command line with "{}" replaced by device_path in every argument after the program.
std::vector<std::string> substitute_device(const std::vector<std::string> &command_line,
                                           std::string_view device_path);

// Starts the program with the given signal mask; returns its process id. When the program
// cannot be started, the child prints why on standard error and ends with status 127.
// Throws std::system_error when no process can be created.
pid_t start_program(const std::vector<std::string> &command_line, const sigset_t &mask);

// The status to end with for a program that ended with wait status status: its exit code,
// or 128 + the signal number that killed it, as shells report it.
int exit_status_of(int status);

}  // namespace sim

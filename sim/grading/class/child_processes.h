// Starting and ending the processes of a grading: the compiler, the runs and their programs.
// Each system call is wrapped here once.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sim::grade {

// Starts argv with its standard output and error on output_fd (standard input /dev/null), in a
// process group of its own, in folder when one is given. Returns its pid; throws
// std::runtime_error when it cannot fork.
pid_t start_process(const std::vector<std::string> &argv, int output_fd,
                    const std::string &folder = "");

// Runs argv to its end with its output into output_path; its wait status, or -1 when it could
// not be started. Ended with SIGKILL after seconds.
int run_to_end(const std::vector<std::string> &argv, const std::string &output_path,
               double seconds);

// "exited 0", "exited 3", "killed by SIGSEGV"
std::string describe_wait_status(int status);

// Makes this process the reaper of the orphans that its descendants leave.
void become_subreaper();
// Every descendant of this process, by /proc; pids whose parent is this process or one of those.
std::vector<pid_t> descendants();
// SIGKILL to every descendant until none is left, reaping them; waits for no other.
void end_descendants();

// The program's own path, and the folder it is in.
std::string own_path();

}  // namespace sim::grade

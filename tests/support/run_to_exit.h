// Runs a call that may end the process in a child process, and gives back how the child ended
// and what it printed on each stream.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quomc_test {

struct Ended {
  int status = -1;  // the exit status; -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string contents(std::FILE *file) {
  std::string text;
  EXPECT_EQ(std::fseek(file, 0, SEEK_SET), 0) << "cannot read the child's output back";
  for (int c; (c = std::fgetc(file)) != EOF;) {
    text.push_back(static_cast<char>(c));
  }
  std::fclose(file);
  return text;
}

// The child's streams go to files, so nothing can block however much it prints. Call it while
// the test process runs no other thread.
inline Ended run_to_exit(const std::function<void()> &call) {
  std::FILE *out = std::tmpfile();
  std::FILE *err = std::tmpfile();
  EXPECT_TRUE(out != nullptr && err != nullptr);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(fileno(out), STDOUT_FILENO);
    dup2(fileno(err), STDERR_FILENO);
    call();
    std::fflush(nullptr);
    _exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  Ended ended;
  ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.out = contents(out);
  ended.err = contents(err);
  return ended;
}

}  // namespace quomc_test

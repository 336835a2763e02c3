// Holds standard error on /dev/null while it lives: for the untimed first calls that show what
// the library sends, whose blank answers make it complain about the echo.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace quomc_bench {

class SilentStandardError {
 public:
  SilentStandardError() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, 2);
    close(null);
  }
  ~SilentStandardError() {
    dup2(saved_, 2);
    close(saved_);
  }
  SilentStandardError(const SilentStandardError &) = delete;
  SilentStandardError &operator=(const SilentStandardError &) = delete;

 private:
  int saved_;
};

}  // namespace quomc_bench

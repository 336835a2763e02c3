/*
 * Swaps descriptors 1 and 2 for files and keeps duplicates of the originals, so text from stdio,
 * from direct write calls and from child processes all lands in the files. restore() swaps them
 * back and may be called early; the destructor's later call then returns at once. While a
 * redirection is active, the exit handler reads both files and writes to the saved duplicate of
 * standard error. A single pointer tracks the active object, so redirections are not meant to
 * overlap.
 */
#include "redirected_output.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace quomc_test {
namespace {

const RedirectedOutput *active = nullptr;

std::string contents_of(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Points descriptor target at a new file at path.
void point_at_file(int target, const std::string &path) {
  // Close-on-exec applies to this temporary descriptor only: dup2 leaves it off on the target, so
  // child processes inherit the redirected stream.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0 || dup2(file, target) < 0) {
    throw std::runtime_error("cannot redirect output into " + path);
  }
  close(file);
}

void write_all(int descriptor, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
    if (written <= 0) {
      return;
    }
    done += static_cast<std::size_t>(written);
  }
}

}  // namespace

RedirectedOutput::RedirectedOutput(std::string out_path, std::string err_path)
    : out_path_(std::move(out_path)), err_path_(std::move(err_path)) {
  // A function-local static registers the handler once, however many objects are made.
  static const bool registered = std::atexit(&RedirectedOutput::report_on_exit) == 0;
  (void)registered;
  // Text still buffered from before belongs to the original streams, so it must leave before the
  // descriptors change.
  std::fflush(stdout);
  std::fflush(stderr);
  // The minimum of 3 keeps the duplicates off the standard descriptor numbers.
  saved_out_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  saved_err_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  point_at_file(STDOUT_FILENO, out_path_);
  point_at_file(STDERR_FILENO, err_path_);
  active = this;
}

RedirectedOutput::~RedirectedOutput() { restore(); }

void RedirectedOutput::restore() {
  if (saved_out_ < 0) {
    return;
  }
  // Flushing comes before dup2, or buffered text would miss the files and reach the real streams.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out_, STDOUT_FILENO);
  dup2(saved_err_, STDERR_FILENO);
  close(saved_out_);
  close(saved_err_);
  // -1 marks the streams as restored, which the check at the top relies on.
  saved_out_ = saved_err_ = -1;
  active = nullptr;
}

std::string RedirectedOutput::out() const { return contents_of(out_path_); }
std::string RedirectedOutput::err() const { return contents_of(err_path_); }

void RedirectedOutput::report_on_exit() {
  if (active == nullptr) {
    return;
  }
  std::fflush(stdout);
  const int real_err = active->saved_err_;
  write_all(real_err, "\nThe process ended during the endurance run. Its standard error:\n" +
                          active->err() + "\nThe end of its standard output:\n");
  const std::string out = active->out();
  // Keeps the last 2000 bytes at most: with 5000 captured, the copy starts at 3000.
  write_all(real_err, out.substr(out.size() > 2000 ? out.size() - 2000 : 0) + "\n");
}

}  // namespace quomc_test

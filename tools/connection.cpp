#include "connection.h"

#include <cstdio>
#include <cstdlib>

#include "answer.h"

namespace quomc_tool {
namespace {

// The message on one line: the library's two-line messages ("error opening communication
// channel NAME" and the reason on the next line) are joined with a colon.
std::string one_line(std::string message) {
  for (std::size_t at = 0; (at = message.find("\n: ")) != std::string::npos;) {
    message.replace(at, 3, ": ");
  }
  for (std::size_t at = 0; (at = message.find('\n')) != std::string::npos;) {
    message.replace(at, 1, ": ");
  }
  return message;
}

// The tool's one robot, whose echo differences check() reports, and how many it has reported.
quomc_robot *watched = nullptr;
long long echoes_reported = 0;

// Prints the lines of an echo that differed since the last call, as QuomC.h prints them.
void report_echo_differences() {
  long long echoes = 0;
  const char *lines = nullptr;
  if (watched == nullptr || quomc_get_echo_differences(watched, &echoes) != QUOMC_OK ||
      echoes == echoes_reported || quomc_get_last_echo_difference(watched, &lines) != QUOMC_OK) {
    return;
  }
  echoes_reported = echoes;
  std::fprintf(stderr, "%s\n", lines);
}

}  // namespace

void check(int status) {
  report_echo_differences();
  if (status == QUOMC_OK) {
    return;
  }
  throw RobotFailure(one_line(quomc_last_error()));
}

Connection::Connection(const std::string &where) {
  check(quomc_open(where.c_str(), &handle_));
  watched = handle_;
  echoes_reported = 0;
}

Connection::~Connection() {
  if (watched == handle_) {
    watched = nullptr;
  }
  quomc_close(handle_);
}

void Connection::greet(const std::string &where) {
  for (const int frequency : {784, 880, 698, 349, 523}) {
    check(quomc_beep(handle_, 0.03, frequency));
  }
  std::fprintf(stderr, "Hello, I'm %s\n", name().c_str());
  std::fprintf(stderr, "     Connection established to %s\n", where.c_str());
  set_forwardness("scribbler-forward");
}

void Connection::set_forwardness(const std::string &direction) {
  std::fprintf(stderr, "setting %s forward\n",
               direction == "vimbo-forward" ? "vimbo" : "scribbler");
  check(quomc_set_forwardness(handle_, direction.c_str()));
}

std::string Connection::name() {
  char *text = nullptr;
  check(quomc_get_name(handle_, &text));
  std::string shown = printable(text != nullptr ? text : "");
  std::free(text);
  return shown;
}

}  // namespace quomc_tool

/*
 * Starts chromium as a child process and drives it with JSON commands over two pipes. Every
 * command goes through call(), which numbers it, writes it and reads messages from next_message()
 * until the answer with that number arrives, so one command is in flight at a time. The
 * constructor makes the pipes and the process; open() must come before evaluate(), wait_for() and
 * screenshot(), because it sets the session that commands to a page carry. Failures surface as
 * std::runtime_error.
 */
#include "headless_browser.h"

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "argument_vector.h"

extern char **environ;

namespace quomc_test {
namespace {

using nlohmann::json;
constexpr auto kAnswerTimeout = std::chrono::seconds(30);

std::string decoded_base64(std::string text) {
  using namespace boost::archive::iterators;
  using Decoder = transform_width<binary_from_base64<std::string::const_iterator>, 8, 6>;
  // "TQ==" has a padding of 2: it is decoded as "TQAA" to three bytes, and the last two are cut
  // off again, leaving "M". Empty text gives 0, as the unsigned arithmetic wraps round.
  const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
  std::replace(text.end() - static_cast<std::ptrdiff_t>(padding), text.end(), '=', 'A');
  std::string bytes(Decoder(text.cbegin()), Decoder(text.cend()));
  bytes.resize(bytes.size() - padding);
  return bytes;
}

void write_all(int descriptor, const std::string &bytes) {
  std::size_t sent = 0;
  // A pipe may take only part of a long command, so the loop goes on from what was sent; an
  // interrupted write is simply repeated.
  while (sent < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + sent, bytes.size() - sent);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      throw std::runtime_error("the browser stopped taking commands");
    }
    sent += static_cast<std::size_t>(count);
  }
}

// A descriptor above 4, so that putting the pipes on 3 and 4 in the child never overwrites
// one with the other.
int above_four(int descriptor) {
  // The copy gets the lowest free number from 5 up and is close-on-exec like the original, so the
  // browser inherits only what the spawn actions put in place.
  const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 5);
  close(descriptor);
  return moved;
}

}  // namespace

HeadlessBrowser::HeadlessBrowser(int width, int height) : width_(width), height_(height) {
  int commands[2];
  int answers[2];
  if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  for (int *end : {&commands[0], &commands[1], &answers[0], &answers[1]}) {
    *end = above_four(*end);
  }
  std::vector<std::string> arguments{
      kChromium,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-dev-shm-usage",
      "--hide-scrollbars",
      "--user-data-dir=" + profile_.path(),
      "--remote-debugging-pipe",
      "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "about:blank"};
  if (geteuid() == 0) {
    arguments.emplace_back("--no-sandbox");
  }
  std::vector<char *> argv = argument_vector(arguments);
  const std::string log = profile_.file("browser.log");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 3);
  posix_spawn_file_actions_adddup2(&actions, answers[1], 4);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of the log on 1: standard error then shares that open file and its
  // offset, and neither stream overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int error = posix_spawn(&pid_, kChromium, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are closed here so that read() reports end of file once the browser is gone;
  // a writing end kept open in this process would prevent that.
  close(commands[0]);
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  if (error != 0) {
    pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + kChromium);
  }
  // Shows that the browser really answers. It goes to the browser itself, as no page session
  // exists yet.
  call("Browser.getVersion", json::object(), false);
}

HeadlessBrowser::~HeadlessBrowser() {
  // Reaping the child here also means it has ended before profile_, destroyed after this body,
  // removes its directory.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  close(to_browser_);
  close(from_browser_);
}

json HeadlessBrowser::next_message(std::chrono::steady_clock::time_point give_up) {
  for (;;) {
    // Messages end with a zero byte, and a read may bring half a message or several. What follows
    // the first zero byte stays in unread_ for the next call.
    const std::size_t end = unread_.find('\0');
    if (end != std::string::npos) {
      json message = json::parse(unread_.substr(0, end));
      unread_.erase(0, end + 1);
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd watched{from_browser_, POLLIN, 0};
    if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) != 1) {
      throw std::runtime_error("the browser did not answer in time");
    }
    char chunk[65536];
    const ssize_t count = read(from_browser_, chunk, sizeof chunk);
    if (count <= 0) {
      throw std::runtime_error("the browser has gone");
    }
    unread_.append(chunk, static_cast<std::size_t>(count));
  }
}

// Events that come in between are passed over: the tests ask for what they need to know.
json HeadlessBrowser::call(const std::string &method, const json &parameters, bool in_page) {
  json command = {{"id", ++last_id_}, {"method", method}, {"params", parameters}};
  if (in_page) {
    command["sessionId"] = session_;
  }
  write_all(to_browser_, command.dump() + '\0');
  // One deadline covers the whole wait, so events passed over do not start the 30 seconds again.
  const auto give_up = std::chrono::steady_clock::now() + kAnswerTimeout;
  for (;;) {
    json message = next_message(give_up);
    // Events carry no id and count as 0, which never matches because the first command has id 1.
    if (message.value("id", 0) != last_id_) {
      continue;
    }
    if (message.contains("error")) {
      throw std::runtime_error(method + ": " + message["error"].dump());
    }
    return message["result"];
  }
}

void HeadlessBrowser::open(const std::string &url) {
  if (!target_.empty()) {
    call("Target.closeTarget", {{"targetId", target_}}, false);
  }
  target_ = call("Target.createTarget", {{"url", "about:blank"}}, false)["targetId"];
  session_ =
      call("Target.attachToTarget", {{"targetId", target_}, {"flatten", true}}, false)["sessionId"];
  // Set while the tab is still blank, so the page is laid out at this size from the start; a scale
  // factor of 1 makes one CSS pixel one picture pixel.
  call("Emulation.setDeviceMetricsOverride",
       {{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}});
  call("Page.navigate", {{"url", url}});
  if (!wait_for("document.readyState === 'complete'", kAnswerTimeout)) {
    throw std::runtime_error("the page did not load: " + url);
  }
}

json HeadlessBrowser::evaluate(const std::string &expression) {
  const json result =
      call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
  if (result.contains("exceptionDetails")) {
    throw std::runtime_error(expression + ": " + result["exceptionDetails"].dump());
  }
  // An expression that yields undefined comes back without a value and becomes JSON null.
  return result["result"].value("value", json());
}

bool HeadlessBrowser::wait_for(const std::string &expression, std::chrono::milliseconds timeout) {
  const auto give_up = std::chrono::steady_clock::now() + timeout;
  while (evaluate("Boolean(" + expression + ")") != true) {
    // Checked only after an evaluation, so the expression is tried at least once even with a
    // timeout of zero. An exception in the page is thrown on, not taken as false.
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

RgbImage HeadlessBrowser::screenshot() {
  const json shot = call("Page.captureScreenshot", {{"format", "png"}});
  const std::string png = decoded_base64(shot["data"]);
  const std::string path = profile_.file("screenshot.png");
  write_file(path, std::vector<std::uint8_t>(png.begin(), png.end()));
  return decode_with_imagemagick(path);
}

}  // namespace quomc_test

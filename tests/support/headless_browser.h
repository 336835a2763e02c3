// A real browser for the tests: Debian's chromium, headless, with a new empty profile and
// nothing of its own on the network, driven through its DevTools protocol over a pipe
// (--remote-debugging-pipe: commands on its descriptor 3, answers on 4), so that no port is
// opened for it. As root it runs with --no-sandbox, which chromium needs there.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

#include <nlohmann/json.hpp>

#include "picture_tools.h"

namespace quomc_test {

inline constexpr char kChromium[] = "/usr/bin/chromium";

class HeadlessBrowser {
 public:
  // Starts the browser with a viewport of width x height CSS pixels. Throws
  // std::runtime_error when it cannot be started or does not answer.
  HeadlessBrowser(int width, int height);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser &) = delete;
  HeadlessBrowser &operator=(const HeadlessBrowser &) = delete;

  // Opens url in a new tab, which the other calls then work on, and waits for it to load.
  void open(const std::string &url);
  // The value of a JavaScript expression in the page.
  nlohmann::json evaluate(const std::string &expression);
  // Waits until the expression is true in the page; false after timeout.
  bool wait_for(const std::string &expression, std::chrono::milliseconds timeout);
  // What the page shows now.
  RgbImage screenshot();

 private:
  nlohmann::json call(const std::string &method, const nlohmann::json &parameters,
                      bool in_page = true);
  nlohmann::json next_message(std::chrono::steady_clock::time_point give_up);

  ScratchDir profile_;
  pid_t pid_ = -1;
  int to_browser_ = -1;
  int from_browser_ = -1;
  std::string unread_;
  int last_id_ = 0;
  std::string session_;
  std::string target_;
  int width_, height_;
};

}  // namespace quomc_test

/*
 * Builds the browser view in dependency order: notes for each robot, the hub that is given them,
 * then the server, whose port completes the URL. Commands reach the notes through the callback
 * from observer. Teardown runs in reverse, so the server's thread has ended before hub and notes
 * go.
 */
#include "observers/web/web_view.h"

#include <random>
#include <unistd.h>

#include "wire/text.h"

namespace sim::web {
namespace {

std::string random_token() {
  std::random_device device;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    // Zero padding keeps the length fixed: 42 adds 0000002a, and four draws give 32 digits.
    token += format("%08x", static_cast<unsigned>(device()));
  }
  return token;
}

}  // namespace

WebView::WebView(const WebAddress &address, world::World &world,
                 const std::vector<WatchedRobot> &robots, const WorldNow &now,
                 const SecondsClock &time)
    : exposed_(!is_loopback(address)) {
  std::vector<RobotFeed> feeds;
  for (const WatchedRobot &robot : robots) {
    notes_.push_back(std::make_unique<RobotNotes>(robot.state, time));
    feeds.push_back({robot.index, *notes_.back()});
  }
  hub_ = std::make_unique<FrameHub>(world, feeds, now);
  std::optional<std::string> token;
  if (exposed_) {
    token = random_token();
  }
  server_ = std::make_unique<WebServer>(address, *hub_, token);
  url_ = format("http://%s:%u/", printed_host(address).c_str(), server_->port());
  if (token) {
    url_ += "?token=" + *token;
  }
}

CommandObserver WebView::observer(std::size_t index) {
  // The callback keeps this raw pointer, so it must not outlive the view.
  RobotNotes *notes = notes_.at(index).get();
  return [notes](const LogEntry &entry, const RobotState &state) { notes->note(entry, state); };
}

}  // namespace sim::web

// rDisplayPicture with ImageMagick's real "display" on a virtual X server (Xvfb): the window,
// its title, what it shows, and that it closes after a positive duration.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "picture_tools.h"
#include "processes.h"
#include "x_server.h"

using namespace std::chrono_literals;
using quomc_test::eventually;
using quomc_test::output_of;
using quomc_test::seconds_since;

namespace {

// The X server is itself a child of the test process, so child_processes() lists it next to the
// viewers. Whatever cleans up or counts children here has to make an exception for x_server().
class RealViewer : public quomc_test::XServerSuite {
 protected:
  // Ends the viewer and timer processes that a call left behind.
  void TearDown() override {
    for (pid_t child : quomc_test::child_processes()) {
      if (child != x_server()) {
        kill(child, SIGKILL);
        // Reaping the killed child keeps a zombie from staying behind as a child of the test
        // process.
        waitpid(child, nullptr, 0);
      }
    }
  }

  static std::string window_titled(const std::string &title) {
    // xdotool takes the name as a pattern, so ^ and $ keep it to the whole title. It prints one
    // window id per line and the first is used; with no match the result is the empty string,
    // which callers read as "not there yet".
    const std::string found = output_of("xdotool search --name " + quoted("^" + title + "$"));
    return found.substr(0, found.find('\n'));
  }

  static quomc_test::RgbImage screenshot(const std::string &window) {
    // The rgb: format has no header, so the size is assumed. A failed import or a window of
    // another size shows as a byte count other than 256 * 192 * 3 = 147456.
    const std::string bytes = output_of("import -window " + window + " -depth 8 rgb:- 2>/dev/null");
    quomc_test::RgbImage image;
    image.width = 256;
    image.height = 192;
    image.rgb.assign(bytes.begin(), bytes.end());
    return image;
  }

  static std::string quoted(const std::string &text) { return quomc_test::quoted(text); }

  std::unique_ptr<Picture> picture_ = quomc_test::smooth_picture();
};

TEST_F(RealViewer, ShowsThePictureInAWindowWithTheUnderscoredTitle) {
  rDisplayPicture(*picture_, -30, "robot camera view");
  std::string window;
  ASSERT_TRUE(
      eventually([&] { return !(window = window_titled("robot_camera_view")).empty(); }, 20s));
  quomc_test::RgbImage shown;
  const bool matches = eventually(
      [&] {
        // A window can exist before it is painted, hence the repeated screenshots. The size is
        // tested first, so a short one does not reach max_difference.
        shown = screenshot(window);
        return shown.rgb.size() == std::size_t{256} * 192 * 3 &&
               quomc_test::max_difference(*picture_, shown) <= 6;
      },
      10s);
  EXPECT_TRUE(matches) << "the window holds " << shown.rgb.size() << " bytes of pixels";
}

TEST_F(RealViewer, APositiveDurationClosesTheWindowBeforeTheCallReturns) {
  const auto start = std::chrono::steady_clock::now();
  double returned = 0;
  std::thread caller([&] {
    rDisplayPicture(*picture_, 2.7, "my robot picture");
    // Written by the caller thread and read after join(), so it needs no lock.
    returned = seconds_since(start);
  });
  const bool appeared = eventually([&] { return !window_titled("my_robot_picture").empty(); }, 10s);
  const double appeared_after = seconds_since(start);
  caller.join();
  EXPECT_TRUE(appeared);
  EXPECT_LT(appeared_after, returned) << "the window was there while the call waited";
  EXPECT_GE(returned, 2.0);
  EXPECT_LT(returned, 10.0);
  EXPECT_TRUE(eventually([&] { return window_titled("my_robot_picture").empty(); }, 5s));
  EXPECT_EQ(quomc_test::child_processes(), std::vector<pid_t>{x_server()}) << "no viewer is left";
}

}  // namespace

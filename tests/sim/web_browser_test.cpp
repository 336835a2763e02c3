// --web in a real browser: headless chromium loads the page from a running sim and takes
// screenshots. It shows the arena in its colours, the robot where it drives to, the names of
// every robot, the goals with how they stand and their points, and a page left open across a
// restart of the sim connects again by itself.
// The browser is driven through its DevTools protocol over a pipe; it reaches nothing but
// the sim on the loopback address.
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "headless_browser.h"
#include "virtual_robot.h"
#include "web_client.h"

using quomc_test::HeadlessBrowser;
using quomc_test::RawLine;
using quomc_test::RgbImage;
using quomc_test::VirtualRobot;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 800;
constexpr auto kPatience = 20s;

class WebPage : public testing::Test {
 protected:
  static void SetUpTestSuite() { browser_ = new HeadlessBrowser(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete browser_;
    browser_ = nullptr;
  }

  // Opens the page and waits for its first frames.
  static void open(const std::string &url) {
    browser_->open(url);
    ASSERT_TRUE(browser_->wait_for("window.quomcView && quomcView.frames() > 2", kPatience));
  }

  static HeadlessBrowser *browser_;
};
HeadlessBrowser *WebPage::browser_ = nullptr;

int pixels_of(const RgbImage &image, Pixel colour) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Pixel pixel = image.at(x, y);
      count += pixel.red == colour.red && pixel.green == colour.green && pixel.blue == colour.blue;
    }
  }
  return count;
}

// How many pixels of the square of side 2 * half round (x, y) differ between the two.
int changed_round(const RgbImage &before, const RgbImage &after, int x, int y, int half) {
  int changed = 0;
  for (int row = y - half; row <= y + half; ++row) {
    for (int column = x - half; column <= x + half; ++column) {
      const Pixel a = before.at(column, row), b = after.at(column, row);
      changed +=
          std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue) > 60;
    }
  }
  return changed;
}

struct ScreenPoint {
  int x, y;
};

// How many pixels of the square of side 2 * half round the point are close to colour.
int pixels_near(const RgbImage &image, ScreenPoint point, int half, Pixel colour) {
  int count = 0;
  for (int row = point.y - half; row <= point.y + half; ++row) {
    for (int column = point.x - half; column <= point.x + half; ++column) {
      const Pixel pixel = image.at(column, row);
      count += std::abs(pixel.red - colour.red) + std::abs(pixel.green - colour.green) +
                   std::abs(pixel.blue - colour.blue) <
               60;
    }
  }
  return count;
}

ScreenPoint on_page(HeadlessBrowser &browser, double x, double y) {
  const nlohmann::json point =
      browser.evaluate("quomcView.toPage(" + std::to_string(x) + ", " + std::to_string(y) + ")");
  return {static_cast<int>(point[0].get<double>()), static_cast<int>(point[1].get<double>())};
}

TEST_F(WebPage, ShowsTheArenaInItsColours) {
  VirtualRobot robot({"--web", "0"});
  open(robot.read_line());
  const RgbImage shot = browser_->screenshot();
  ASSERT_EQ(shot.width, kWidth);
  EXPECT_GT(pixels_of(shot, {225, 222, 210}), kWidth * kHeight / 5) << "the floor";
  for (const Pixel box :
       {Pixel{200, 40, 40}, Pixel{40, 70, 200}, Pixel{50, 160, 70}, Pixel{230, 200, 40}}) {
    EXPECT_GT(pixels_of(shot, box), 500)
        << "a box of colour " << box.red << "," << box.green << "," << box.blue;
  }
}

TEST_F(WebPage, ShowsTheRobotWhereItWasAndWhereItWent) {
  VirtualRobot robot({"--web", "0"});
  open(robot.read_line());
  const RgbImage before = browser_->screenshot();
  const nlohmann::json start = browser_->evaluate("quomcView.poses()[0]");
  {
    RawLine line(robot.device_path());
    line.exchange({0x6D, 200, 200, 0, 0, 0, 0, 0, 0}, 20);  // 0.3 m/s along +x
    std::this_thread::sleep_for(1s);
    line.exchange({0x6D, 100, 100, 0, 0, 0, 0, 0, 0}, 20);
  }
  ASSERT_TRUE(browser_->wait_for("quomcView.poses()[0][0] > 1.2", kPatience));
  std::this_thread::sleep_for(200ms);  // the stop's frame drawn
  const nlohmann::json end = browser_->evaluate("quomcView.poses()[0]");
  const RgbImage after = browser_->screenshot();
  const ScreenPoint was = on_page(*browser_, start[0], start[1]);
  const ScreenPoint went = on_page(*browser_, end[0], end[1]);
  EXPECT_GT(went.x - was.x, 100) << "about 0.3 m to the right";
  EXPECT_GT(changed_round(before, after, was.x, was.y, 6), 60) << "where the robot was";
  EXPECT_GT(changed_round(before, after, went.x, went.y, 6), 60) << "where it went";
  const ScreenPoint red_box = on_page(*browser_, 1.0, 0.75);
  EXPECT_EQ(changed_round(before, after, red_box.x, red_box.y, 6), 0) << "and not elsewhere";
}

TEST_F(WebPage, ConnectsAgainByItselfWhenTheSimStartsAgain) {
  auto robot = std::make_unique<VirtualRobot>(std::vector<std::string>{"--web", "0"});
  const std::string url = robot->read_line();
  open(url);
  EXPECT_EQ(browser_->evaluate("document.getElementById('status').textContent"), "live");
  robot.reset();
  ASSERT_TRUE(
      browser_->wait_for("document.body.innerText.includes('Waiting for quomc-sim')", kPatience));
  const std::string port = std::to_string(quomc_test::endpoint_of(url).port);
  robot = std::make_unique<VirtualRobot>(std::vector<std::string>{"--web", port});
  EXPECT_EQ(robot->read_line(), url);
  EXPECT_TRUE(
      browser_->wait_for("document.getElementById('status').textContent === 'live'", kPatience));
  EXPECT_TRUE(browser_->wait_for("!document.body.innerText.includes('Waiting for')", kPatience));
}

TEST_F(WebPage, NamesEveryRobot) {
  VirtualRobot robots({"--world", quomc_test::world_file("two_robots.json"), "--web", "0"});
  robots.read_line();  // the second robot's device
  open(robots.read_line());
  EXPECT_EQ(
      browser_->evaluate(
          "[...document.querySelectorAll('section h2 .name')].map((name) => name.textContent)"),
      nlohmann::json({"red", "blue"}))
      << "the panel names both";
  ASSERT_EQ(browser_->evaluate("quomcView.poses().length"), 2);
  // Each body in its own colour where that robot stands: red at x 0.5, blue at x 1.5.
  const RgbImage shot = browser_->screenshot();
  const Pixel red{210, 40, 40}, blue{40, 70, 210};
  const ScreenPoint red_at = on_page(*browser_, 0.5, 0.6), blue_at = on_page(*browser_, 1.5, 0.6);
  EXPECT_GT(pixels_near(shot, red_at, 6, red), 60) << "red's body";
  EXPECT_EQ(pixels_near(shot, red_at, 6, blue), 0);
  EXPECT_GT(pixels_near(shot, blue_at, 6, blue), 60) << "blue's body";
  EXPECT_EQ(pixels_near(shot, blue_at, 6, red), 0);
}

// The goals panel as the page shows it: a row of cells for each goal and one for the total.
nlohmann::json goals_panel(HeadlessBrowser &browser) {
  return browser.evaluate(
      "[...document.querySelectorAll('#goals tr')].map((row) => "
      "[...row.cells].map((cell) => cell.textContent.trim()))");
}

// How many pixels of the square of side 2 * half round the point show colour at a quarter
// over the floor, as a goal's area is filled.
int tinted_near(const RgbImage &image, ScreenPoint point, int half, Pixel colour) {
  const Pixel floor{225, 222, 210};
  const auto blend = [](int over, int under) { return (over + 3 * under) / 4; };
  const int red = blend(colour.red, floor.red), green = blend(colour.green, floor.green),
            blue = blend(colour.blue, floor.blue);
  int count = 0;
  for (int row = point.y - half; row <= point.y + half; ++row) {
    for (int column = point.x - half; column <= point.x + half; ++column) {
      const Pixel pixel = image.at(column, row);
      count +=
          std::abs(pixel.red - red) + std::abs(pixel.green - green) + std::abs(pixel.blue - blue) <
          12;
    }
  }
  return count;
}

TEST_F(WebPage, ListsTheGoalsWithHowTheyStandAndTheirPoints) {
  VirtualRobot robot({"--world", quomc_test::world_file("goals_to_watch.json"), "--web", "0"});
  open(robot.read_line());
  ASSERT_TRUE(browser_->wait_for("quomcView.goals()[1] === 'missed'", kPatience))
      << "its half second is soon over";
  EXPECT_EQ(goals_panel(*browser_), nlohmann::json::parse(R"([
      ["reach the mark", "not yet", "0 of 2"],
      ["the far corner in time", "missed", "0 of 3"],
      ["round the bays", "not yet", "0 of 1"],
      ["photograph the corner", "not yet", "0 of 1.5"],
      ["total", "", "0 of 7.5"]])"));
  {
    RawLine line(robot.device_path());
    line.exchange({0x6D, 200, 200, 0, 0, 0, 0, 0, 0}, 20);
    EXPECT_TRUE(browser_->wait_for("quomcView.goals()[0] === 'met'", kPatience));
    line.exchange({0x6D, 100, 100, 0, 0, 0, 0, 0, 0}, 20);
  }
  ASSERT_TRUE(browser_->wait_for(
      "document.querySelector('#goals tr.total').textContent.includes('2 of 7.5')", kPatience));
  const nlohmann::json panel = goals_panel(*browser_);
  EXPECT_EQ(panel[0], nlohmann::json({"reach the mark", "met", "2 of 2"}));
  EXPECT_EQ(panel[4], nlohmann::json({"total", "", "2 of 7.5"}));
  // Each area in the colour of how it stands, the key's colours: amber for the bays still to
  // visit, red for the corner that was missed.
  const RgbImage shot = browser_->screenshot();
  EXPECT_GT(tinted_near(shot, on_page(*browser_, 1.0, 1.15), 6, {225, 150, 0}), 60)
      << "the first bay";
  EXPECT_GT(tinted_near(shot, on_page(*browser_, 1.8, 1.25), 6, {210, 40, 40}), 60)
      << "the far corner";
  EXPECT_EQ(tinted_near(shot, on_page(*browser_, 1.8, 1.25), 6, {225, 150, 0}), 0);
}

}  // namespace

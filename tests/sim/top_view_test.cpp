// The picture from above, drawn on the simulator's core: a client's new run starts a new path
// in the colours of time, and the earlier runs' paths are dimmed.
#include <cairo.h>

#include <chrono>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "observers/top_view.h"
#include "observers/view_legend.h"
#include "pilot.h"
#include "processes.h"
#include "virtual_robot.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

struct Rgb {
  int red, green, blue;
};

class Png {
 public:
  explicit Png(const std::string &path)
      : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Png() { cairo_surface_destroy(surface_); }
  Png(const Png &) = delete;
  Png &operator=(const Png &) = delete;

  // The pixel of the arena point (x, y) in a trace of a 1.5 m deep arena at 400 pixels a metre.
  Rgb at(double x, double y) const {
    const int column = static_cast<int>(sim::kMargin + 400 * x);
    const int row = static_cast<int>(sim::kMargin + 400 * (1.5 - y));
    const unsigned char *data = cairo_image_surface_get_data(surface_);
    const auto pixel = *reinterpret_cast<const std::uint32_t *>(
        data + static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface_) +
        static_cast<std::ptrdiff_t>(column) * 4);
    return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
            static_cast<int>(pixel & 0xFF)};
  }

 private:
  cairo_surface_t *surface_;
};

int saturation(Rgb pixel) {
  return std::max({pixel.red, pixel.green, pixel.blue}) -
         std::min({pixel.red, pixel.green, pixel.blue});
}

TEST(TopView, EachClientRunStartsANewPathAndTheEarlierOnesAreDimmed) {
  sim::world::World world(sim::world::parse_world(
      R"({"arena": {"width": 2, "depth": 1.5}, "robot": {"x": 0.3, "y": 0.3, "heading": 0}})",
      "open"));
  quomc_test::Pilot pilot(world);
  world.begin_run(0);
  pilot.drive_for(150, 150, 2);  // to x = 0.6
  world.begin_run(0);
  pilot.drive_for(150, 50, std::acos(-1) / 4);  // a quarter turn left
  pilot.drive_for(150, 150, 2);                 // to y = 0.6
  const std::string path =
      testing::TempDir() + "quomc-top-view-" + std::to_string(getpid()) + ".png";
  sim::write_trace(path, world);
  const Png trace(path);
  const Rgb floor = trace.at(1.5, 1.2);
  const Rgb earlier = trace.at(0.42, 0.3);
  const Rgb latest = trace.at(0.6, 0.42);
  EXPECT_LT(saturation(earlier), 25) << "grey";
  EXPECT_LT(earlier.red + earlier.green + earlier.blue, floor.red + floor.green + floor.blue - 30)
      << "yet darker than the floor";
  EXPECT_GT(saturation(latest), 100) << "in a colour of time";
  // The latest run is coloured from its own start: blue where it began.
  const Rgb began = trace.at(0.6, 0.36);
  EXPECT_GT(began.blue, began.red);
  std::remove(path.c_str());
  sim::release_drawing_caches();
}

// Each goal's area in the colour of how it stands: green met, red missed, amber pending.
TEST(TopView, DrawsEachGoalsAreaInTheColourOfHowItStands) {
  sim::world::World world(sim::world::parse_world(R"({"arena": {"width": 2, "depth": 1.5},
      "robot": {"x": 0.3, "y": 0.3, "heading": 0},
      "goals": [{"name": "met", "reach": {"x": 0.8, "y": 0.3, "radius": 0.1}},
                {"name": "missed", "reach": {"x": 1.5, "y": 1.2, "radius": 0.1}, "within": 1},
                {"name": "pending", "reach": {"x": 0.5, "y": 1.2, "radius": 0.1}},
                {"name": "park", "end_in": {"x": 1.5, "y": 0.3, "radius": 0.1}}]})",
                                                  "goals"));
  quomc_test::Pilot(world).drive_for(150, 150, 4);  // to x = 0.9, in 4 s
  const auto colour_at = [&](double x, double y, bool ended) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 900, 800);
    cairo_t *cairo = cairo_create(surface);
    sim::draw_top_view(cairo, world, sim::journeys(world), 400, sim::ViewOptions{false, {}, ended});
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    const auto column = static_cast<std::ptrdiff_t>(sim::kMargin + 400 * x);
    const auto row = static_cast<std::ptrdiff_t>(sim::kMargin + 400 * (1.5 - y));
    const auto pixel = *reinterpret_cast<const std::uint32_t *>(
        cairo_image_surface_get_data(surface) + row * cairo_image_surface_get_stride(surface) +
        column * 4);
    cairo_surface_destroy(surface);
    return Rgb{static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF),
               static_cast<int>(pixel & 0xFF)};
  };
  // Inside each region, clear of its label, and its edge.
  const Rgb met = colour_at(0.8, 0.22, false), missed = colour_at(1.5, 1.12, false);
  const Rgb pending = colour_at(0.5, 1.12, false), edge = colour_at(0.6, 1.2, false);
  EXPECT_GT(met.green, met.red + 10) << "green";
  EXPECT_GT(missed.red, missed.green + 30) << "red";
  EXPECT_GT(pending.red, pending.blue + 30) << "amber";
  EXPECT_GT(pending.green, pending.blue + 10) << "amber";
  EXPECT_GT(edge.red, edge.blue + 60) << "the pending region's edge";
  const Rgb ended = colour_at(0.5, 1.12, true), parked = colour_at(1.5, 0.22, true);
  EXPECT_GT(ended.red, ended.green + 30) << "missed once the run has ended";
  EXPECT_GT(parked.red, parked.green + 30) << "not parked there at the end";
  sim::release_drawing_caches();
}

// The key below the arena gives the goals' colours when the world has goals: pending only
// while the run goes on, as at its end a goal is met or missed.
struct GoalKeyCase {
  const char *what;
  bool goals;
  bool ended;
  bool met_and_missed;  // keyed
  bool pending;
};

class GoalKey : public testing::TestWithParam<GoalKeyCase> {};

// How many pixels of the key's rows are within 40 of colour drawn at 0.9 over white.
int keyed_pixels(cairo_surface_t *surface, double key_top, sim::world::Colour colour) {
  const auto over_white = [](int value) { return (9 * value + 255) / 10; };
  const int red = over_white(colour.red), green = over_white(colour.green),
            blue = over_white(colour.blue);
  int count = 0;
  const int height = cairo_image_surface_get_height(surface);
  for (int row = static_cast<int>(key_top); row < height; ++row) {
    for (int column = 0; column < cairo_image_surface_get_width(surface); ++column) {
      const auto pixel = *reinterpret_cast<const std::uint32_t *>(
          cairo_image_surface_get_data(surface) +
          static_cast<std::ptrdiff_t>(row) * cairo_image_surface_get_stride(surface) +
          static_cast<std::ptrdiff_t>(column) * 4);
      count += std::abs(static_cast<int>(pixel >> 16 & 0xFF) - red) +
                   std::abs(static_cast<int>(pixel >> 8 & 0xFF) - green) +
                   std::abs(static_cast<int>(pixel & 0xFF) - blue) <
               40;
    }
  }
  return count;
}

TEST_P(GoalKey, ShowsTheColoursOfTheGoalsThatCanBeSeen) {
  const std::string goals =
      GetParam().goals
          ? R"(, "goals": [{"name": "g", "reach": {"x": 0.8, "y": 0.3, "radius": 0.1}}])"
          : "";
  sim::world::World world(sim::world::parse_world(
      R"({"arena": {"width": 1, "depth": 0.6}, "robot": {"x": 0.3, "y": 0.3, "heading": 0})" +
          goals + "}",
      "key"));
  const double scale = sim::pixels_per_metre(world.arena());
  const sim::TopViewSize size = sim::top_view_size(world.arena(), scale);
  cairo_surface_t *surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  cairo_t *cairo = cairo_create(surface);
  sim::draw_top_view(cairo, world, sim::journeys(world), scale,
                     sim::ViewOptions{false, {}, GetParam().ended});
  cairo_destroy(cairo);
  cairo_surface_flush(surface);
  // Below the scale bar and the colours of time, where the key is.
  const double key_top = sim::kMargin + 0.6 * scale + 18 + 30;
  const int met = keyed_pixels(surface, key_top, sim::kGoalMet);
  const int missed = keyed_pixels(surface, key_top, sim::kGoalMissed);
  const int pending = keyed_pixels(surface, key_top, sim::kGoalPending);
  cairo_surface_destroy(surface);
  sim::release_drawing_caches();
  EXPECT_EQ(met > 20, GetParam().met_and_missed) << met;
  EXPECT_EQ(missed > 20, GetParam().met_and_missed) << missed;
  EXPECT_EQ(pending > 20, GetParam().pending) << pending;
}

INSTANTIATE_TEST_SUITE_P(Runs, GoalKey,
                         testing::Values(GoalKeyCase{"no goals", false, false, false, false},
                                         GoalKeyCase{"while it runs", true, false, true, true},
                                         GoalKeyCase{"at the end", true, true, true, false}),
                         quomc_test::CaseName());

// The x of the robot's pose after the last command of the log.
double last_logged_x(const std::string &log) {
  double x = 0;
  for (const std::string &line : quomc_test::lines_of(log)) {
    const std::size_t at = line.find(R"("pose":{"x":)");
    if (at != std::string::npos) {
      x = std::stod(line.substr(at + 12));
    }
  }
  return x;
}

// Opens and closes of a device, as inotify reports them.
class DeviceWatch {
 public:
  explicit DeviceWatch(const std::string &path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE);
  }
  ~DeviceWatch() { close(fd_); }
  DeviceWatch(const DeviceWatch &) = delete;
  DeviceWatch &operator=(const DeviceWatch &) = delete;

  // After a client has gone the robot may open the device itself for a moment, to clear what
  // the line still holds, and a client that opens it meanwhile is taken for that visit: waits
  // until nobody has opened or closed the device for quiet.
  void wait_until_quiet(std::chrono::milliseconds quiet) const {
    alignas(inotify_event) char events[4096];
    pollfd watched{fd_, POLLIN, 0};
    while (poll(&watched, 1, static_cast<int>(quiet.count())) > 0) {
      while (read(fd_, events, sizeof events) > 0) {
      }
    }
  }

 private:
  int fd_;
};

// The same through quomc-sim: a client that opens the device after another has closed it
// begins a new run. The built-in world, 400 pixels a metre: the robot starts at (1.0, 0.33).
// Each step waits for what the robot's log says: the client come, the robot past the run's
// mark, the client gone.
TEST(TopView, ASecondClientsRunStartsANewPathInTheTrace) {
  const std::string path =
      testing::TempDir() + "quomc-second-run-" + std::to_string(getpid()) + ".png";
  const std::string log =
      testing::TempDir() + "quomc-second-run-" + std::to_string(getpid()) + ".jsonl";
  {
    quomc_test::VirtualRobot robot({"--fast", "--trace", path, "--log", log});
    const DeviceWatch device(robot.device_path());
    for (int run = 0; run < 2; ++run) {
      const double mark = 1.1 + 0.1 * run;
      {
        quomc_test::RawLine line(robot.device_path());
        ASSERT_TRUE(quomc_test::wait_for_log_lines_with(log, "client opened the device", run + 1));
        line.exchange({0x6D, 150, 150, 0xFF, 0, 0, 0, 0, 0}, 20);  // 0.15 m/s along +x
        EXPECT_TRUE(quomc_test::eventually(
            [&] {
              line.exchange({0x4F, 0, 0, 0, 0, 0, 0, 0, 0}, 10);  // the stall, to log the pose
              return last_logged_x(log) > mark;
            },
            std::chrono::seconds(60)));
        line.exchange({0x6D, 100, 100, 0xFF, 0, 0, 0, 0, 0}, 20);
      }
      ASSERT_TRUE(quomc_test::wait_for_log_lines_with(log, "client closed the device", run + 1));
      device.wait_until_quiet(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(robot.stop(), 0);
  }
  std::remove(log.c_str());
  const Png trace(path);
  const Rgb floor = trace.at(1.9, 1.2);
  const Rgb first_run = trace.at(1.03, 0.33);  // behind the start's front dot
  const Rgb second_run = trace.at(1.15, 0.33);
  EXPECT_LT(saturation(first_run), 25) << "the first client's path is dimmed";
  EXPECT_LT(first_run.red + first_run.green + first_run.blue,
            floor.red + floor.green + floor.blue - 30);
  EXPECT_GT(saturation(second_run), 100) << "the second client's is in colours of time";
  std::remove(path.c_str());
}

}  // namespace

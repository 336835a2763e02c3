// The picture from above, drawn on the simulator's core: a client's new run starts a new path
// in the colours of time, and the earlier runs' paths are dimmed.
#include <cairo.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "observers/top_view.h"
#include "pilot.h"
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

// The same through quomc-sim: a client that opens the device after another has closed it
// begins a new run. The built-in world, 400 pixels a metre: the robot starts at (1.0, 0.33).
TEST(TopView, ASecondClientsRunStartsANewPathInTheTrace) {
#if defined(__SANITIZE_ADDRESS__)
  // Under the sanitizers on a loaded machine the robot has been seen to take the second client
  // for the first one's; the plain build runs it.
  GTEST_SKIP() << "timing-sensitive: run in the plain build";
#endif
  const std::string path =
      testing::TempDir() + "quomc-second-run-" + std::to_string(getpid()) + ".png";
  {
    quomc_test::VirtualRobot robot({"--fast", "--trace", path});
    for (int run = 0; run < 2; ++run) {
      quomc_test::RawLine line(robot.device_path());
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the robot sees it come
      line.exchange({0x6D, 150, 150, 0xFF, 0, 0, 0, 0, 0}, 20);     // 0.15 m/s along +x
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      line.exchange({0x6D, 100, 100, 0xFF, 0, 0, 0, 0, 0}, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // and go
    }
    EXPECT_EQ(robot.stop(), 0);
  }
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

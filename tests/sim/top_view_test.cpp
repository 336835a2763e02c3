// The picture from above, drawn on the simulator's core: a client's new run starts a new path
// in the colours of time, and the earlier runs' paths are dimmed.
#include <cairo.h>

#include <string>

#include <gtest/gtest.h>

#include "observers/top_view.h"
#include "pilot.h"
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
}

}  // namespace

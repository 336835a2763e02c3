// Several robots in one world, driven through the simulator's core: they move on one clock,
// bump into each other, and see each other with their sensors and cameras.
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "world/body.h"
#include "world/camera_view.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using sim::world::Colour;
using sim::world::Drive;
using sim::world::World;

// A 3 m x 2 m arena with robot "a" at (ax, 1) and robot "b" (green) at (bx, 1); headings in
// degrees, the way each body's own front faces.
World two_robots(double ax, double a_heading, double bx, double b_heading,
                 const std::string &b_extra = "") {
  const auto robot = [](const char *name, double x, double heading, const std::string &extra) {
    return std::string(R"({"name": ")") + name + R"(", "x": )" + std::to_string(x) +
           R"(, "y": 1, "heading": )" + std::to_string(heading) + extra + "}";
  };
  return World(sim::world::parse_world(
      R"({"arena": {"width": 3, "depth": 2}, "robots": [)" + robot("a", ax, a_heading, "") + ", " +
          robot("b", bx, b_heading, R"(, "colour": [20, 200, 60])" + b_extra) + "]}",
      "test world"));
}

constexpr Drive kAhead{150, 150, false};  // the body's front leads, 0.15 m/s
constexpr Drive kStill{100, 100, false};

void run_for(World &world, double seconds) {
  const double start = world.time();
  for (double t = 0.05; t < seconds; t += 0.05) {
    world.advance(start + t);
  }
  world.advance(start + seconds);
}

TEST(Arena, TwoRobotsDrivingAtEachOtherStopAtTheContactAndBothStall) {
  World world = two_robots(1.0, 0, 2.0, 180);
  world.set_drive(0, kAhead);
  world.set_drive(1, kAhead);
  run_for(world, 4.0);  // they would meet after 2.7 s
  const double gap = world.pose(1).x - world.pose(0).x;
  EXPECT_NEAR(gap, 2 * sim::world::kBodyRadius, 1e-3) << "touching, not overlapping";
  EXPECT_NEAR(world.pose(0).x, 1.41, 2e-3) << "both moved at the same pace on one clock";
  EXPECT_NEAR(world.pose(0).y, 1.0, 1e-9);
  EXPECT_NEAR(world.pose(1).y, 1.0, 1e-9);
  EXPECT_TRUE(world.stalled(0));
  EXPECT_TRUE(world.stalled(1));
  world.set_drive(1, kStill);  // b gives way: a still pushes, b does not
  run_for(world, 0.1);
  EXPECT_TRUE(world.stalled(0));
  EXPECT_FALSE(world.stalled(1));
}

TEST(Arena, ARobotStandingStillIsNotPushedAway) {
  World world = two_robots(1.0, 0, 1.5, 0);
  world.set_drive(0, kAhead);
  run_for(world, 4.0);
  EXPECT_DOUBLE_EQ(world.pose(1).x, 1.5);
  EXPECT_NEAR(world.pose(0).x, 1.5 - 2 * sim::world::kBodyRadius, 1e-3);
  EXPECT_TRUE(world.stalled(0));
}

TEST(Arena, TheObstacleReadingRisesAsAnotherRobotComesNear) {
  // b's board (on its body's back) faces a, which drives towards it.
  World world = two_robots(0.5, 0, 2.0, 0, R"(, "fixed": true)");
  world.set_drive(0, kAhead);
  EXPECT_EQ(world.obstacle(1, 1), 0) << "a is 1.5 m away, beyond the sensor's 0.5 m";
  int last = 0;
  int rises = 0;
  for (int step = 0; step < 100 && !world.stalled(0); ++step) {
    run_for(world, 0.1);
    const int middle = world.obstacle(1, 1);
    EXPECT_GE(middle, last) << "with a at x = " << world.pose(0).x;
    rises += middle > last ? 1 : 0;
    last = middle;
  }
  EXPECT_TRUE(world.stalled(0)) << "a reached b";
  EXPECT_GT(rises, 10);
  EXPECT_GT(last, 5000) << "a touches b's board";
}

TEST(Arena, TheInfraredSensorsSeeAnotherRobotAhead) {
  World world = two_robots(1.0, 0, 1.22, 0);  // b 4 cm ahead of a's front
  EXPECT_EQ(world.infrared(0), (std::array<bool, 2>{true, true}));
  EXPECT_EQ(world.infrared(1), (std::array<bool, 2>{false, false})) << "a is behind b";
}

bool greenish(Colour colour) {
  return colour.green > 120 && colour.green > colour.red + 60 && colour.green > colour.blue + 60;
}

struct PictureCase {
  const char *name;
  double b_heading;  // 180: b's body faces a; 0: b's board does
  bool body_colour;
};

class OtherRobotInPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(OtherRobotInPicture, ShowsInTheColumnsItCovers) {
  // a's camera, on its board's side, looks along +x at b 0.6 m away: b's disc spans about
  // 8.5 degrees either side of the middle, columns 95 to 161.
  World world = two_robots(1.0, 180, 1.6, GetParam().b_heading);
  const sim::world::View view = sim::world::Camera(world).render(world.pose(0), world.others(0));
  const auto at = [&](int column, int row) {
    return view[static_cast<std::size_t>(row) * sim::world::kViewColumns + column];
  };
  for (int column : {100, 128, 156}) {
    const Colour seen = at(column, 110);
    if (GetParam().body_colour) {
      EXPECT_TRUE(greenish(seen)) << "column " << column << ": " << seen.red << " " << seen.green
                                  << " " << seen.blue;
    } else {
      EXPECT_LT(seen.red + seen.green + seen.blue, 150) << "the board's side is dark";
    }
  }
  for (int column : {80, 176}) {
    EXPECT_FALSE(greenish(at(column, 110))) << "column " << column << " is beside b";
  }
  EXPECT_FALSE(greenish(at(128, 60))) << "above b's body";
}

INSTANTIATE_TEST_SUITE_P(Camera, OtherRobotInPicture,
                         testing::Values(PictureCase{"its_body", 180, true},
                                         PictureCase{"its_board", 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Arena, RobotsCastNoLight) {
  const std::string lamp = R"("lamps": [{"x": 2.5, "y": 1, "strength": 20}], )";
  const auto world_with = [&](const std::string &robots) {
    return World(sim::world::parse_world(
        R"({"arena": {"width": 3, "depth": 2}, )" + lamp + R"("robots": [)" + robots + "]}",
        "test world"));
  };
  World alone = world_with(R"({"name": "a", "x": 1, "y": 1, "heading": 0})");
  World shaded = world_with(R"({"name": "a", "x": 1, "y": 1, "heading": 0},
                               {"name": "b", "x": 1.5, "y": 1, "heading": 0})");
  EXPECT_EQ(alone.light(0), shaded.light(0));
}

}  // namespace

namespace {

// The views tell the robots apart by their colours: every robot an arena may hold has one of
// its own, well away from the others' and from the floor's.
TEST(Arena, EveryRobotHasAColourOfItsOwn) {
  const auto distance = [](Colour a, Colour b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
  };
  const Colour floor = sim::world::default_world().floor;
  for (std::size_t a = 0; a < sim::world::kMostRobots; ++a) {
    const Colour colour = sim::world::robot_colour(a);
    EXPECT_GT(distance(colour, floor), 90) << "robot " << a + 1 << " on the floor";
    for (std::size_t b = 0; b < a; ++b) {
      EXPECT_GT(distance(colour, sim::world::robot_colour(b)), 30)
          << "robots " << a + 1 << " and " << b + 1;
    }
  }
}

}  // namespace

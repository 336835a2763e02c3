// The virtual robot's world, driven directly through the simulator's core: how the wheels
// move the robot, and what each sensor and the camera make of where it is.
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "case_name.h"
#include "wire/firmware.h"
#include "world/body.h"
#include "world/camera_view.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using sim::world::Arena;
using sim::world::Drive;
using sim::world::kPi;
using sim::world::Pose;
using sim::world::World;

// A 3 m x 2 m arena with only what the test adds, and the robot at (x, y) facing heading
// (degrees; the body's front).
Arena arena(double x, double y, double heading, const std::string &extra = "") {
  return sim::world::parse_world(
      R"({"arena": {"width": 3, "depth": 2},)" + extra + R"("robot": {"x": )" + std::to_string(x) +
          R"(, "y": )" + std::to_string(y) + R"(, "heading": )" + std::to_string(heading) + "}}",
      "test world");
}

Drive wheels(int first, int second, bool vimbo_forward = false) {
  return {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second), vimbo_forward};
}

// Drives for seconds, advancing in steps as a client's queries would.
void drive(World &world, const Drive &drive, double seconds, double step = 0.05) {
  world.advance(world.time());
  world.set_drive(0, drive);
  const double start = world.time();
  for (double t = step; t < seconds; t += step) {
    world.advance(start + t);
  }
  world.advance(start + seconds);
  world.set_drive(0, wheels(100, 100, drive.vimbo_forward));
}

double degrees(double radians) { return radians * 180 / kPi; }

// ---- Motion --------------------------------------------------------------------------

TEST(Motion, ATimedForwardRunCoversTheStatedDistance) {
  World world(arena(1.0, 1.0, 0));
  drive(world, wheels(150, 150), 2.0);  // half the top speed of 0.3 m/s for 2 s
  EXPECT_NEAR(world.pose(0).x, 1.3, 1e-6);
  EXPECT_NEAR(world.pose(0).y, 1.0, 1e-6);
}

TEST(Motion, TheDistanceDoesNotDependOnHowOftenTheWorldIsAsked) {
  World seldom(arena(1.0, 1.0, 30)), often(arena(1.0, 1.0, 30));
  drive(seldom, wheels(170, 140), 1.5, 1.5);
  drive(often, wheels(170, 140), 1.5, 0.001);
  EXPECT_NEAR(seldom.pose(0).x, often.pose(0).x, 1e-9);
  EXPECT_NEAR(seldom.pose(0).y, often.pose(0).y, 1e-9);
  EXPECT_NEAR(seldom.pose(0).heading, often.pose(0).heading, 1e-9);
}

TEST(Motion, ATurnInPlaceTurnsTheStatedAngleAndStaysPut) {
  World world(arena(1.0, 1.0, 0));
  // Wheels at +-0.15 m/s on a 0.15 m wheel base: 2 rad/s, to the left.
  drive(world, wheels(150, 50), kPi / 4);
  EXPECT_NEAR(degrees(world.pose(0).heading), 90, 1e-6);
  EXPECT_NEAR(world.pose(0).x, 1.0, 1e-9);
  EXPECT_NEAR(world.pose(0).y, 1.0, 1e-9);
}

TEST(Motion, ForwardnessDecidesWhichEndLeadsAndTurnLeftTurnsLeftOfIt) {
  World scribbler(arena(1.0, 1.0, 0)), vimbo(arena(1.0, 1.0, 0));
  drive(scribbler, wheels(160, 160, false), 1.0);
  drive(vimbo, wheels(160, 160, true), 1.0);
  EXPECT_NEAR(scribbler.pose(0).x, 1.18, 1e-6);
  EXPECT_NEAR(vimbo.pose(0).x, 0.82, 1e-6);
  EXPECT_NEAR(degrees(vimbo.pose(0).heading), 0, 1e-6) << "driving does not turn the body";

  // Turning left while moving on: the path bends to the left of the way it goes.
  World left_scribbler(arena(1.0, 1.0, 0)), left_vimbo(arena(1.0, 1.0, 0));
  drive(left_scribbler, wheels(180, 140, false), 1.0);
  drive(left_vimbo, wheels(180, 140, true), 1.0);
  EXPECT_GT(left_scribbler.pose(0).y, 1.0) << "going +x, left is +y";
  EXPECT_LT(left_vimbo.pose(0).y, 1.0) << "going -x, left is -y";
}

TEST(Motion, BytesAboveTwoHundredGoFasterThanFullForward) {
  World full(arena(1.0, 1.0, 0)), beyond(arena(1.0, 1.0, 0));
  drive(full, wheels(200, 200), 1.0);
  drive(beyond, wheels(255, 255), 1.0);
  EXPECT_NEAR(full.pose(0).x - 1.0, 0.3, 1e-6);
  EXPECT_NEAR(beyond.pose(0).x - 1.0, 0.465, 1e-6);
}

TEST(Motion, AFixedRobotNeverMoves) {
  Arena fixed = arena(1.0, 1.0, 0);
  fixed.robots.at(0).fixed = true;
  World world(fixed);
  drive(world, wheels(200, 150), 3.0);
  EXPECT_EQ(world.pose(0).x, 1.0);
  EXPECT_EQ(world.pose(0).heading, 0.0);
}

TEST(Motion, TheBodyStopsAtAWallAndStallsWhileDrivenAgainstIt) {
  World world(arena(2.5, 1.0, 0));  // 0.5 m from the wall at x = 3
  drive(world, wheels(200, 200), 0.5);
  EXPECT_FALSE(world.stalled(0));
  world.set_drive(0, wheels(200, 200));
  world.advance(world.time() + 3.0);
  EXPECT_NEAR(world.pose(0).x, 3.0 - sim::world::kBodyRadius, 1e-3) << "at the contact";
  EXPECT_NEAR(world.pose(0).y, 1.0, 1e-9) << "it slides along no surface";
  EXPECT_TRUE(world.stalled(0));
  world.set_drive(0, wheels(50, 50));  // backing away frees it
  world.advance(world.time() + 0.2);
  EXPECT_FALSE(world.stalled(0));
  EXPECT_LT(world.pose(0).x, 3.0 - sim::world::kBodyRadius - 0.01);
}

// A program that drives into a wall and stops, again and again, all run long.
TEST(Motion, StallsAgainAndAgainAtOneSpotLeaveOneMark) {
  World world(arena(2.5, 1.0, 0));
  for (int bump = 0; bump < 2000; ++bump) {
    world.set_drive(0, wheels(200, 200));
    world.advance(world.time() + (bump == 0 ? 1.0 : 0.05));
    world.set_drive(0, wheels(100, 100));
    world.advance(world.time() + 0.05);
  }
  const sim::world::Journey journey = world.journey(0);
  EXPECT_GT(journey.tally.stalls, 1900u) << "every stall is counted";
  const auto stall_marks = std::count_if(
      journey.marks.begin(), journey.marks.end(),
      [](const sim::world::Mark &mark) { return mark.kind == sim::world::MarkKind::Stall; });
  EXPECT_EQ(stall_marks, 1) << "one mark where the robot stalled";
}

TEST(Motion, ABoxAtAnAngleStopsTheBodyToo) {
  World world(arena(
      1.0, 1.0, 0, R"("boxes": [{"x": 1.6, "y": 1.0, "width": 0.2, "depth": 0.2, "angle": 45}],)"));
  world.set_drive(0, wheels(200, 200));
  world.advance(4.0);
  // The box's corner points at the robot: its tip is at 1.6 - 0.1 * sqrt(2).
  EXPECT_NEAR(world.pose(0).x, 1.6 - 0.1 * std::sqrt(2.0) - sim::world::kBodyRadius, 1e-3);
  EXPECT_TRUE(world.stalled(0));
}

// ---- Sensors -------------------------------------------------------------------------

TEST(Sensors, ApproachingAWallRaisesTheObstacleReadingsUntilTheStall) {
  // The board faces -x when the body faces +x: the robot backs towards the wall at x = 0
  // in scribbler-forward, or drives to it in vimbo-forward.
  World world(arena(1.0, 1.0, 0));
  world.set_drive(0, wheels(200, 200, true));
  int last = -1;
  bool rose = false;
  for (int step = 1; step < 100 && !world.stalled(0); ++step) {
    world.advance(step * 0.05);
    const int middle = world.obstacle(0, 1);
    EXPECT_GE(middle, last) << "at x = " << world.pose(0).x;
    rose = rose || middle > last;
    last = middle;
  }
  EXPECT_TRUE(world.stalled(0));
  EXPECT_TRUE(rose);
  EXPECT_GT(last, 5000) << "at the contact the reading is near its largest";
  EXPECT_GT(world.obstacle(0, 0), 0);
  EXPECT_GT(world.obstacle(0, 2), 0);
}

TEST(Sensors, InfraredPowerScalesTheObstacleRangeAndZeroBlindsThem) {
  World world(arena(0.4, 1.0, 0));  // the board 0.31 m from the wall at x = 0
  world.set_infrared_power(0, 255);
  const int full = world.obstacle(0, 1);
  world.set_infrared_power(0, 200);
  const int less = world.obstacle(0, 1);
  world.set_infrared_power(0, 100);
  EXPECT_EQ(world.obstacle(0, 1), 0) << "0.31 m is out of the reduced range";
  world.set_infrared_power(0, 0);
  EXPECT_EQ(world.obstacle(0, 0), 0);
  EXPECT_EQ(world.obstacle(0, 1), 0);
  EXPECT_EQ(world.obstacle(0, 2), 0);
  EXPECT_GT(full, less);
  EXPECT_GT(less, 0);
}

TEST(Sensors, EachObstacleSensorSeesItsOwnSide) {
  // A box to the board's left: the board faces -x, so its left is -y.
  World world(
      arena(1.0, 1.0, 0, R"("boxes": [{"x": 0.72, "y": 0.86, "width": 0.1, "depth": 0.1}],)"));
  EXPECT_GT(world.obstacle(0, 0), 0);
  EXPECT_EQ(world.obstacle(0, 2), 0);
}

// The readings may be kept while nothing moves: another robot that moves is something that moves.
TEST(Sensors, AnotherRobotDrivingUpRaisesTheObstacleReadingOfOneStanding) {
  // The standing robot's board faces -x; the other comes from there, its front first.
  World world(sim::world::parse_world(
      R"({"arena": {"width": 3, "depth": 2}, "robots": [)"
      R"({"name": "a", "x": 1.6, "y": 1, "heading": 0}, {"name": "b", "x": 0.5, "y": 1, "heading": 0}]})",
      "test world"));
  const int before = world.obstacle(0, 1);
  world.set_drive(1, wheels(200, 200));
  int last = before;
  for (int step = 1; step < 200 && !world.stalled(1); ++step) {
    world.advance(step * 0.05);
    const int middle = world.obstacle(0, 1);
    EXPECT_GE(middle, last) << "with the other at x = " << world.pose(1).x;
    last = middle;
  }
  EXPECT_EQ(before, 0);
  EXPECT_GT(last, 5000) << "the other robot touches the standing one's board";
}

TEST(Sensors, NoiseIsNewInEveryReadingOfARobotStandingStill) {
  // The board 0.31 m from the wall at x = 0, a lamp behind the robot.
  const Arena place = arena(0.4, 1.0, 0, R"("lamps": [{"x": 2.0, "y": 1.0}],)");
  const struct {
    const char *reading;
    std::function<int(World &)> read;
  } kReadings[] = {
      {"the middle obstacle sensor", [](World &world) { return world.obstacle(0, 1); }},
      {"the left light sensor", [](World &world) { return world.light(0)[0]; }},
  };
  for (const auto &sensor : kReadings) {
    World world(place, {true, 3});
    const int first = sensor.read(world);
    bool differs = false;
    for (int i = 0; i < 20; ++i) {
      differs = differs || sensor.read(world) != first;
    }
    EXPECT_TRUE(differs) << sensor.reading;
  }
}

TEST(Sensors, TheBodysInfraredSeesOnlyWhatIsCloseAheadOnItsSide) {
  const std::string box = R"("boxes": [{"x": 1.17, "y": 0.9, "width": 0.05, "depth": 0.05}],)";
  World world(arena(1.0, 1.0, 0, box));  // the box ahead on the body's right
  EXPECT_EQ(world.infrared(0), (std::array<bool, 2>{false, true}));
  World far(arena(0.8, 1.0, 0, box));
  EXPECT_EQ(far.infrared(0), (std::array<bool, 2>{false, false}));
}

TEST(Sensors, CrossingTheLineFlipsTheLineSensors) {
  // A line across the way at x = 1.2, 4 cm wide; the sensors are 6 cm ahead of the centre.
  World world(
      arena(1.0, 1.0, 0, R"("lines": [{"points": [[1.2, 0.2], [1.2, 1.8]], "width": 0.04}],)"));
  EXPECT_EQ(world.line(0), (std::array<bool, 2>{false, false}));
  drive(world, wheels(150, 150), 0.14 / 0.15);  // sensors at x = 1.2
  EXPECT_EQ(world.line(0), (std::array<bool, 2>{true, true}));
  drive(world, wheels(150, 150), 0.1 / 0.15);  // 8 cm beyond the line's middle
  EXPECT_EQ(world.line(0), (std::array<bool, 2>{false, false}));
}

TEST(Sensors, TurningTowardTheLampLowersTheLightReadings) {
  const std::string lamp = R"("lamps": [{"x": 2.0, "y": 1.0, "strength": 10}],)";
  World away(arena(1.0, 1.0, 180, lamp)), towards(arena(1.0, 1.0, 0, lamp));
  const auto dark = away.light(0);
  const auto bright = towards.light(0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(bright[i], dark[i]) << "sensor " << i;
  }
  // Turned a quarter to the right, the lamp is on the robot's left.
  World right(arena(1.0, 1.0, -90, lamp));
  EXPECT_LT(right.light(0)[0], right.light(0)[2]);
  // With no lamp there is only the ambient light.
  World none(arena(1.0, 1.0, 0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(none.light(0)[i], dark[i]);
  }
  EXPECT_GT(none.light(0)[0], dark[0]);
}

TEST(Sensors, TheBatteryDrainsSlowlyWithMotorUse) {
  World world(arena(1.0, 1.0, 0));
  EXPECT_EQ(world.battery(0), sim::world::kFreshBattery);
  drive(world, wheels(200, 0), 120);  // turning in place at full speed for two minutes
  EXPECT_LT(world.battery(0), sim::world::kFreshBattery);
  EXPECT_GT(world.battery(0), sim::world::kFreshBattery - 5);
}

TEST(Sensors, NoiseIsRepeatableWithTheSameSeed) {
  const Arena place = arena(0.3, 1.0, 0, R"("lamps": [{"x": 2.0, "y": 1.0}],)");
  World exact(place), first(place, {true, 7}), second(place, {true, 7}), other(place, {true, 8});
  bool differs = false, other_differs = false;
  for (int i = 0; i < 10; ++i) {
    const auto a = first.light(0), b = second.light(0), c = other.light(0), e = exact.light(0);
    EXPECT_EQ(a, b);
    differs = differs || a != e;
    other_differs = other_differs || a != c;
    EXPECT_EQ(first.obstacle(0, 1), second.obstacle(0, 1));
  }
  EXPECT_TRUE(differs);
  EXPECT_TRUE(other_differs);
  EXPECT_EQ(exact.light(0), exact.light(0)) << "exact by default";
}

// ---- The robot's bytes, through the library's combinations -----------------------------

// The sum of count samples of a byte, judged as the library judges it.
int stall_of(std::uint8_t byte, int count) { return byte * count < count / 2 ? 1 : 0; }
int line_of(std::uint8_t byte, int count) {
  return static_cast<std::int8_t>(byte) * count >= count / 2 ? 1 : 0;
}
int infrared_all_of(std::uint8_t byte, int count) { return byte * count > count / 2 ? 1 : 0; }

TEST(SensorBytes, TwoOrMoreSamplesReadWhatTheNamesPromise) {
  World world(arena(2.5, 1.0, 0, R"("lines": [{"points": [[0, 1], [3, 1]], "width": 0.1}],)"));
  double now = 0;
  sim::Robot robot("Scribbler Sim", world, 0, [&] {  // the test owns the clock
    world.advance(now);
    return now;
  });
  const auto *stall = sim::find_command(0x4F);
  const auto *line = sim::find_command(0x4C);
  const auto *infrared = sim::find_command(0x49);
  const std::uint8_t stall_query[9] = {0x4F};
  const std::uint8_t line_query[9] = {0x4C};
  const std::uint8_t infrared_query[9] = {0x49};
  const std::uint8_t forward[9] = {0x6D, 200, 200, 0xFF};
  for (int count : {2, 3, 4, 7}) {
    EXPECT_EQ(stall_of(robot.answer(*stall, stall_query).reply[0], count), 0) << "free";
    EXPECT_EQ(line_of(robot.answer(*line, line_query).reply[0], count), 1) << "on the line";
    EXPECT_EQ(infrared_all_of(robot.answer(*infrared, infrared_query).reply[0], count), 0);
  }
  robot.answer(*sim::find_command(0x6D), forward);
  now = 5;  // long enough to reach the wall at x = 3
  for (int count : {2, 3, 4, 7}) {
    EXPECT_EQ(stall_of(robot.answer(*stall, stall_query).reply[0], count), 1) << "blocked";
    EXPECT_EQ(infrared_all_of(robot.answer(*infrared, infrared_query).reply[0], count), 1);
  }
}

// A timed motion of the library covers its distance whatever the client asks meanwhile:
// the pose follows the clock, not the packets.
TEST(SensorBytes, ThePoseFollowsTheClockBetweenPackets) {
  World world(arena(1.0, 1.0, 0));
  double now = 0;
  sim::Robot robot("Scribbler Sim", world, 0, [&] {  // the test owns the clock
    world.advance(now);
    return now;
  });
  const std::uint8_t forward[9] = {0x6D, 150, 150, 0xFF};
  const std::uint8_t stop[9] = {0x6D, 100, 100, 0xFF};
  const std::uint8_t light[9] = {0x46};
  robot.answer(*sim::find_command(0x6D), forward);
  for (now = 0.1; now < 1.0; now += 0.37) {
    robot.answer(*sim::find_command(0x46), light);
  }
  now = 1.0;
  robot.answer(*sim::find_command(0x6D), stop);
  now = 3.0;
  robot.answer(*sim::find_command(0x46), light);
  EXPECT_NEAR(world.pose(0).x, 1.15, 1e-6);
}

// ---- The camera ------------------------------------------------------------------------

sim::world::Colour pixel(const sim::world::View &view, int column, int row) {
  return view[static_cast<std::size_t>(row) * sim::world::kViewColumns + column];
}

TEST(Camera, ABoxBeforeTheBoardFillsTheMiddleOfTheViewInItsColour) {
  // The board faces -x; a green box 0.3 m before it.
  World world(arena(1.0, 1.0, 0,
                    R"("boxes": [{"x": 0.55, "y": 1.0, "width": 0.1, "depth": 0.3,)"
                    R"( "colour": [40, 180, 60]}],)"));
  const sim::world::View view = sim::world::Camera(world).render(world.pose(0));
  for (int column : {96, 128, 160}) {
    for (int row : {80, 96, 130}) {
      const auto colour = pixel(view, column, row);
      EXPECT_GT(colour.green, colour.red + 60) << column << ", " << row;
      EXPECT_GT(colour.green, colour.blue + 60) << column << ", " << row;
    }
  }
  // Above the box the room shows, below it the floor.
  EXPECT_LT(pixel(view, 128, 2).green, 130);
  EXPECT_GT(pixel(view, 128, 191).red, 150);
}

TEST(Camera, TheViewChangesWhenTheRobotTurns) {
  const std::string box =
      R"("boxes": [{"x": 0.55, "y": 1.0, "width": 0.1, "depth": 0.3, "colour": [200, 40, 40]}],)";
  World world(arena(1.0, 1.0, 0, box));
  const sim::world::Camera camera(world);
  const sim::world::View before = camera.render(world.pose(0));
  drive(world, wheels(150, 50), 0.3);  // 34 degrees to the left: the box moves to the right
  const sim::world::View after = camera.render(world.pose(0));
  const auto redness = [](sim::world::Colour colour) { return colour.red - colour.green; };
  EXPECT_GT(redness(pixel(before, 128, 96)), 100);
  EXPECT_LT(redness(pixel(after, 128, 96)), 40) << "the box has gone from the middle";
  EXPECT_GT(redness(pixel(after, 250, 96)), 100) << "the box is now on the view's right";
  EXPECT_LT(redness(pixel(after, 5, 96)), 40);
}

TEST(Camera, TheLampShowsAsABrightBall) {
  World world(arena(1.5, 1.0, 0, R"("lamps": [{"x": 0.5, "y": 1.0}],)"));
  const sim::world::View view = sim::world::Camera(world).render(world.pose(0));
  // 1 m ahead of the camera and 0.2 m above it: 44 rows above the middle.
  const auto lamp = pixel(view, 128, 52);
  EXPECT_GT(lamp.red, 240);
  EXPECT_GT(lamp.blue, 150);
}

}  // namespace

// The floor map a picture reads shows, at each cell's centre, the colour the line sensors see
// there, where lines cross and where one is closed too.
TEST(Camera, TheFloorMapHoldsTheFloorsColours) {
  const Arena crossing =
      arena(0.5, 0.5, 0,
            R"("lines": [{"points": [[0.2, 1], [2.8, 1]], "width": 0.1, "colour": [200, 0, 0]},
                   {"points": [[1.5, 0.2], [1.5, 1.8], [2.5, 1.8]], "width": 0.3,
                    "closed": true, "colour": [0, 0, 200]}],)");
  for (const Arena &floor : {sim::world::default_world(), crossing}) {
    const sim::world::FloorMap map(floor);
    int differing = 0;
    for (int row = 0; (row + 0.5) * map.cell() < floor.depth; ++row) {
      for (int column = 0; (column + 0.5) * map.cell() < floor.width; ++column) {
        const sim::world::Vec centre{(column + 0.5) * map.cell(), (row + 0.5) * map.cell()};
        const sim::world::Colour shown = map.at(centre);
        const sim::world::Colour seen = sim::world::floor_colour(floor, centre);
        differing +=
            shown.red == seen.red && shown.green == seen.green && shown.blue == seen.blue ? 0 : 1;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

namespace {

// A crowd: 64 robots two centimetres apart along the loop of the world built in, spread out,
// each driving its own curve into its neighbours, the walls and the boxes. However long each
// move, no body ever gets into another.
TEST(Crowd, NoBodyEverGetsIntoAnother) {
  constexpr std::size_t kRobots = 64;
  World world(sim::world::default_world(kRobots));
  for (std::size_t robot = 0; robot < kRobots; ++robot) {
    world.set_drive(robot, wheels(140 + static_cast<int>(robot * 7 % 90),
                                  255 - static_cast<int>(robot * 13 % 150), robot % 3 == 0));
  }
  double time = 0;
  std::size_t contacts = 0;
  for (const double step : {0.02, 0.3, 1.0, 0.05, 2.0}) {
    for (int i = 0; i < 6; ++i) {
      time += step;
      world.advance(time);
      for (std::size_t a = 0; a < kRobots; ++a) {
        contacts += world.stalled(a) ? 1 : 0;
        for (std::size_t b = 0; b < a; ++b) {
          const double apart =
              sim::world::length(world.pose(a).position() - world.pose(b).position());
          ASSERT_GE(apart, 2 * sim::world::kBodyRadius - 1e-9)
              << "robots " << a + 1 << " and " << b + 1 << " at " << time << " s";
        }
      }
    }
  }
  EXPECT_GT(contacts, kRobots) << "the robots pressed on one another and the walls";
}

}  // namespace

// Noisy motion and solid lamps, on the simulator's core with a stepped clock.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pilot.h"
#include "world/body.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using quomc_test::Pilot;
using sim::world::World;

// The extra text goes between the arena and robot members of the JSON, so it must be empty or end
// with a comma of its own. The start at (0.8, 0.8) is the point square_miss measures from; move
// one and the other must follow.
sim::world::Arena open_room(const std::string &extra = "") {
  return sim::world::parse_world(R"({"arena": {"width": 2.5, "depth": 2.5},)" + extra +
                                     R"("robot": {"x": 0.8, "y": 0.8, "heading": 0}})",
                                 "room");
}

// A 0.5 m square, timed as a program times it: forward at half speed for 0.5 / 0.15 s, a
// quarter turn on the spot at half speed, four times. Returns how far from its start it ends.
double square_miss(World &world) {
  Pilot pilot(world, 0, 0.02);
  for (int side = 0; side < 4; ++side) {
    // Wheel value 100 stands still, so 150 on both is half speed forward, 0.15 m/s: 0.5 / 0.15 =
    // 3.33 s covers one side of 0.5 m.
    pilot.drive_for(150, 150, 0.5 / 0.15);
    // acos(-1) is pi, so the turn lasts 1.571 / 2 = 0.785 s. The wheels run equally fast in
    // opposite directions, which keeps the robot on the spot.
    pilot.drive_for(150, 50, (std::acos(-1) / 2) / 2);  // 2 rad/s
  }
  return length(world.pose(0).position() - sim::world::Vec{0.8, 0.8});
}

// The same square, told as a chatty program tells it: each side in four pieces with a stop and
// the same bytes again between them, and settings that move nothing (the forwardness while
// stopped) before each side.
void chatty_square(World &world, sim::world::RobotIndex robot = 0) {
  Pilot pilot(world, robot, 0.02);
  for (int side = 0; side < 4; ++side) {
    world.set_drive(robot, {100, 100, true});
    world.set_drive(robot, {100, 100, false});
    for (int piece = 0; piece < 4; ++piece) {
      // Four pieces of 0.833 s add up to the 3.33 s side of square_miss. The total must stay
      // equal, or the end poses could not be compared.
      pilot.drive_for(150, 150, 0.5 / 0.15 / 4);
      world.set_drive(robot, {100, 100, false});
    }
    pilot.drive_for(150, 50, (std::acos(-1) / 2) / 2);
  }
}

double distance_between(const sim::world::Pose &a, const sim::world::Pose &b) {
  return length(a.position() - b.position());
}

std::vector<sim::world::PathPoint> path_of(const World &world) { return world.journey(0).path; }

TEST(MotionNoise, WithoutNoiseASquareCloses) {
  World world(open_room());
  // This 2 mm is the baseline for the noisy runs, which must miss by more than 10 mm.
  EXPECT_LT(square_miss(world), 0.002);
}

TEST(MotionNoise, WithNoiseASquareMissesItsStartByAFewCentimetres) {
  // Fixed seeds keep the runs repeatable. The lower bound shows that noise acts at all; the upper
  // one keeps it to 5% of the 2 m driven.
  for (unsigned seed = 1; seed <= 10; ++seed) {
    World world(open_room(), {true, seed});
    const double miss = square_miss(world);
    EXPECT_GT(miss, 0.01) << "seed " << seed;
    EXPECT_LT(miss, 0.10) << "seed " << seed;
  }
}

TEST(MotionNoise, TheSameSeedRepeatsTheRunExactlyAndAnotherDoesNot) {
  World first(open_room(), {true, 5}), again(open_room(), {true, 5}), other(open_room(), {true, 6});
  square_miss(first);
  square_miss(again);
  square_miss(other);
  const auto a = path_of(first), b = path_of(again), c = path_of(other);
  // This has to be an assertion that ends the test: the loop indexes b by the size of a and would
  // read past its end if b were shorter.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Exact comparison of doubles is meant here. The same seed must give the same run to the last
    // bit, so a tolerance would hide a stray draw.
    EXPECT_EQ(a[i].pose.x, b[i].pose.x);
    EXPECT_EQ(a[i].pose.y, b[i].pose.y);
    EXPECT_EQ(a[i].pose.heading, b[i].pose.heading);
  }
  EXPECT_NE(first.pose(0).x, other.pose(0).x);
}

TEST(MotionNoise, AWorldFileTurnsItOn) {
  // No noise settings are passed to the world, so the file alone decides. Both a boolean and a
  // number are accepted there, and 0 means off.
  World noisy(open_room(R"("noise": true,)"));
  EXPECT_GT(square_miss(noisy), 0.005);
  World quiet(open_room(R"("noise": 0,)"));
  EXPECT_LT(square_miss(quiet), 0.002);
}

TEST(MotionNoise, CommandsThatMoveNothingDrawNothing) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    World plain(open_room(), {true, seed}), chatty(open_room(), {true, seed});
    square_miss(plain);
    chatty_square(chatty);
    // Both worlds have the same seed, so their ends agree only if the repeated commands take
    // nothing from the random sequence. One extra draw would shift all later ones and part the two
    // robots by far more than 0.1 mm.
    EXPECT_LT(distance_between(plain.pose(0), chatty.pose(0)), 1e-4) << "seed " << seed;
    EXPECT_NEAR(plain.pose(0).heading, chatty.pose(0).heading, 1e-4) << "seed " << seed;
  }
}

TEST(MotionNoise, OneRobotsCommandsNeverShiftAnothersNoise) {
  // Robot a has the start of open_room. Robot b stands more than a metre from a's square, so the
  // two cannot touch and only the noise could link them.
  const auto two_robots = [] {
    return sim::world::parse_world(R"({"arena": {"width": 3, "depth": 2},
        "robots": [{"name": "a", "x": 0.8, "y": 0.8, "heading": 0},
                   {"name": "b", "x": 2.5, "y": 1.5, "heading": 0}]})",
                                   "two");
  };
  World alone(two_robots(), {true, 3}), beside(two_robots(), {true, 3});
  Pilot other(beside, 1, 0.02);
  // Robot 0 waits for these 20 × 0.1 = 2 s while its neighbour drives, so its noise may depend
  // neither on the time passed nor on the other's draws. The changing first value makes each round
  // a new command.
  for (int i = 0; i < 20; ++i) {
    other.drive_for(120 + i, 80, 0.1);  // spins on the spot and sends many commands
  }
  beside.set_drive(1, {130, 70, false});  // and spins on while the other drives
  square_miss(alone);
  chatty_square(beside, 0);
  EXPECT_LT(distance_between(alone.pose(0), beside.pose(0)), 1e-4);
  EXPECT_NEAR(alone.pose(0).heading, beside.pose(0).heading, 1e-4);
}

TEST(MotionNoise, TheLevelScalesTheNoise) {
  // One run's miss depends on luck, so ten are summed for each level. Doubling the level should
  // double the sum within 20%: a total of 0.30 m at level one allows 0.48 to 0.72 m at level two.
  double level_one = 0, level_two = 0;
  for (unsigned seed = 1; seed <= 10; ++seed) {
    World one(open_room(), {true, seed, 1}), two(open_room(), {true, seed, 2});
    level_one += square_miss(one);
    level_two += square_miss(two);
  }
  EXPECT_GT(level_two, 1.6 * level_one);
  EXPECT_LT(level_two, 2.4 * level_one);
  World none(open_room(R"("noise": true,)"), {true, 1, 0});
  EXPECT_LT(square_miss(none), 0.002) << "the command line's level 0 over the world's noise";
}

// ---- Lamps --------------------------------------------------------------------------------

TEST(Lamps, ABoxBetweenTheLampAndTheRobotRaisesTheReadingsBehindIt) {
  // The lamp lies 1.2 m straight ahead of the robot, and the boxes below stand halfway between
  // them. Less light gives a higher reading.
  const std::string lamp = R"("lamps": [{"x": 2.0, "y": 0.8, "strength": 20}],)";
  World lit(open_room(lamp));
  World shadowed(
      open_room(lamp + R"("boxes": [{"x": 1.4, "y": 0.8, "width": 0.1, "depth": 0.4}],)"));
  World low_box(open_room(
      lamp + R"("boxes": [{"x": 1.4, "y": 0.8, "width": 0.1, "depth": 0.4, "height": 0.03}],)"));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GT(shadowed.light(0)[i], lit.light(0)[i]) << "sensor " << i;
    // Equality is exact because a box that low must not touch the light's path at all, not merely
    // dim it a little.
    EXPECT_EQ(low_box.light(0)[i], lit.light(0)[i]) << "a box lower than the sensors";
  }
}

TEST(Lamps, TheRobotStallsOnASolidLampAndDrivesThroughOneThatIsNot) {
  // The lamp does not say whether it is solid, so this also checks that solid is the default.
  World solid(open_room(R"("lamps": [{"x": 1.5, "y": 0.8}],)"));
  Pilot(solid).drive_for(180, 180, 4);
  // The robot keeps pushing until the 4 s are over, and that must count as one stall rather than
  // one per step.
  EXPECT_EQ(solid.journey(0).tally.stalls, 1U);
  EXPECT_NEAR(solid.pose(0).x, 1.5 - sim::world::kLampDiscRadius - sim::world::kBodyRadius, 0.003);

  World light(open_room(R"("lamps": [{"x": 1.5, "y": 0.8, "solid": false}],)"));
  Pilot(light).drive_for(180, 180, 4);
  EXPECT_EQ(light.journey(0).tally.stalls, 0U);
  // Getting from 0.8 past 1.6 means the robot has crossed the lamp's centre at 1.5.
  EXPECT_GT(light.pose(0).x, 1.6);
}

TEST(Lamps, TheObstacleSensorsSeeASolidLamp) {
  // The robot faces away from the lamp, which stands 0.3 m behind it.
  World world(sim::world::parse_world(R"({"arena": {"width": 2.5, "depth": 2.5},
      "lamps": [{"x": 1.0, "y": 0.8}], "robot": {"x": 1.3, "y": 0.8, "heading": 0}})",
                                      "lamp behind the board"));
  EXPECT_GT(world.obstacle(0, 1), 0);
}

}  // namespace

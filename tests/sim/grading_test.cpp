// Goals, the report and the track, on the simulator's core with a stepped clock: for each
// kind of goal a run that meets it and one that does not, the report of a known run field
// by field, and the track of it.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "grading/report.h"
#include "grading/track.h"
#include "pilot.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using nlohmann::json;
using quomc_test::Pilot;
using sim::world::World;

// A 2 m x 1.5 m arena with a line along y = 0.3, a box at its right end, and the goal given.
sim::world::Arena arena_with(const std::string &goal) {
  // The goal text is spliced between the brackets of "goals", so one goal or several separated by
  // commas will do. The box is centred on x = 1.9 and 0.1 m wide, so its near face is at 1.85;
  // with a body radius of 0.09 the robot stops against it at x = 1.76.
  sim::world::Arena arena = sim::world::parse_world(R"({
    "arena": {"width": 2.0, "depth": 1.5},
    "boxes": [{"x": 1.9, "y": 0.3, "width": 0.1, "depth": 0.3}],
    "lines": [{"points": [[0.1, 0.3], [1.6, 0.3]], "width": 0.04}],
    "robot": {"x": 0.3, "y": 0.3, "heading": 0},
    "goals": [)" + goal + "]}",
                                                    "goal world");
  // The world gives its robot no name. This one appears in the report, and the track test looks
  // for it when it reads the rows back.
  arena.robots.front().name = "Scribbler Sim";
  return arena;
}

struct GoalCase {
  const char *what;
  // One goal object of the world file, which arena_with() puts into the list.
  const char *goal;
  bool met;
  // Seconds of simulated time from the start of the run, compared within 0.05 s.
  double time;  // when met; -1 when the time is not checked
};

// The run for every case: along the line at 0.24 m/s to x = 1.5 (5 s), a picture there with
// the board towards the box, then on until it stalls against the box.
void known_run(World &world) {
  // Several tests use numbers worked out from this run: 5 s out to x = 1.5, two half turns of
  // 1.963 s each, then 2 s towards the box. A change to any leg shifts the expected times,
  // distances and closest approaches below.
  Pilot pilot(world);
  pilot.drive_for(180, 180, 5);                           // 1.2 m along the line
  // A wheel value of 100 means stopped, so 140 and 60 are equal and opposite and the robot turns
  // on the spot. The wheels differ by 0.24 m/s over a track of 0.15 m, which is 1.6 rad/s, so pi
  // radians take 1.963 s.
  pilot.drive_for(140, 60, 0.15 * std::acos(-1) / 0.24);  // a half turn: the board faces the box
  // Taken at 5 + 1.963 = 6.963 s, the time the goal with the picture of the box expects.
  pilot.take_picture();
  // The same turn with the wheels exchanged brings the heading back to 0, so that the last leg
  // runs straight at the box.
  pilot.drive_for(60, 140, 0.15 * std::acos(-1) / 0.24);  // back
  // The box stops the robot after 0.26 m, or 1.083 s; the remaining 0.917 s or so are spent
  // stalled.
  pilot.drive_for(180, 180, 2);                           // to the box and against it
}

class Goals : public testing::TestWithParam<GoalCase> {};

// The same run is judged twice, once through judge_all() and once through the robot's report, and
// both must agree on whether the goal was met and whether it has a time.
TEST_P(Goals, AreJudgedOnTheRun) {
  World world(arena_with(GetParam().goal));
  known_run(world);
  const auto results = sim::grading::judge_all(world);
  // The outer list has one entry per robot and the inner one a result per goal. These are ASSERTs
  // because the indexing below needs both entries.
  ASSERT_EQ(results.size(), 1U);
  ASSERT_EQ(results[0].size(), 1U);
  const sim::grading::GoalResult &result = results[0][0];
  EXPECT_EQ(result.met, GetParam().met);
  // A goal that was missed carries no time at all, not even when it was reached too late; lateness
  // is kept in a separate value that the scored cases check.
  EXPECT_EQ(result.time.has_value(), GetParam().met);
  if (GetParam().met && GetParam().time >= 0) {
    EXPECT_NEAR(*result.time, GetParam().time, 0.05);
  }
  const json report = sim::grading::robot_report(world, 0, {});
  ASSERT_EQ(report["goals"].size(), 1U);
  EXPECT_EQ(report["goals"][0]["met"], GetParam().met);
  // The missing time is written as null, so the key is there in both cases.
  EXPECT_EQ(report["goals"][0]["time"].is_null(), !GetParam().met);
}

// At 0.24 m/s from x = 0.3: x = 1.0 after 2.917 s.
INSTANTIATE_TEST_SUITE_P(
    EachKind, Goals,
    testing::Values(
        GoalCase{"reach a circle",
                 R"({"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "within": 30})",
                 true, 2.917},
        GoalCase{"reach a circle too late",
                 R"({"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "within": 2})",
                 false, -1},
        GoalCase{"reach a rectangle",
                 R"({"name": "g", "reach": {"x": 1.2, "y": 0.3, "width": 0.4, "depth": 0.2}})",
                 true, 2.917},
        GoalCase{"reach a region never driven to",
                 R"({"name": "g", "reach": {"x": 1.0, "y": 1.2, "radius": 0.2}})", false, -1},
        GoalCase{"visit in order",
                 R"({"name": "g", "visit": [{"x": 0.6, "y": 0.3, "radius": 0.05},
                                            {"x": 1.2, "y": 0.3, "radius": 0.05}]})",
                 true, 3.54},
        GoalCase{"visit out of order",
                 R"({"name": "g", "visit": [{"x": 1.2, "y": 0.3, "radius": 0.05},
                                            {"x": 0.6, "y": 0.3, "radius": 0.05}]})",
                 false, -1},
        GoalCase{"stay inside",
                 R"({"name": "g", "stay": {"x": 1.0, "y": 0.4, "width": 2, "depth": 0.5}})", true,
                 -1},
        GoalCase{"stay inside a region left",
                 R"({"name": "g", "stay": {"x": 0.3, "y": 0.3, "radius": 0.5}})", false, -1},
        GoalCase{"never stall, but it does", R"({"name": "g", "never_stall": true})", false, -1},
        GoalCase{"on the line for half the run", R"({"name": "g", "on_line": 50})", true, -1},
        GoalCase{"on the line for nearly all of it", R"({"name": "g", "on_line": 95})", false, -1},
        GoalCase{"a picture of the box", R"({"name": "g", "picture": {"x": 1.9, "y": 0.3}})", true,
                 6.96},
        GoalCase{"a picture of what it never faced",
                 R"({"name": "g", "picture": {"x": 0.2, "y": 1.4}})", false, -1}),
    quomc_test::CaseName());

// Several goals on the known run, the last of them judged: its points, what it earned, when
// it came late and how close it came.
struct ScoredCase {
  const char *what;
  // One or more goal objects separated by commas. Put the goal under test last; those before it
  // serve as its "after" conditions.
  const char *goals;
  bool met;
  // The goal's points when met, its late points when reached after "within", otherwise 0. Without
  // "points" a goal is worth 1, and without "late_points" lateness earns nothing. With points 2
  // and late points 0.5, reaching the circle at 2.917 s instead of within 2 s earns 0.5.
  double earned;
  // The moment at which the goal was reached after all, counted from the start of the run and not
  // from the limit: 2.917, not 0.917, for a limit of 2 s.
  double late;                  // -1: not late
  // One distance in metres per region, measured to the region's edge and 0 once inside. A circle
  // of radius 0.2 at y = 1.2 seen from y = 0.3 gives 1.2 - 0.3 - 0.2 = 0.7. In a visit, a region
  // whose turn never came has none. With "after", only the time since the earlier goal was met
  // counts: from x = 1.15 to a circle of radius 0.05 at 0.6 it is 0.5.
  std::vector<double> closest;  // -1: none; empty: not checked
};

class ScoredGoals : public testing::TestWithParam<ScoredCase> {};

// Points, lateness and closest approach are checked on the same run, so a goal that is missed must
// still tell how far it got.
TEST_P(ScoredGoals, EarnTheirPoints) {
  World world(arena_with(GetParam().goals));
  known_run(world);
  const auto results = sim::grading::judge_all(world);
  // The last result belongs to the goal under test, because results keep the order of the goals in
  // the world.
  const sim::grading::GoalResult &result = results.at(0).back();
  EXPECT_EQ(result.met, GetParam().met);
  EXPECT_DOUBLE_EQ(result.earned, GetParam().earned);
  EXPECT_EQ(result.late.has_value(), GetParam().late >= 0);
  // Both sides are tested again because a failed EXPECT does not stop the test, and reading an
  // empty optional would be undefined.
  if (result.late && GetParam().late >= 0) {
    EXPECT_NEAR(*result.late, GetParam().late, 0.05);
  }
  if (!GetParam().closest.empty()) {
    // The sizes must match before the loop, which indexes both lists with the same i.
    ASSERT_EQ(result.closest.size(), GetParam().closest.size());
    for (std::size_t i = 0; i < result.closest.size(); ++i) {
      EXPECT_EQ(result.closest[i].has_value(), GetParam().closest[i] >= 0) << i;
      if (result.closest[i] && GetParam().closest[i] >= 0) {
        EXPECT_NEAR(*result.closest[i], GetParam().closest[i], 0.005) << i;
      }
    }
  }
}

// At 0.24 m/s from x = 0.3 along y = 0.3: x = 1.0 after 2.917 s; the run ends stopped at
// x = 1.76, against the box.
INSTANTIATE_TEST_SUITE_P(
    PointsOrderAndLateness, ScoredGoals,
    testing::Values(
        ScoredCase{"points met",
                   R"({"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "points": 3})",
                   true,
                   3,
                   -1,
                   {0}},
        ScoredCase{"points missed, with the closest approach",
                   R"({"name": "g", "reach": {"x": 1.0, "y": 1.2, "radius": 0.2}, "points": 3})",
                   false,
                   0,
                   -1,
                   {0.7}},
        ScoredCase{"late, with late points",
                   R"({"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "within": 2,
                       "points": 2, "late_points": 0.5})",
                   false,
                   0.5,
                   2.917,
                   {0}},
        ScoredCase{"late, without late points",
                   R"({"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "within": 2})",
                   false,
                   0,
                   2.917,
                   {0}},
        ScoredCase{"a visit late",
                   R"({"name": "g", "visit": [{"x": 0.6, "y": 0.3, "radius": 0.05},
                       {"x": 1.2, "y": 0.3, "radius": 0.05}], "within": 3, "late_points": 1})",
                   false,
                   1,
                   3.54,
                   {0, 0}},
        ScoredCase{"a visit half done",
                   R"({"name": "g", "visit": [{"x": 0.6, "y": 0.3, "radius": 0.05},
                       {"x": 1.0, "y": 1.2, "radius": 0.2}, {"x": 0.6, "y": 0.3, "radius": 0.05}]})",
                   false,
                   0,
                   -1,
                   {0, 0.7, -1}},
        ScoredCase{"after a goal met",
                   R"({"name": "first", "reach": {"x": 0.6, "y": 0.3, "radius": 0.05}},
                      {"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "after": "first"})",
                   true,
                   1,
                   -1,
                   {0}},
        ScoredCase{"after a goal missed",
                   R"({"name": "first", "reach": {"x": 1.0, "y": 1.2, "radius": 0.2}},
                      {"name": "g", "reach": {"x": 1.1, "y": 0.3, "radius": 0.1}, "after": "first"})",
                   false,
                   0,
                   -1,
                   {}},
        ScoredCase{"after a goal met later",
                   R"({"name": "first", "reach": {"x": 1.2, "y": 0.3, "radius": 0.05}},
                      {"name": "g", "reach": {"x": 0.6, "y": 0.3, "radius": 0.05}, "after": "first"})",
                   false,
                   0,
                   -1,
                   {0.5}},
        ScoredCase{"a picture after reaching",
                   R"({"name": "first", "reach": {"x": 1.5, "y": 0.3, "radius": 0.05}},
                      {"name": "g", "picture": {"x": 1.9, "y": 0.3}, "after": "first"})",
                   true,
                   1,
                   -1,
                   {}},
        ScoredCase{"an end-judged goal after one missed",
                   R"({"name": "first", "reach": {"x": 1.0, "y": 1.2, "radius": 0.2}},
                      {"name": "g", "on_line": 50, "after": "first", "points": 2})",
                   false,
                   0,
                   -1,
                   {}},
        ScoredCase{"end in a region, stopped",
                   R"({"name": "g", "end_in": {"x": 1.7, "y": 0.3, "width": 0.3, "depth": 0.3},
                       "points": 2})",
                   true,
                   2,
                   -1,
                   {}},
        ScoredCase{"end in a region passed on the way",
                   R"({"name": "g", "end_in": {"x": 1.0, "y": 0.3, "radius": 0.2}})",
                   false,
                   0,
                   -1,
                   {}},
        ScoredCase{"never stall after driving, but it stalls",
                   R"({"name": "g", "never_stall": 0.5})",
                   false,
                   0,
                   -1,
                   {}}),
    quomc_test::CaseName());

// A picture from (0.5, 0.5) with the board facing +x, of the point (1.3, 0.5): met only with
// nothing solid between the camera and the point but what the point lies in or on.
struct SightCase {
  const char *what;
  // Whole keys, each with its trailing comma, because the text is spliced in before "robots";
  // empty for an open floor.
  const char *things;  // world file keys
  bool met;
};

class PictureSight : public testing::TestWithParam<SightCase> {};

// The board sits at the back of the body, so heading 180 makes the camera look along +x at the
// point 0.8 m away. The second robot waits at y = 0.15, out of the line of sight at y = 0.5,
// unless the case moves it.
TEST_P(PictureSight, NeedsAClearView) {
  World world(sim::world::parse_world(
      std::string(R"({"arena": {"width": 2.0, "depth": 1.0},)") + GetParam().things + R"(
      "robots": [{"name": "camera", "x": 0.5, "y": 0.5, "heading": 180},
                 {"name": "other", "x": 0.5, "y": 0.15, "heading": 0}],
      "goals": [{"name": "g", "robot": "camera", "picture": {"x": 1.3, "y": 0.5}}]})",
      "sight"));
  // The case's name decides this step, so renaming "a robot between" would leave the view open and
  // the case would fail.
  if (std::string(GetParam().what).find("robot between") != std::string::npos) {
    Pilot other(world, 1);
    // x = 0.95 lies between the camera at 0.5 and the point at 1.3, right on the line of sight.
    other.go_to({0.95, 0.5}, 0.01);
  }
  // Robot 0 is the one called "camera", the first in the list.
  world.take_picture(0);
  // If judging used the robots' places at the end of the run, the case with a robot between would
  // now wrongly count as met.
  Pilot(world, 1).go_to({0.5, 0.15}, 0.01);  // gone again: the picture's moment counts
  EXPECT_EQ(sim::grading::judge_all(world)[0][0].met, GetParam().met);
}

// What holds the point does not block it. A box centred on x = 1.3 spans 1.2 to 1.4, so the line
// of sight enters it 0.1 m before the point and the picture still counts; a box centred on 1.4 has
// its face exactly on the point. Any other solid in between blocks the view unless it is lower
// than the camera, as the box 0.05 m high is.
INSTANTIATE_TEST_SUITE_P(
    WallsBoxesLampsAndRobots, PictureSight,
    testing::Values(
        SightCase{"open floor", "", true},
        SightCase{"a wall between",
                  R"("walls": [{"x": 0.9, "y": 0.5, "width": 0.03, "depth": 0.4}],)", false},
        SightCase{"a box lower than the camera between",
                  R"("boxes": [{"x": 0.9, "y": 0.5, "width": 0.1, "depth": 0.4, "height": 0.05}],)",
                  true},
        SightCase{"the point at the centre of the box pictured",
                  R"("boxes": [{"x": 1.3, "y": 0.5, "width": 0.2, "depth": 0.2}],)", true},
        SightCase{"the point on the face of the box pictured",
                  R"("boxes": [{"x": 1.4, "y": 0.5, "width": 0.2, "depth": 0.2}],)", true},
        SightCase{"a box before the box pictured",
                  R"("boxes": [{"x": 1.3, "y": 0.5, "width": 0.2, "depth": 0.2},
                               {"x": 1.0, "y": 0.5, "width": 0.1, "depth": 0.1}],)",
                  false},
        SightCase{"a solid lamp between", R"("lamps": [{"x": 0.9, "y": 0.5}],)", false},
        SightCase{"a lamp of light only between",
                  R"("lamps": [{"x": 0.9, "y": 0.5, "solid": false}],)", true},
        SightCase{"the lamp pictured", R"("lamps": [{"x": 1.3, "y": 0.5}],)", true},
        SightCase{"a robot between", "", false}),
    quomc_test::CaseName());

// Without this rule a program that does nothing would meet the goal. With the value true a
// built-in distance applies; a number gives the metres to drive instead.
TEST(Goals, NeverStallCountsOnlyOnceTheRobotHasMoved) {
  const char *const goals = R"({"name": "default", "never_stall": true},
                               {"name": "a metre", "never_stall": 1})";
  World idle(arena_with(goals));
  Pilot(idle).wait(10);
  World careful(arena_with(goals));
  // 3 s at 0.24 m/s end at x = 1.02, well before the box, so only the distance driven decides
  // between the two goals.
  Pilot(careful).drive_for(180, 180, 3);  // 0.72 m
  // The robot's results are copied out of the list that judge_all() returns; a plain reference
  // into that temporary would dangle after this line.
  const auto idle_results = sim::grading::judge_all(idle)[0];
  const auto careful_results = sim::grading::judge_all(careful)[0];
  EXPECT_FALSE(idle_results[0].met) << "a robot that never moved";
  EXPECT_TRUE(careful_results[0].met);
  EXPECT_FALSE(careful_results[1].met) << "0.72 m of a metre";
}

TEST(Goals, EndInNeedsTheRobotStopped) {
  World world(arena_with(R"({"name": "park", "end_in": {"x": 1.0, "y": 0.3, "radius": 0.2}})"));
  Pilot pilot(world);
  // 2.9 s take the robot 0.696 m to x = 0.996, almost the centre of the region, and drive_for()
  // leaves it standing there.
  pilot.drive_for(180, 180, 2.9);
  EXPECT_TRUE(sim::grading::judge_all(world)[0][0].met);
  pilot.wheels(110, 110);
  // Even at 0.24 m/s the robot would cover only 24 mm in 0.1 s, far less than the radius of 0.2.
  // It is therefore still inside, and only its motion makes the goal fail. The wheels must be left
  // running for this, hence wheels() and run_for() instead of drive_for().
  pilot.run_for(0.1);
  EXPECT_FALSE(sim::grading::judge_all(world)[0][0].met) << "still driving at the end";
}

TEST(Goals, NeverStallIsMetByARunThatStopsInTime) {
  World world(arena_with(R"({"name": "careful", "never_stall": true})"));
  // 4 s end at x = 1.26, half a metre short of where the box would stop the robot.
  Pilot(world).drive_for(180, 180, 4);
  const auto results = sim::grading::judge_all(world);
  EXPECT_TRUE(results[0][0].met);
  // A stall could come up to the last moment, so the goal counts as met only when the run is over,
  // at 4 s.
  EXPECT_NEAR(*results[0][0].time, 4, 1e-6) << "judged at the end of the run";
}

TEST(Goals, AGoalForOneRobotIsJudgedForThatRobotOnly) {
  // The goal called "a moves" is bound to robot b by its "robot" key; the name has no say in that.
  // The goal "both" names no robot and so applies to each of them.
  World world(sim::world::parse_world(R"({
    "arena": {"width": 2.0, "depth": 1.5},
    "robots": [{"name": "a", "x": 0.3, "y": 0.3, "heading": 0},
               {"name": "b", "x": 0.3, "y": 1.2, "heading": 0}],
    "goals": [{"name": "a moves", "robot": "b", "reach": {"x": 1.0, "y": 1.2, "radius": 0.1}},
              {"name": "both", "never_stall": true}]})",
                                      "two"));
  // Robot a covers 0.24 m, enough for its never_stall goal to count. Robot b covers 0.72 m to x =
  // 1.02, inside the circle that begins at 0.9.
  Pilot(world, 0).drive_for(180, 180, 1);
  Pilot(world, 1).drive_for(180, 180, 3);
  const auto results = sim::grading::judge_all(world);
  // Robot a has only the shared goal, while b has its own and the shared one, in the order of the
  // file.
  ASSERT_EQ(results[0].size(), 1U);
  ASSERT_EQ(results[1].size(), 2U);
  EXPECT_TRUE(results[1][0].met);
  // True only because the goals of both robots are met; a goal bound to b is not held against a.
  EXPECT_TRUE(sim::grading::all_goals_met(world));
}

// ---- Goals in the world file ------------------------------------------------------------

struct BadGoal {
  const char *what;
  // The whole value of "goals", brackets included, so that a case can also give something that is
  // not a list.
  const char *goals;
  // The message after the file's name: the path to the offending place, then what is wrong there.
  const char *message;
};

// Why the world w.json of text is refused, or "accepted".
std::string refusal(const std::string &text) {
  // Only WorldError is turned into text. Any other exception leaves the function and fails the
  // test, so a raw error of the JSON parser would not pass for a proper refusal.
  try {
    sim::world::parse_world(text, "w.json");
    // No expected message reads like this, so a world that is wrongly let through shows up as a
    // plain mismatch.
    return "accepted";
  } catch (const sim::world::WorldError &error) {
    return error.what();
  }
}

class RefusedGoal : public testing::TestWithParam<BadGoal> {};

// The message is compared whole, so a change of wording in the parser needs the same change here.
// The world around the goals is valid: its only robot is "red", which makes "blue" unknown, and
// its arena is 2 m wide, which puts x = 5 outside.
TEST_P(RefusedGoal, AsOtherWorldErrorsAre) {
  EXPECT_EQ(refusal(R"({"arena": {"width": 2, "depth": 1.5},
      "robots": [{"name": "red", "x": 0.3, "y": 0.3, "heading": 0}], "goals": )" +
                    std::string(GetParam().goals) + "}"),
            std::string("w.json: ") + GetParam().message);
}

// The path names the key at fault when it is there, as in /goals/0/within, and the goal itself
// when something is missing or there are too many kinds. "after" accepts only goals listed
// earlier, which rules out a goal waiting for itself and any circle of goals. A hint appears only
// for a close match: "reech" gets one, "arrive" does not.
INSTANTIATE_TEST_SUITE_P(
    Goals, RefusedGoal,
    testing::Values(
        BadGoal{"not a list", R"({"name": "g"})", "/goals: must be a list"},
        BadGoal{"no name", R"([{"never_stall": true}])", "/goals/0: missing field \"name\""},
        BadGoal{"no kind", R"([{"name": "g"}])",
                "/goals/0: missing the goal's kind: give one of \"reach\", \"visit\", "
                "\"stay\", \"end_in\", \"never_stall\", \"on_line\" or \"picture\""},
        BadGoal{"two kinds", R"([{"name": "g", "never_stall": true, "on_line": 5}])",
                "/goals/0: more than one kind: give one of \"reach\", \"visit\", \"stay\", "
                "\"end_in\", \"never_stall\", \"on_line\" or \"picture\""},
        BadGoal{"unknown kind", R"([{"name": "g", "arrive": {}}])",
                "/goals/0/arrive: unknown key \"arrive\""},
        BadGoal{"near miss of a kind", R"([{"name": "g", "reech": {"x": 1, "y": 1, "radius": 1}}])",
                "/goals/0/reech: unknown key \"reech\" (did you mean \"reach\"?)"},
        BadGoal{"circle and rectangle",
                R"([{"name": "g", "reach": {"x": 1, "y": 1, "radius": 0.1, "width": 1}}])",
                "/goals/0/reach: give either \"radius\" (a circle) or \"width\" and \"depth\" "
                "(a rectangle)"},
        BadGoal{"negative radius", R"([{"name": "g", "reach": {"x": 1, "y": 1, "radius": -1}}])",
                "/goals/0/reach/radius: must be greater than 0"},
        BadGoal{"region outside", R"([{"name": "g", "reach": {"x": 5, "y": 1, "radius": 1}}])",
                "/goals/0/reach: the region's centre lies outside the arena's walls"},
        BadGoal{"within on a whole-run goal",
                R"([{"name": "g", "never_stall": true, "within": 3}])",
                "/goals/0/within: a goal of the kind \"never_stall\" is judged over the whole run "
                "and takes no \"within\""},
        BadGoal{"within zero", R"([{"name": "g", "picture": {"x": 1, "y": 1}, "within": 0}])",
                "/goals/0/within: must be greater than 0"},
        BadGoal{"percentage over 100", R"([{"name": "g", "on_line": 120}])",
                "/goals/0/on_line: must be a percentage from 0 to 100"},
        BadGoal{"empty visit", R"([{"name": "g", "visit": []}])",
                "/goals/0/visit: must be a list of at least one region"},
        BadGoal{"no such robot", R"([{"name": "g", "robot": "blue", "never_stall": true}])",
                "/goals/0/robot: there is no robot called \"blue\" in \"robots\""},
        BadGoal{"never_stall false", R"([{"name": "g", "never_stall": false}])",
                "/goals/0/never_stall: must be true, or the metres to drive before it counts "
                "(more than 0)"},
        BadGoal{"negative points", R"([{"name": "g", "never_stall": true, "points": -1}])",
                "/goals/0/points: must be 0 or more"},
        BadGoal{"late points without within",
                R"([{"name": "g", "reach": {"x": 1, "y": 1, "radius": 0.1}, "late_points": 1}])",
                "/goals/0/late_points: \"late_points\" is for a goal of the kind \"reach\" or "
                "\"visit\" with \"within\""},
        BadGoal{"late points over the points",
                R"([{"name": "g", "reach": {"x": 1, "y": 1, "radius": 0.1}, "within": 5,
                     "points": 2, "late_points": 3}])",
                "/goals/0/late_points: must be at most the goal's points (2)"},
        BadGoal{"after a goal that comes later",
                R"([{"name": "g", "never_stall": true, "after": "h"},
                    {"name": "h", "never_stall": true}])",
                "/goals/0/after: there is no goal called \"h\" before this one"},
        BadGoal{"after itself", R"([{"name": "g", "never_stall": true, "after": "g"}])",
                "/goals/0/after: there is no goal called \"g\" before this one"},
        BadGoal{"after a near miss",
                R"([{"name": "park", "end_in": {"x": 1, "y": 1, "radius": 0.1}},
                    {"name": "g", "never_stall": true, "after": "parc"}])",
                "/goals/1/after: there is no goal called \"parc\" before this one (did you mean "
                "\"park\"?)"}),
    quomc_test::CaseName());

struct NearMiss {
  const char *what;
  // A complete world file, since these mistakes lie outside the goals.
  const char *world;
  const char *message;
};

class NearMissKey : public testing::TestWithParam<NearMiss> {};

TEST_P(NearMissKey, GetsAHint) {
  EXPECT_EQ(refusal(GetParam().world), std::string("w.json: ") + GetParam().message);
}

// Hints work at different depths: in an item of a list, at the top level and in the robot. "speed"
// is close to no known key, so its message ends without a suggestion.
INSTANTIATE_TEST_SUITE_P(
    Keys, NearMissKey,
    testing::Values(
        NearMiss{"color", R"({"arena": {"width": 2, "depth": 1}, "robot": {"x": 1, "y": 0.5,
                 "heading": 0}, "boxes": [{"x": 0.3, "y": 0.3, "width": 0.1, "depth": 0.1,
                 "color": [1, 2, 3]}]})",
                 "/boxes/0/color: unknown key \"color\" (did you mean \"colour\"?)"},
        NearMiss{"lamp", R"({"arena": {"width": 2, "depth": 1}, "robot": {"x": 1, "y": 0.5,
                 "heading": 0}, "lamp": []})",
                 "/lamp: unknown key \"lamp\" (did you mean \"lamps\"?)"},
        NearMiss{"nothing near", R"({"arena": {"width": 2, "depth": 1}, "robot": {"x": 1,
                 "y": 0.5, "heading": 0, "speed": 3}})",
                 "/robot/speed: unknown key \"speed\""}),
    quomc_test::CaseName());

// ---- The report -------------------------------------------------------------------------

TEST(Report, OfAKnownRunFieldByField) {
  // The circle reaches from x = 1.65 to 1.85, so the robot enters it before the box stops it at
  // 1.76.
  World world(
      arena_with(R"({"name": "to the box", "reach": {"x": 1.75, "y": 0.3, "radius": 0.1}})"));
  known_run(world);
  // The braces set every count to zero. The first entry is the one reported as "motion"; "camera"
  // must stay 0 although a picture is taken, because the counts come from here and not from the
  // world.
  sim::CommandCounts commands{};
  commands[0] = 4;
  // In order: the world's name, whether time ran out, the run's status, the programs and the
  // command counts per robot. The program has its command, no robot of its own and status 0.
  // Status 3 is handed in although the goal is met, which shows that the report repeats the status
  // and does not work it out.
  const sim::grading::RunOutcome outcome{
      "goal world", false, 3, {{{"./student", "/dev/pts/9"}, std::nullopt, 0}}, {commands}};
  const json report = sim::grading::run_report(world, outcome);
  EXPECT_EQ(report["format"], 1);
  EXPECT_EQ(report["world"], "goal world");
  EXPECT_EQ(report["status"], 3);
  EXPECT_EQ(report["time_up"], false);
  EXPECT_EQ(report["programs"][0]["status"], 0);
  EXPECT_TRUE(report["programs"][0]["robot"].is_null());
  const double half_turn = 0.15 * std::acos(-1) / 0.24;
  const double seconds = 5 + 2 * half_turn + 2;
  EXPECT_NEAR(report["seconds"].get<double>(), seconds, 1e-3);
  const json &robot = report["robots"][0];
  EXPECT_EQ(robot["name"], "Scribbler Sim");
  // The program is tied to no robot in particular, yet its status is still shown for the robot.
  EXPECT_EQ(robot["program_status"], 0);
  // Along the line to x = 1.5, then to the box's face at 1.85 less the body's radius.
  const double distance = 1.2 + (1.85 - 0.09 - 1.5);
  // 1.2 + 0.26 = 1.46 m. The half turns are made on the spot and add no distance.
  EXPECT_NEAR(robot["distance"].get<double>(), distance, 0.01 * distance);
  const double to_the_box = (1.85 - 0.09 - 1.5) / 0.24;
  // 5 + 3.927 + 1.083, about 10.01 s: turning on the spot counts as moving, pushing against the
  // box does not.
  const double moving = 5 + 2 * half_turn + to_the_box;
  EXPECT_NEAR(robot["moving_time"].get<double>(), moving, 0.01 * moving);
  EXPECT_EQ(robot["stalls"], 1);
  // The last leg lasts 2 s and 1.083 s of it are spent reaching the box, which leaves about 0.917
  // s.
  EXPECT_NEAR(robot["stall_time"].get<double>(), 2 - to_the_box, 0.01 * (2 - to_the_box));
  ASSERT_EQ(robot["pictures"].size(), 1U);
  EXPECT_NEAR(robot["pictures"][0]["x"].get<double>(), 1.5, 1e-3);
  // A half turn may come out as 180 or as -180, which are the same heading, so the sign is
  // dropped.
  EXPECT_NEAR(std::abs(robot["pictures"][0]["heading"].get<double>()), 180, 0.5);
  EXPECT_EQ(robot["commands"]["motion"], 4);
  EXPECT_EQ(robot["commands"]["camera"], 0);
  EXPECT_NEAR(robot["final_pose"]["x"].get<double>(), 1.76, 1e-3);
  EXPECT_NEAR(robot["final_pose"]["y"].get<double>(), 0.3, 1e-3);
  EXPECT_EQ(robot["final_pose"]["stalled"], false) << "the wheels were stopped at the end";
  // 20 x 15 cells; the centre passed through those of x from 0.3 (on the edge between two
  // cells) to 1.76 on the row of y = 0.3.
  EXPECT_GE(robot["cells_visited"].get<double>(), 15.0 / 300 - 1e-9);
  // The tiny margins here only absorb the rounding of the division by 300 cells.
  EXPECT_LE(robot["cells_visited"].get<double>(), 16.0 / 300 + 1e-9);
  // Both line sensors, 6 cm ahead, are over the line until the centre is at 1.54; the half
  // turns there swing them off it and back.
  EXPECT_GT(robot["line_time"].get<double>(), 5.0);
  // The upper bound would need the sensors over the line during the whole of both half turns. The
  // last 0.04 m to x = 1.54 adds just 0.17 s, much less than the turns take away.
  EXPECT_LT(robot["line_time"].get<double>(), 5 + 2 * half_turn);
  ASSERT_EQ(robot["goals"].size(), 1U);
  EXPECT_EQ(robot["goals"][0]["name"], "to the box");
  EXPECT_EQ(robot["goals"][0]["kind"], "reach");
  EXPECT_EQ(robot["goals"][0]["met"], true);
  EXPECT_EQ(report["goals_met"], true);
}

// ---- The track --------------------------------------------------------------------------

std::string temporary_path(const char *what) {
  return testing::TempDir() + "quomc-grading-" + what + "-" + std::to_string(getpid());
}

// The distance is worked out a second time from the rows of the file, so the track and the report
// check each other.
TEST(Track, OneRowPerIntervalWhoseDistanceAgreesWithTheReport) {
  World world(arena_with(R"({"name": "g", "never_stall": true})"));
  const std::string path = temporary_path("track.csv");
  {
    // The inner block ends the life of the track, and with it its hold on the file, before the
    // file is read back.
    sim::grading::Track track(path);
    Pilot pilot(world);
    // Each row is taken before its step of 0.1 s, so a leg of 3 s gives 30 rows and the next leg
    // starts with the pose at which this one ended.
    const auto drive_sampled = [&](int first, int second, double seconds) {
      pilot.wheels(first, second);
      // The quotient may come out just under a whole number, and cutting it off would then lose a
      // row; hence the rounding.
      for (int row = 0; row < static_cast<int>(std::lround(seconds / 0.1)); ++row) {
        track.sample(world);
        pilot.run_for(0.1);
      }
    };
    drive_sampled(180, 180, 3);
    // Equal and opposite wheels turn the robot on the spot, so these 20 rows should add nearly
    // nothing to the distance.
    drive_sampled(130, 70, 2);
    // Both wheels run forwards at slightly different speeds, which gives a wide curve. Straight
    // pieces between rows 0.1 s apart fall short of the true arc by far less than the 1 % allowed
    // below.
    drive_sampled(170, 190, 3);
    // The pose at the very end needs a row of its own, because the loop samples only before each
    // step.
    track.sample(world);
    ASSERT_TRUE(track.finish());
  }
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  EXPECT_EQ(line, "time,robot,x,y,heading,stalled,left_wheel,right_wheel");
  std::vector<std::vector<double>> rows;
  while (std::getline(file, line)) {
    std::stringstream fields(line);
    std::vector<double> row;
    for (std::string field; std::getline(fields, field, ',');) {
      // The robot's name is the one field that is not a number, and std::stod would throw on it; a
      // 0 keeps the columns in step with the header.
      row.push_back(field == "Scribbler Sim" ? 0 : std::stod(field));
    }
    rows.push_back(row);
  }
  // 30 + 20 + 30 rows from the three legs and the last one make 81.
  ASSERT_EQ(rows.size(), 81U);
  EXPECT_NEAR(rows[1][0] - rows[0][0], 0.1, 1e-6);
  double tracked = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Columns 2 and 3 are x and y, so this adds up the straight distance from row to row.
    tracked += std::hypot(rows[i][2] - rows[i - 1][2], rows[i][3] - rows[i - 1][3]);
  }
  const double reported = sim::grading::robot_report(world, 0, {})["distance"].get<double>();
  EXPECT_NEAR(tracked, reported, 0.01 * reported);
  // Row 5 lies 0.5 s into the first leg, where the wheel value 180 means 0.24 m/s; column 6 is
  // left_wheel.
  EXPECT_NEAR(rows[5][6], 0.24, 1e-9) << "the left wheel";
  std::remove(path.c_str());
}

// Both files are opened by their constructors, so a bad path shows before a run begins and not
// after it, when the results would be lost.
TEST(Track, RefusesAFileThatCannotBeWrittenAtOnce) {
  EXPECT_THROW(sim::grading::Track("/nonexistent-folder/track.csv"), std::runtime_error);
  EXPECT_THROW(sim::grading::ReportFile("/nonexistent-folder/report.json"), std::runtime_error);
}

}  // namespace

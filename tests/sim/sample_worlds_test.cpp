// The sample worlds that ship: each one loads, and a reference run, driven on the simulator's
// core with a stepped clock, meets every goal in it, so that each exercise can be solved.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "grading/report.h"
#include "pilot.h"
#include "virtual_robot.h"
#include "world/world.h"
#include "world/world_file.h"

namespace {

using quomc_test::Pilot;
using sim::world::Vec;
using sim::world::World;

// The directory is fixed at compile time by the macro; names are given without extension, so
// "maze" becomes maze.json in that directory.
std::string sample_world(const std::string &name) {
  return std::string(QUOMC_SAMPLE_WORLDS_DIR) + "/" + name + ".json";
}

// The arena with its one unnamed robot named, as quomc-sim names it.
sim::world::Arena load(const std::string &name) {
  sim::world::Arena arena = sim::world::load_world_file(sample_world(name));
  // Only a lone robot with an empty name is renamed. A robot that the file names, or several
  // robots, keep what the file says.
  if (arena.robots.size() == 1 && arena.robots.front().name.empty()) {
    arena.robots.front().name = "Scribbler Sim";
  }
  return arena;
}

using ReferenceRun = std::function<void(World &)>;

// Keyed by the world's file stem. Each run drives the World it is handed by reference and leaves
// it in its final state, which the caller then judges. The tests look runs up with at(), which
// throws for a world without an entry.
const std::map<std::string, ReferenceRun> &reference_runs() {
  static const std::map<std::string, ReferenceRun> runs{
      {"seek-light",
       [](World &world) {
         Pilot pilot(world);
         pilot.go_to({1.3, 0.4});
         pilot.go_to({1.85, 1.4});
       }},
      {"corridor",
       [](World &world) {
         Pilot pilot(world);
         pilot.lead_with_board(true);
         pilot.go_to({2.55, 0.25});
         pilot.turn_board_to({2.85, 0.25});
         pilot.take_picture();
       }},
      {"maze",
       [](World &world) {
         Pilot pilot(world);
         // Neighbouring corners differ in one coordinate only, so the legs between them run
         // parallel to an axis: along y to (1.75, 0.95), back along x to (0.25, 0.95), and so on.
         // Reordering the list would make diagonal legs.
         for (const Vec corner : {Vec{1.75, 0.3}, Vec{1.75, 0.95}, Vec{0.25, 0.95}, Vec{0.25, 1.65},
                                  Vec{1.75, 1.65}}) {
           pilot.go_to(corner);
         }
       }},
      {"line-track",
       [](World &world) {
         Pilot pilot(world);
         for (const Vec corner : {Vec{2.1, 1.6}, Vec{2.1, 0.4}, Vec{0.4, 1.6}, Vec{0.4, 0.4}}) {
           pilot.go_to(corner, 0.01);
         }
       }},
      {"two-robots",
       [](World &world) {
         // Both pilots share one World, and their moves are interleaved: red, blue, red, blue. The
         // second argument picks the robot by its index in the arena.
         Pilot red(world, 0), blue(world, 1);
         red.go_to({2.2, 0.3});
         blue.go_to({0.3, 1.2});
         red.go_to({2.2, 1.2});
         blue.go_to({0.3, 0.3});
       }},
      {"sumo",
       [](World &world) {
         // Only robot 0 is given a pilot; robot 1 gets no commands in this run.
         Pilot east(world, 0);
         east.go_to({1.0, 1.0});
         east.wait(2);
       }},
  };
  return runs;
}

// Takes the stems of the .json files directly in the folder and ignores other files. The set makes
// the result independent of the order in which the directory is iterated.
std::set<std::string> installed_worlds() {
  std::set<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(QUOMC_SAMPLE_WORLDS_DIR)) {
    if (entry.path().extension() == ".json") {
      names.insert(entry.path().stem().string());
    }
  }
  return names;
}

TEST(SampleWorlds, EveryOneLoadsWithGoalsAndADescriptionAndHasAReferenceRun) {
  const std::set<std::string> names = installed_worlds();
  // The comparison is exact both ways, so a world added or removed must also be changed here, in
  // reference_runs, in the parameter list below and in the count of listed worlds.
  EXPECT_EQ(names, (std::set<std::string>{"corridor", "line-track", "maze", "seek-light", "sumo",
                                          "two-robots"}));
  for (const std::string &name : names) {
    const sim::world::Arena arena = load(name);
    EXPECT_FALSE(arena.goals.empty()) << name;
    EXPECT_FALSE(arena.description.empty()) << name;
    // count() rather than at(), so that a missing run is reported with the world's name instead of
    // as an exception.
    EXPECT_EQ(reference_runs().count(name), 1U) << name << " has no reference run";
  }
}

// The parameter is a world's name, which serves both as the file stem and as the key of its
// reference run.
class ReferenceRunOf : public testing::TestWithParam<std::string> {};

// Every goal of a sample world says what it is worth.
TEST_P(ReferenceRunOf, EarnsEveryPointOfTheWorld) {
  std::ifstream file(sample_world(GetParam()));
  // The JSON is read directly, beside the loaded arena, so that the check sees whether the key is
  // written in the file itself.
  const nlohmann::json document = nlohmann::json::parse(file);
  for (const nlohmann::json &goal : document.at("goals")) {
    EXPECT_TRUE(goal.contains("points")) << goal.dump();
  }
  World world(load(GetParam()));
  reference_runs().at(GetParam())(world);
  const nlohmann::ordered_json report = sim::grading::run_report(world, {});
  // Without this check a world worth nothing would pass the next line, as 0 earned equals 0
  // possible.
  EXPECT_GT(report["points"].get<double>(), 0);
  EXPECT_EQ(report["earned"], report["points"]);
}

TEST_P(ReferenceRunOf, MeetsEveryGoal) {
  World world(load(GetParam()));
  reference_runs().at(GetParam())(world);
  const auto results = sim::grading::judge_all(world);
  // Counts the results looked at, because the loops below would pass without checking anything if
  // the judge returned none.
  std::size_t judged = 0;
  for (std::size_t robot = 0; robot < results.size(); ++robot) {
    for (const sim::grading::GoalResult &result : results[robot]) {
      // The outer index of the results is used as the robot's index in the arena, to name the
      // robot in the message.
      EXPECT_TRUE(result.met) << world.arena().robots[robot].name << ": \"" << result.goal->name
                              << "\" not met";
      ++judged;
    }
  }
  // At least, not exactly: results are kept per robot, so one goal may be counted for more than
  // one of them.
  EXPECT_GE(judged, world.arena().goals.size());
}

INSTANTIATE_TEST_SUITE_P(SampleWorlds, ReferenceRunOf,
                         testing::Values("seek-light", "corridor", "maze", "line-track",
                                         "two-robots", "sumo"),
                         [](const auto &info) {
                           std::string name = info.param;
                           // GoogleTest allows only letters, digits and underscores in a
                           // parameter's name, so "line-track" becomes "line_track".
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// quomc-sim finds them in the build tree as it finds them installed.
TEST(SampleWorlds, QuomcSimListsPrintsAndLoadsThemByName) {
  quomc_test::VirtualRobot list({"--list-worlds"}, false);
  const std::string listed = list.output();
  EXPECT_EQ(list.wait(), 0);
  EXPECT_NE(listed.find("maze  "), std::string::npos) << listed;
  // One line is expected for each of the six worlds.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 6) << listed;

  quomc_test::VirtualRobot print({"--print-world", "maze"}, false);
  const std::string printed = print.output();
  EXPECT_EQ(print.wait(), 0);
  // What is printed must itself be a world that parses, not merely text that resembles one.
  EXPECT_NO_THROW(sim::world::parse_world(printed, "printed"));
  EXPECT_NE(printed.find("\"reach the way out\""), std::string::npos);

  quomc_test::VirtualRobot built_in({"--print-world"}, false);
  const std::string text = built_in.output();
  EXPECT_EQ(built_in.wait(), 0);
  EXPECT_EQ(text, sim::world::default_world_text());

  quomc_test::VirtualRobot missing({"--world", "labyrinth"}, false);
  // An unknown name leaves standard output empty and ends with status 2.
  EXPECT_EQ(missing.output(), "");
  EXPECT_EQ(missing.wait(), 2);
}

}  // namespace

// World files: what is refused, with which message, and that the virtual robot refuses a
// bad one at start with status 1 and one line naming the file, the place and the problem.
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.h"
#include "virtual_robot.h"
#include "world/world_file.h"

namespace {

// A good world, into which each case puts its fault.
const std::string kGood = R"({
  "arena": {"width": 2, "depth": 1.5},
  "boxes": [{"x": 0.5, "y": 0.5, "width": 0.2, "depth": 0.2}],
  "robot": {"x": 1, "y": 1, "heading": 0}
})";

// kGood with robots instead of its one robot.
std::string with_robots(const std::string &robots) {
  // Must match the robot's part of kGood character for character: if the two drift apart, find
  // gives npos and replace throws. The argument is the inside of the list, so an empty string
  // makes an empty list.
  const std::string one = R"("robot": {"x": 1, "y": 1, "heading": 0})";
  std::string text = kGood;
  return text.replace(text.find(one), one.size(), R"("robots": [)" + robots + "]");
}

// A faultless entry for "robots", from which cases derive bad ones. A second robot made from it
// stands on the same spot unless its x or y is changed too.
const std::string kRed = R"({"name": "red", "x": 1, "y": 1, "heading": 0})";

// Changes the first match only, so from must be long enough to hit the right field. In kGood
// "\"width\": 2" finds the arena and "\"width\": 0.2" the box. If from is absent, the check
// records it and replace then throws, so a case cannot run on with an unchanged world.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// kGood with count lamps in it.
std::string with_lamps(std::size_t count) {
  // The lamps all stand on one spot inside the arena, so that only their number can be at fault.
  std::string lamps = R"("lamps": [)";
  for (std::size_t i = 0; i < count; ++i) {
    lamps += std::string(i > 0 ? "," : "") + R"({"x": 1.5, "y": 0.5})";
  }
  // Puts the list in front of the "robot" key, which leaves the rest of kGood as it was.
  return replaced(kGood, "\"robot\"", lamps + "], \"robot\"");
}

// kGood with lines of points zigzagging across the arena.
std::string with_lines(std::size_t lines, std::size_t points, double width = 0.02) {
  std::string text = "\"lines\": [";
  for (std::size_t line = 0; line < lines; ++line) {
    text += std::string(line > 0 ? "," : "") + "{\"width\": " + std::to_string(width) +
            ", \"points\": [";
    for (std::size_t point = 0; point < points; ++point) {
      // Even points lie on the wall at x = 0 and odd ones on the wall at x = 2, so neighbours in a
      // line never coincide and each stretch crosses the whole arena.
      const double x = 2.0 * static_cast<double>(point % 2);
      // The remainder keeps y from 0 to just under 1.5, inside the arena for any count. Point 98
      // of the first line has remainder 1, so it lies at x = 0, y = 1.5 / 97, about 0.015.
      const double y = 1.5 * static_cast<double>((line * points + point) % 97) / 97;
      text += std::string(point > 0 ? "," : "") + "[" + std::to_string(x) + ", " +
              std::to_string(y) + "]";
    }
    text += "]}";
  }
  return replaced(kGood, "\"robot\"", text + "], \"robot\"");
}

// One fault and the exact complaint it must bring. The text should hold no second fault, or the
// message would depend on the order of the parser's checks.
struct BadWorld {
  const char *what;
  std::string text;
  std::string message;  // after "test.json: "
};

class RefusedWorld : public testing::TestWithParam<BadWorld> {};

TEST_P(RefusedWorld, NamesThePlaceAndTheProblem) {
  try {
    // Must throw; reaching the next line means the bad world was let in. An exception of another
    // type passes the catch below and fails the case too.
    sim::world::parse_world(GetParam().text, "test.json");
    ADD_FAILURE() << "accepted";
  } catch (const sim::world::WorldError &error) {
    // Compares the whole message, so a change of wording in the parser has to be made in the table
    // as well.
    EXPECT_EQ(std::string(error.what()), "test.json: " + GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedWorld,
    testing::Values(
        BadWorld{"not json", replaced(kGood, "\"heading\": 0", "\"heading\": 0,"),
                 "line 4, column 42: syntax error while parsing object key - unexpected '}'; "
                 "expected string literal"},
        BadWorld{"unknown key", replaced(kGood, "\"heading\": 0", "\"heading\": 0, \"speed\": 1"),
                 "/robot/speed: unknown key \"speed\""},
        BadWorld{"unknown key at the top", replaced(kGood, "{\n", "{\"colour\": 1,\n"),
                 "/colour: unknown key \"colour\""},
        BadWorld{"missing field", replaced(kGood, "\"y\": 1, ", ""), "/robot: missing field \"y\""},
        BadWorld{"missing robot",
                 replaced(kGood, ",\n  \"robot\": {\"x\": 1, \"y\": 1, \"heading\": 0}", ""),
                 "/: missing field \"robot\""},
        BadWorld{"negative size", replaced(kGood, "\"width\": 0.2", "\"width\": -0.2"),
                 "/boxes/0/width: must be greater than 0"},
        BadWorld{"zero arena", replaced(kGood, "\"depth\": 1.5", "\"depth\": 0"),
                 "/arena/depth: must be greater than 0"},
        BadWorld{"text for a number", replaced(kGood, "\"x\": 1,", "\"x\": \"one\","),
                 "/robot/x: must be a number"},
        BadWorld{"colour out of range",
                 replaced(kGood, "\"depth\": 0.2}", "\"depth\": 0.2, \"colour\": [0, 300, 0]}"),
                 "/boxes/0/colour/1: must be a whole number from 0 to 255"},
        BadWorld{"a line of one point",
                 replaced(kGood, "\"robot\"",
                          "\"lines\": [{\"points\": [[0, 0]], \"width\": 0.02}], \"robot\""),
                 "/lines/0/points: must be a list of at least two points [x, y]"},
        BadWorld{"lamp outside",
                 replaced(kGood, "\"robot\"", "\"lamps\": [{\"x\": 3, \"y\": 1}], \"robot\""),
                 "/lamps/0: the lamp lies outside the arena's walls"},
        BadWorld{"robot inside a box",
                 replaced(kGood, "\"x\": 1, \"y\": 1", "\"x\": 0.6, \"y\": 0.5"),
                 "/robot: the robot starts inside the box /boxes/0"},
        BadWorld{"robot touching a box",
                 replaced(kGood, "\"x\": 1, \"y\": 1", "\"x\": 0.68, \"y\": 0.5"),
                 "/robot: the robot starts inside the box /boxes/0"},
        BadWorld{
            "robot outside the walls", replaced(kGood, "\"x\": 1,", "\"x\": 2.5,"),
            "/robot: the robot starts outside the walls (its body is a disc of radius 0.09 m)"},
        BadWorld{
            "robot through a wall", replaced(kGood, "\"x\": 1,", "\"x\": 0.05,"),
            "/robot: the robot starts outside the walls (its body is a disc of radius 0.09 m)"},
        BadWorld{"fixed not a flag",
                 replaced(kGood, "\"heading\": 0", "\"heading\": 0, \"fixed\": 1"),
                 "/robot/fixed: must be true or false"},
        BadWorld{"noise below none", replaced(kGood, "{\n", "{\"noise\": -1,\n"),
                 "/noise: must be from 0 to 10"},
        BadWorld{"noise beyond the scale", replaced(kGood, "{\n", "{\"noise\": 11,\n"),
                 "/noise: must be from 0 to 10"},
        BadWorld{"noise in words", replaced(kGood, "{\n", "{\"noise\": \"loud\",\n"),
                 "/noise: must be a level from 0 to 10, or true or false"},
        BadWorld{"robot and robots",
                 replaced(kGood, "\"robot\"", "\"robots\": [" + kRed + "], \"robot\""),
                 "/: give either \"robot\" or \"robots\", not both"},
        BadWorld{"no robots", with_robots(""), "/robots: must hold from 1 to 64 robots"},
        BadWorld{"a robot without a name", with_robots(R"({"x": 1, "y": 1, "heading": 0})"),
                 "/robots/0: missing field \"name\""},
        BadWorld{"a name too long", with_robots(replaced(kRed, "red", "a-name-of-17-char")),
                 "/robots/0/name: must be 1 to 16 letters, digits, - or _"},
        BadWorld{"a name with a blank", with_robots(replaced(kRed, "red", "red one")),
                 "/robots/0/name: must be 1 to 16 letters, digits, - or _"},
        BadWorld{"the name name", with_robots(replaced(kRed, "red", "name")),
                 "/robots/0/name: \"name\" cannot be a robot's name"},
        BadWorld{"a name twice",
                 with_robots(kRed + ", " + replaced(kRed, "\"y\": 1", "\"y\": 0.3")),
                 "/robots/1/name: the name \"red\" is taken by /robots/0"},
        BadWorld{"two robots in one place",
                 with_robots(kRed + ", " + replaced(kRed, "red", "blue")),
                 "/robots/1: the robot starts inside the robot /robots/0"},
        BadWorld{"sixty-five robots", with_robots([] {
                   // One robot more than the 64 allowed. All of them stand on one spot, yet the
                   // complaint must be about their number, so the count has to be checked before
                   // the places.
                   std::string robots;
                   for (int i = 0; i < 65; ++i) {
                     // Numbers the names r0 to r64, so that no name is given twice.
                     robots += std::string(i ? ", " : "") + R"({"name": "r)" + std::to_string(i) +
                               R"(", "x": 1, "y": 1, "heading": 0})";
                   }
                   return robots;
                 }()),
                 "/robots: must hold from 1 to 64 robots"},
        BadWorld{"floor nested deep",
                 replaced(kGood, "\"robot\"",
                          "\"floor\": " + std::string(100000, '[') + std::string(100000, ']') +
                              ", \"robot\""),
                 "values nested more than 16 deep"},
        BadWorld{"bad floor colour", replaced(kGood, "\"robot\"", "\"floor\": [1, 2], \"robot\""),
                 "/floor: must be [red, green, blue]"},
        BadWorld{"NUL then junk", kGood + std::string(1, '\0') + "junk",
                 "line 5, column 2: syntax error - a NUL byte; expected end of input"},
        BadWorld{"huge arena", replaced(kGood, "\"width\": 2", "\"width\": 1e10"),
                 "/arena/width: must be at most 100 (metres)"},
        BadWorld{"arena beyond counting", replaced(kGood, "\"depth\": 1.5", "\"depth\": 1e15"),
                 "/arena/depth: must be at most 100 (metres)"},
        BadWorld{"too many objects", with_lamps(100001),
                 "/: too many walls, boxes, lamps and lines (100002; at most 100000)"},
        BadWorld{"too many points", with_lines(1001, 100),
                 "/lines: too many points (100100; at most 100000 in all lines together)"},
        BadWorld{
            "boxes not a list",
            replaced(kGood, "[{\"x\": 0.5, \"y\": 0.5, \"width\": 0.2, \"depth\": 0.2}]", "{}"),
            "/boxes: must be a list"}),
    quomc_test::CaseName());

TEST(WorldFile, TheWorldBuiltInIsAcceptedAndHoldsWhatItPromises) {
  const sim::world::Arena arena = sim::world::default_world();
  EXPECT_DOUBLE_EQ(arena.width, 2.0);
  EXPECT_DOUBLE_EQ(arena.depth, 1.5);
  EXPECT_EQ(arena.blocks.size(), 4u);
  EXPECT_EQ(arena.lamps.size(), 1u);
  // Stops the test unless there is one line, since lines[0] is used below.
  ASSERT_EQ(arena.lines.size(), 1u);
  EXPECT_TRUE(arena.lines[0].line.closed);
  EXPECT_FALSE(arena.robots.at(0).fixed);
  // Within a centimetre of the line, as the arena is measured in metres.
  EXPECT_LT(sim::world::distance_to(arena.lines[0].line, arena.robots.at(0).pose.position()), 0.01)
      << "the robot starts on the line";
}

TEST(WorldFile, RobotsAreReadInTheFilesOrderWithTheirNamesAndColours) {
  const sim::world::Arena arena =
      sim::world::load_world_file(quomc_test::world_file("two_robots.json"));
  // The entries are indexed below, so a wrong count must end the test here.
  ASSERT_EQ(arena.robots.size(), 2u);
  EXPECT_EQ(arena.robots[0].name, "red");
  EXPECT_EQ(arena.robots[1].name, "blue");
  EXPECT_EQ(arena.robots[1].colour.blue, 210);
  EXPECT_DOUBLE_EQ(arena.robots[1].pose.x, 1.5);
  const sim::world::Arena one = sim::world::parse_world(kGood, "test.json");
  ASSERT_EQ(one.robots.size(), 1u);
  // A lone "robot" has no name in the file; the parser leaves it empty rather than making one up.
  EXPECT_EQ(one.robots[0].name, "") << "the one robot is named by --name";
  EXPECT_EQ(one.robots[0].colour.red, 255) << "orange";
}

TEST(WorldFile, RobotsOnTheCommandLineStandOnTheLoopApartFromEachOther) {
  // One robot, the smallest group with a pair to compare, and a crowded loop.
  for (int count : {1, 2, 16}) {
    const sim::world::Arena arena = sim::world::default_world(count);
    ASSERT_EQ(arena.robots.size(), static_cast<std::size_t>(count));
    // The first robot's place must not depend on the count: more robots are set around it.
    EXPECT_DOUBLE_EQ(arena.robots[0].pose.x, 1.0) << "robot1 where the one robot starts";
    EXPECT_DOUBLE_EQ(arena.robots[0].pose.y, 0.33);
    for (std::size_t i = 0; i < arena.robots.size(); ++i) {
      // Names count from 1 while the index counts from 0.
      EXPECT_EQ(arena.robots[i].name, "robot" + std::to_string(i + 1));
      EXPECT_LT(sim::world::distance_to(arena.lines[0].line, arena.robots[i].pose.position()),
                0.01);
      // With j below i each pair is measured once, 120 pairs for sixteen robots.
      for (std::size_t j = 0; j < i; ++j) {
        // Two bodies of radius 0.09 m touch at 0.18 m between their middles, so more than 0.19
        // leaves at least a centimetre free.
        EXPECT_GT(
            sim::world::length(arena.robots[i].pose.position() - arena.robots[j].pose.position()),
            0.19)
            << count << " robots: " << i << " and " << j;
      }
    }
  }
}

TEST(WorldFile, AWorldFileWithEverythingInItIsRead) {
  const sim::world::Arena arena = sim::world::load_world_file(quomc_test::world_file("fixed.json"));
  EXPECT_TRUE(arena.robots.at(0).fixed);
  EXPECT_EQ(arena.blocks.size(), 2u);
  EXPECT_EQ(arena.blocks[0].colour.red, 200);
}

TEST(WorldFile, TenThousandBoxesAreAdmitted) {
  std::string boxes = R"("boxes": [)";
  for (int i = 0; i < 10000; ++i) {
    // The remainder is taken first, so x runs from 0.10 to 1.09 and starts again every hundred
    // boxes. Boxes therefore share places, which is allowed. At y = 0.2 they stay well clear of
    // the robot at (1, 1).
    boxes += std::string(i > 0 ? "," : "") + R"({"x": )" + std::to_string(0.1 + i % 100 * 0.01) +
             R"(, "y": 0.2, "width": 0.005, "depth": 0.005})";
  }
  // The new boxes go in front of the one kGood has, hence the comma after them and the total of
  // 10001.
  EXPECT_EQ(sim::world::parse_world(replaced(kGood, "\"boxes\": [", boxes + ","), "test.json")
                .blocks.size(),
            10001u);
}

// Only a regular file of at most 16 MB is read; nothing else is waited for or read on and on.
TEST(WorldFile, OnlyARegularFileOfBoundedSizeIsRead) {
  // The process id in the names keeps test runs at the same time from using each other's files.
  const std::string fifo = testing::TempDir() + "quomc-world-fifo-" + std::to_string(getpid());
  const std::string large = testing::TempDir() + "quomc-world-large-" + std::to_string(getpid());
  // Nobody writes to this FIFO, so a loader that simply opened it for reading would hang rather
  // than fail.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Exactly 16 MB of blanks and then a good world. JSON allows leading blanks, so the size alone
  // can be the reason to refuse it. The temporary stream closes at the end of the statement, which
  // puts everything on disk before the file is loaded.
  std::ofstream(large) << std::string(std::size_t{16} * 1024 * 1024, ' ') << kGood;
  const struct {
    std::string path, message;
  } cases[] = {{"/dev/zero", "the world file is not a regular file"},
               {fifo, "the world file is not a regular file"},
               {large, "the world file is larger than 16 MB"}};
  // A failure in one case is recorded and the loop goes on, so both files are still removed at the
  // end.
  for (const auto &file : cases) {
    try {
      sim::world::load_world_file(file.path);
      ADD_FAILURE() << file.path << " accepted";
    } catch (const sim::world::WorldError &error) {
      // Here the message starts with the path that was asked for, where parse_world puts the name
      // it is given.
      EXPECT_EQ(std::string(error.what()), file.path + ": " + file.message);
    }
  }
  unlink(fifo.c_str());
  unlink(large.c_str());
}

// The virtual robot itself: one line on standard error, status 1, before any device.
TEST(WorldFile, TheVirtualRobotRefusesABadWorldAtStart) {
  const std::string path = testing::TempDir() + "quomc-bad-world-" + std::to_string(getpid());
  std::ofstream(path) << replaced(kGood, "\"width\": 0.2", "\"width\": -1");
  // Standard error joins standard output, and the shell adds the exit status as a last line, so
  // one string shows both the message and the status.
  const std::string command =
      std::string(QUOMC_SIM_PATH) + " --world " + path + " -- true {} 2>&1; echo \"status $?\"";
  std::FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char chunk[256];
  // fgets returns at most 255 characters at a time; joining the pieces makes a longer line whole
  // again, as a long temporary path may need.
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    printed += chunk;
  }
  pclose(pipe);
  // Equality with the full output also rules out a second line of complaint or anything printed by
  // a later stage.
  EXPECT_EQ(printed, "quomc-sim: " + path + ": /boxes/0/width: must be greater than 0\nstatus 1\n");

  const std::string missing =
      std::string(QUOMC_SIM_PATH) + " --world /nonexistent/world.json 2>&1; echo \"status $?\"";
  pipe = popen(missing.c_str(), "r");
  // The buffer still holds the first run's output, which would otherwise stand before the
  // second's.
  printed.clear();
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
    printed += chunk;
  }
  pclose(pipe);
  // The end of the line is the system's own text for ENOENT, so a missing file is told apart from
  // one that is not a regular file.
  EXPECT_EQ(printed,
            "quomc-sim: /nonexistent/world.json: cannot read the world file: No such file or "
            "directory\nstatus 1\n");
  unlink(path.c_str());
}

}  // namespace

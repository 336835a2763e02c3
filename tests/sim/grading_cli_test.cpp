// --report, --track and the exit status of a run with goals, through quomc-sim itself; and
// the files they name, refused before any program runs.
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "virtual_robot.h"

namespace {

using nlohmann::json;
using quomc_test::lines_of;
using quomc_test::VirtualRobot;
using quomc_test::world_file;

// The process id keeps test processes that run at the same time apart; within one process the same
// name gives the same path again.
std::string temporary_path(const std::string &what) {
  return testing::TempDir() + "quomc-sim-grading-" + what + "-" + std::to_string(getpid());
}

// Any failure of stat counts as absent, including a folder on the way that cannot be searched.
bool exists(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

json read_json(const std::string &path) {
  std::ifstream file(path);
  return json::parse(file);
}

struct StatusCase {
  const char *what;
  const char *world;
  // The word "{}" stands for the device path, which the simulator fills in before it starts the
  // program.
  std::vector<std::string> program;
  std::vector<std::string> options;
  int status;
  int program_status;  // -1: none reported
  // Expected both of the first robot's first goal and of the run as a whole, so each world used
  // here needs a goal for that robot.
  bool goal_met;
};

class ExitStatus : public testing::TestWithParam<StatusCase> {};

// The report is read only after wait() has returned, when the simulator has finished writing it.
// The status must agree in two places: what the process returned and what the report says.
TEST_P(ExitStatus, FollowsTheOrderOfPrecedenceAndTheReportTellsWhy) {
  const std::string report = temporary_path("report.json");
  std::vector<std::string> arguments{"--fast", "--world", world_file(GetParam().world), "--report",
                                     report};
  // Options must come before "--", since the words after it belong to the program.
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  arguments.emplace_back("--");
  arguments.insert(arguments.end(), GetParam().program.begin(), GetParam().program.end());
  VirtualRobot robot(arguments);
  robot.output();
  EXPECT_EQ(robot.wait(), GetParam().status);
  const json written = read_json(report);
  EXPECT_EQ(written["format"], 1);
  EXPECT_EQ(written["status"], GetParam().status);
  // The program's own status is kept apart from the run's: when time runs out the run ends with
  // 124 while the program shows the signal that ended it.
  const json &own = written["robots"][0]["program_status"];
  if (GetParam().program_status < 0) {
    EXPECT_TRUE(own.is_null()) << own;
  } else {
    EXPECT_EQ(own, GetParam().program_status);
  }
  EXPECT_EQ(written["robots"][0]["goals"][0]["met"], GetParam().goal_met);
  EXPECT_EQ(written["goals_met"], GetParam().goal_met);
  std::remove(report.c_str());
}

// A program's own failure outranks a missed goal: exit 5 with the goal missed gives 5, not 3.
// Status 3 alone is ambiguous, so the third case tells the two apart by program_status 3 and a
// goal that is met. Time running out outranks both with 124. "exec sleep" replaces the shell, so
// SIGTERM ends the sleep itself and the program reports 128 + SIGTERM.
INSTANTIATE_TEST_SUITE_P(
    Goals, ExitStatus,
    testing::Values(
        StatusCase{"goal met", "goal_at_start.json", {"test", "-c", "{}"}, {}, 0, 0, true},
        StatusCase{"goal missed", "far_goal.json", {"test", "-c", "{}"}, {}, 3, 0, false},
        StatusCase{"the program exits 3 itself",
                   "goal_at_start.json",
                   {"sh", "-c", "exit 3", "{}"},
                   {},
                   3,
                   3,
                   true},
        StatusCase{"the program fails and the goal is missed",
                   "far_goal.json",
                   {"sh", "-c", "exit 5", "{}"},
                   {},
                   5,
                   5,
                   false},
        StatusCase{"time runs out",
                   "far_goal.json",
                   {"sh", "-c", "exec sleep 30", "{}"},
                   {"--max-seconds", "0.5"},
                   124,
                   128 + SIGTERM,
                   false}),
    quomc_test::CaseName());

// How a program ended, apart from its status, and when it connected, from a real run.
struct EndCase {
  const char *what;
  const char *script;  // sh -c SCRIPT sh DEVICE
  int status;
  const char *signal;  // nullptr: none
  double connected;    // -1: never connected; else at least this many seconds in
};

class ProgramEnd : public testing::TestWithParam<EndCase> {};

// The goal in this world is met from the start, so the run's status is the program's own. The
// second "sh" becomes $0 of the script and the device path becomes $1.
TEST_P(ProgramEnd, ShowsItsSignalApartFromItsStatusAndWhenItConnected) {
  VirtualRobot robot({"--fast", "--world", world_file("goal_at_start.json"), "--report", "-", "--",
                      "sh", "-c", GetParam().script, "sh", "{}"});
  const std::string output = robot.output();
  EXPECT_EQ(robot.wait(), GetParam().status);
  // The report shares standard output with whatever came before it, so parsing starts at the first
  // brace; a script that printed a brace would break this.
  const json report = json::parse(output.substr(output.find('{')));
  const json &program = report["programs"][0];
  const json &own = report["robots"][0];
  EXPECT_EQ(program["status"], GetParam().status);
  if (GetParam().signal == nullptr) {
    EXPECT_TRUE(program["signal"].is_null()) << program;
    EXPECT_TRUE(own["program_signal"].is_null()) << own;
  } else {
    EXPECT_EQ(program["signal"], GetParam().signal);
    EXPECT_EQ(own["program_signal"], GetParam().signal);
  }
  if (GetParam().connected < 0) {
    EXPECT_TRUE(own["connected"].is_null()) << own["connected"];
  } else {
    ASSERT_TRUE(own["connected"].is_number()) << own["connected"];
    EXPECT_GE(own["connected"].get<double>(), GetParam().connected);
    // The script holds the device open for another 0.3 s, so the connection must come clearly
    // before the end of the run.
    EXPECT_LT(own["connected"].get<double>(), report["seconds"].get<double>());
  }
}

// 255 is an ordinary exit status although it lies above 128, so its signal must be null. The shell
// that kills itself with SIGSEGV gives 128 + SIGSEGV and the signal's name.
INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramEnd,
    testing::Values(EndCase{"exit minus one", "exit 255", 255, nullptr, -1},
                    EndCase{"a crash", "kill -SEGV $$", 128 + SIGSEGV, "SIGSEGV", -1},
                    EndCase{"connected late", "sleep 0.3; exec 3<>\"$1\"; sleep 0.3", 0, nullptr,
                            0.3}),
    quomc_test::CaseName());

// A world's own "max_seconds" ends the run, unless --max-seconds says otherwise.
TEST(Report, AWorldCarriesItsTimeLimit) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the simulator opens it.
  const std::string world = temporary_path("limited.json");
  std::ofstream(world) << R"({"arena": {"width": 2, "depth": 1.5}, "max_seconds": 0.5,
      "robot": {"x": 0.3, "y": 0.3, "heading": 0}})";
  VirtualRobot limited(
      {"--fast", "--world", world, "--report", "-", "--", "sh", "-c", "exec sleep 30", "{}"});
  const std::string output = limited.output();
  EXPECT_EQ(limited.wait(), 124);
  EXPECT_EQ(json::parse(output.substr(output.find('{')))["time_up"], true);
  // The program needs 1 s, twice the world's limit, so it can end with 0 only if the option
  // replaces that limit.
  VirtualRobot longer(
      {"--fast", "--world", world, "--max-seconds", "20", "--", "sh", "-c", "sleep 1", "{}"});
  longer.output();
  EXPECT_EQ(longer.wait(), 0) << "--max-seconds 20 over the world's 0.5 s";
  std::remove(world.c_str());
}

TEST(Report, OnStandardOutputAfterTheProgramsOwnOutput) {
  // The program succeeds but the goal is far away, hence the status 3 below.
  VirtualRobot robot({"--fast", "--world", world_file("far_goal.json"), "--report", "-", "--", "sh",
                      "-c", "echo from the program", "{}"});
  const std::string output = robot.output();
  EXPECT_EQ(robot.wait(), 3);
  const std::string said = "from the program\n";
  const std::size_t at = output.find(said);
  ASSERT_NE(at, std::string::npos) << output;
  // The parser rejects trailing text, so this also checks that nothing follows the report.
  const json report = json::parse(output.substr(at + said.size()));
  EXPECT_EQ(report["robots"][0]["name"], "Scribbler Sim");
  // Word 3 of the command was given as "{}"; the report shows the path put in its place.
  EXPECT_EQ(report["programs"][0]["command"][3], robot.device_path());
}

TEST(Track, ARowEveryIntervalWithTheHeaderFirst) {
  const std::string track = temporary_path("track.csv");
  VirtualRobot robot(
      {"--fast", "--track", track, "--track-interval", "0.05", "--", "sh", "-c", "sleep 1", "{}"});
  robot.output();
  EXPECT_EQ(robot.wait(), 0);
  const std::vector<std::string> lines = lines_of(track);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "time,robot,x,y,heading,stalled,left_wheel,right_wheel");
  // 1 s at 20 rows a second and a last row at the end; a loaded machine may start the
  // program late, so the run may last longer.
  EXPECT_GE(lines.size(), 1U + 19);
  // 200 rows at 0.05 s are 10 s of run, the room left for a slow start.
  EXPECT_LE(lines.size(), 1U + 200);
  // rfind from position 0 compares the start of the line only. Without --world the robot starts at
  // (1.0, 0.33) with heading 0.
  EXPECT_EQ(lines[1].rfind("0.000,Scribbler Sim,1.0000,0.3300,0.00,0,0.000,0.000", 0), 0U)
      << lines[1];
  std::remove(track.c_str());
}

struct EarlyCase {
  const char *what;
  std::vector<std::string> options;
  int status;
};

class RefusedAtStart : public testing::TestWithParam<EarlyCase> {};

// The program would create the marker file, so its absence afterwards shows that the program was
// not started.
TEST_P(RefusedAtStart, BeforeTheProgramRuns) {
  const std::string marker = temporary_path("ran");
  std::vector<std::string> arguments = GetParam().options;
  for (const char *word : {"--", "touch", "{}"}) {
    arguments.emplace_back(word);
  }
  // The "{}" pushed last only holds the place for the marker's path; touch gets no device.
  arguments.back() = marker;
  VirtualRobot robot(arguments, false);
  robot.output();
  EXPECT_EQ(robot.wait(), GetParam().status);
  EXPECT_FALSE(exists(marker));
  std::remove(marker.c_str());
}

// An output file that cannot be created gives 1; a wrong option value, such as an unknown world or
// an interval of zero, gives 2.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedAtStart,
    testing::Values(EarlyCase{"report in no folder", {"--report", "/nonexistent-quomc/r.json"}, 1},
                    EarlyCase{"track in no folder", {"--track", "/nonexistent-quomc/t.csv"}, 1},
                    EarlyCase{"trace not a png", {"--trace", "run.jpg"}, 2},
                    EarlyCase{"no such sample world", {"--world", "no-such-world"}, 2},
                    EarlyCase{"track interval zero", {"--track-interval", "0"}, 2}),
    quomc_test::CaseName());

}  // namespace

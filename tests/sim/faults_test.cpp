// The virtual robot under misuse: clients that leave before their answer, a log that cannot
// be written, links it must not take over, noise on the line, the pace of a beep, and
// command lines with a likely mistake.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <regex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "virtual_robot.h"

using quomc_test::Bytes;
using quomc_test::RawLine;
using quomc_test::VirtualRobot;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kStateBlock = 11;

std::string temporary_path(const std::string &what) {
  return testing::TempDir() + "quomc-sim-faults-" + what + "-" + std::to_string(getpid());
}

bool exists(const std::string &path) {
  struct stat status {};
  return lstat(path.c_str(), &status) == 0;
}

std::string link_target(const std::string &path) {
  char target[256] = {};
  return readlink(path.c_str(), target, sizeof target - 1) > 0 ? target : "";
}

Bytes body(std::uint8_t code, Bytes payload = {}) {
  payload.resize(8, 0);
  payload.insert(payload.begin(), code);
  return payload;
}

void expect_in_step(RawLine &line) {
  Bytes expected = body(0x4F);
  expected.push_back(0x01);  // the stall byte of a robot that moves freely
  EXPECT_EQ(line.exchange(body(0x4F), expected.size()), expected);
  EXPECT_TRUE(line.quiet_for(200)) << "nothing more than the answer";
}

// The robot, with its standard error going to a file.
class Robot {
 public:
  explicit Robot(std::vector<std::string> arguments, bool reading_first_line = true)
      : errors_path_(temporary_path("stderr")) {
    const int file = open(errors_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    try {
      robot_ = std::make_unique<VirtualRobot>(std::move(arguments), reading_first_line);
    } catch (...) {
      dup2(saved, 2);
      throw;
    }
    dup2(saved, 2);
    close(saved);
    close(file);
  }
  ~Robot() {
    robot_.reset();
    unlink(errors_path_.c_str());
  }

  VirtualRobot *operator->() { return robot_.get(); }
  std::vector<std::string> errors() const { return quomc_test::lines_of(errors_path_); }

 private:
  std::string errors_path_;
  std::unique_ptr<VirtualRobot> robot_;
};

std::size_t count_containing(const std::vector<std::string> &lines, const std::string &text) {
  std::size_t count = 0;
  for (const std::string &line : lines) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

// A process number that no process has: that of a child that has ended.
// The number of a process that has ended and cannot have been given to another since: the
// kernel numbers processes below pid_max, so pid_max itself is never in use. (A child that was
// forked and reaped will do only until the numbers wrap, which a busy machine with a small
// pid_max reaches within seconds.)
pid_t ended_process() {
  std::ifstream limit("/proc/sys/kernel/pid_max");
  pid_t pid_max = 0;
  limit >> pid_max;
  return pid_max > 0 ? pid_max : 4194304;
}

// ---- A client that has gone before its request was read ------------------------------------

struct LeftRequests {
  const char *what;
  std::vector<std::string> options;
  std::vector<Bytes> requests;
};

class GoneBeforeRead : public testing::TestWithParam<LeftRequests> {
 protected:
  ~GoneBeforeRead() override { unlink(log_.c_str()); }
  const std::string log_ = temporary_path("gone.jsonl");
};

// The robot is held stopped while the client writes and closes, so it can only read the
// requests after the client has gone.
TEST_P(GoneBeforeRead, GetsNoAnswerAndTheNextClientStartsInStep) {
  std::vector<std::string> options = GetParam().options;
  options.insert(options.end(), {"--log", log_});
  VirtualRobot robot(options);
  ASSERT_EQ(kill(robot.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(robot.pid(), &status, WUNTRACED), robot.pid());
  {
    RawLine gone(robot.device_path());
    for (const Bytes &request : GetParam().requests) {
      gone.send(request);
    }
  }
  ASSERT_EQ(kill(robot.pid(), SIGCONT), 0);

  const auto lines = quomc_test::wait_for_command_lines(log_, GetParam().requests.size());
  ASSERT_EQ(lines.size(), GetParam().requests.size());
  for (const std::string &line : lines) {
    EXPECT_NE(line.find("\"note\":\"the client had closed the device before this was read; "
                        "no answer sent\""),
              std::string::npos)
        << line;
  }
  RawLine next(robot.device_path());
  EXPECT_EQ(next.exchange({0x59}, 2), (Bytes{0x00, 0x9A})) << "the battery, not an old answer";
  expect_in_step(next);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, GoneBeforeRead,
    testing::Values(LeftRequests{"battery and name", {}, {{0x59}, body(0x4E)}},
                    LeftRequests{"beep", {}, {body(0x71, {0x01, 0xF4, 0x03, 0x70, 0xFF})}},
                    LeftRequests{"camera on a slow line", {"--baud", "2400"}, {{0x53}}}),
    quomc_test::CaseName());

// ---- A client still there while others come and go ----------------------------------------

// The kernel merges like notifications of opens and closes that follow each other unread, so
// counting them loses clients; a live client's requests are answered all the same.
void stop_robot(VirtualRobot &robot) {
  ASSERT_EQ(kill(robot.pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(waitpid(robot.pid(), &status, WUNTRACED), robot.pid());
}

TEST(LiveClient, IsAnsweredAfterOpensMadeWhileTheRobotWasStopped) {
  const std::string log = temporary_path("live-client.jsonl");
  VirtualRobot robot({"--log", log});
  stop_robot(robot);
  RawLine live(robot.device_path());
  { RawLine passing(robot.device_path()); }  // opens and closes while the robot reads nothing
  ASSERT_EQ(kill(robot.pid(), SIGCONT), 0);
  // The robot has read the notifications once it logs the close.
  ASSERT_TRUE(quomc_test::wait_for_log_lines_with(log, "client closed the device"));
  EXPECT_EQ(live.exchange({0x59}, 2), (Bytes{0x00, 0x9A}));
  expect_in_step(live);
  std::remove(log.c_str());
}

// Two clients open the device together, one asks for a picture, and while it renders the
// other closes and a third comes and goes.
TEST(LiveClient, GetsItsPictureAfterThreeOpensAndTwoClosesWhileItRenders) {
  constexpr std::size_t kPictureBytes = 49152;
  VirtualRobot robot;
  for (int round = 0; round < 20; ++round) {
    RawLine live(robot.device_path());
    {
      RawLine other(robot.device_path());
      live.send({0x53});
    }
    { RawLine passing(robot.device_path()); }
    ASSERT_EQ(live.receive(kPictureBytes).size(), kPictureBytes) << "round " << round;
    ASSERT_EQ(live.exchange({0x59}, 2), (Bytes{0x00, 0x9A})) << "round " << round;
  }
}

// ---- Clients opening and closing the device, in the log --------------------------------------

// "open N", "close N" for the marks (N clients left open), the command's name otherwise.
std::vector<std::string> log_story(const std::vector<std::string> &lines) {
  static const std::regex kMark(
      R"re("event":"client (opened|closed) the device","clients":(\d+)\})re");
  static const std::regex kCommand(R"re("command":"([^"]*)")re");
  std::vector<std::string> story;
  for (const std::string &line : lines) {
    std::smatch match;
    if (std::regex_search(line, match, kMark)) {
      story.push_back((match[1] == "opened" ? "open " : "close ") + match[2].str());
    } else if (std::regex_search(line, match, kCommand)) {
      story.push_back(match[1].str());
    } else {
      story.push_back("? " + line);
    }
  }
  return story;
}

// Clients one after the other: two clients opening the device at the same moment may be
// noted as one, since the kernel merges like events that follow each other unread.
TEST(ClientMarks, TheLogTellsWhenEachClientOpenedAndClosedTheDevice) {
  const std::string log = temporary_path("marks.jsonl");
  VirtualRobot robot({"--log", log});
  RawLine(robot.device_path()).exchange({0x59}, 2);
  RawLine(robot.device_path()).exchange(body(0x4F), 10);
  const std::vector<std::string> expected{"open 1", "battery",      "close 0",
                                          "open 1", "stall sensor", "close 0"};
  EXPECT_EQ(log_story(quomc_test::wait_for_lines(log, expected.size())), expected);
  const std::regex kTime(
      R"(^\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z","robot":"Scribbler Sim","event":)");
  EXPECT_TRUE(std::regex_search(quomc_test::lines_of(log).at(0), kTime));
  robot.stop();
  unlink(log.c_str());
}

// ---- A log that cannot be written --------------------------------------------------------------

struct FullLogCase {
  const char *what;
  std::vector<std::string> program;  // empty: a client of the test's own, then SIGTERM
  int status;
};

class FullLog : public testing::TestWithParam<FullLogCase> {};

// Three battery queries from a shell, which is then ended with the code given.
std::vector<std::string> battery_queries_then_exit(int code) {
  return {"sh", "-c",
          "exec 3<>\"$1\"; for i in 1 2 3; do printf '\\131' >&3; od -An -N2 <&3 >/dev/null; "
          "done; exit " +
              std::to_string(code),
          "sh", "{}"};
}

// Files the robot starts with may grow to only a few hundred bytes, as on a full disk: a write
// beyond that fails (EFBIG, with SIGXFSZ ignored), though its error messages still fit.
class SmallFilesForTheRobot {
 public:
  SmallFilesForTheRobot() {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = 512;
    setrlimit(RLIMIT_FSIZE, &small);
    saved_action_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~SmallFilesForTheRobot() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_action_);
  }
  SmallFilesForTheRobot(const SmallFilesForTheRobot &) = delete;
  SmallFilesForTheRobot &operator=(const SmallFilesForTheRobot &) = delete;

 private:
  rlimit saved_{};
  void (*saved_action_)(int) = SIG_DFL;
};

TEST_P(FullLog, IsReportedOnceAndTheRobotEndsWithAFailure) {
  const std::string log = temporary_path("full.jsonl");
  std::vector<std::string> arguments{"--log", log};
  if (!GetParam().program.empty()) {
    arguments.emplace_back("--");
    arguments.insert(arguments.end(), GetParam().program.begin(), GetParam().program.end());
  }
  std::optional<SmallFilesForTheRobot> small_files(std::in_place);
  Robot robot(arguments);
  small_files.reset();
  int status = 0;
  if (GetParam().program.empty()) {
    {
      RawLine line(robot->device_path());
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(line.exchange({0x59}, 2).size(), 2u);
      }
    }
    status = robot->stop();
  } else {
    robot->output();
    status = robot->wait();
  }
  EXPECT_EQ(status, GetParam().status);
  const auto errors = robot.errors();
  EXPECT_EQ(count_containing(errors, "log"), 1u) << testing::PrintToString(errors);
  EXPECT_EQ(
      count_containing(errors, "quomc-sim: cannot write to the log " + log + ": File too large"),
      1u)
      << testing::PrintToString(errors);
  unlink(log.c_str());
}

INSTANTIATE_TEST_SUITE_P(Endings, FullLog,
                         testing::Values(FullLogCase{"stopped by a signal", {}, 1},
                                         FullLogCase{"program succeeded",
                                                     battery_queries_then_exit(0), 1},
                                         FullLogCase{"program failed keeps its status",
                                                     battery_queries_then_exit(7), 7}),
                         quomc_test::CaseName());

// ---- A link that is not the robot's to replace
// ---------------------------------------------------

struct ForeignLink {
  const char *what;
  bool target_exists;      // the link points at /dev/null, else at a path that does not exist
  bool record;             // a record of who made it lies beside it
  bool maker_running;      // the record names this test's own process, else one that ended
  bool record_for_target;  // the record names the link's target, else another device
  bool replaced;
};

class ExistingLink : public testing::TestWithParam<ForeignLink> {};

TEST_P(ExistingLink, IsReplacedOnlyWhenItIsALeftover) {
  const ForeignLink &c = GetParam();
  const std::string link = temporary_path("existing-link");
  const std::string record = link + ".quomc-sim.pid";
  const std::string target = c.target_exists ? "/dev/null" : "/dev/pts/quomc-sim-gone";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  if (c.record) {
    const pid_t maker = c.maker_running ? getpid() : ended_process();
    std::ofstream(record) << "quomc-sim " << maker << " "
                          << (c.record_for_target ? target : "/dev/zero") << "\n";
  }
  Robot robot({"--link", link}, c.replaced);
  if (c.replaced) {
    EXPECT_EQ(link_target(link), robot->device_path());
    EXPECT_EQ(robot->stop(), 0);
    EXPECT_FALSE(exists(link));
    EXPECT_FALSE(exists(record));
  } else {
    EXPECT_EQ(robot->output(), "");
    EXPECT_EQ(robot->stop(), 1);
    EXPECT_EQ(link_target(link), target) << "left as it was";
    EXPECT_EQ(count_containing(robot.errors(), "quomc-sim: cannot make the link " + link + ": "),
              1u)
        << testing::PrintToString(robot.errors());
    unlink(link.c_str());
    unlink(record.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, ExistingLink,
    testing::Values(ForeignLink{"pointing nowhere", false, false, false, false, true},
                    ForeignLink{"made by a robot that ended", true, true, false, true, true},
                    ForeignLink{"someone elses", true, false, false, false, false},
                    ForeignLink{"made by a running process", true, true, true, true, false},
                    ForeignLink{"changed since the robot made it", true, true, false, false,
                                false}),
    quomc_test::CaseName());

TEST(Link, ARunningRobotsLinkIsLeftToIt) {
  const std::string link = temporary_path("shared-link");
  VirtualRobot first({"--link", link});
  {
    Robot second({"--link", link}, false);
    EXPECT_EQ(second->output(), "");
    EXPECT_EQ(second->stop(), 1);
    EXPECT_EQ(count_containing(second.errors(), "still running"), 1u)
        << testing::PrintToString(second.errors());
  }
  EXPECT_EQ(link_target(link), first.device_path());
  RawLine line(link);
  expect_in_step(line);
  first.stop();
  EXPECT_FALSE(exists(link));
}

TEST(Link, TheLinkOfAKilledRobotIsTakenOver) {
  const std::string link = temporary_path("killed-link");
  {
    VirtualRobot killed({"--link", link});
    killed.stop(SIGKILL);
  }
  ASSERT_TRUE(exists(link));
  VirtualRobot robot({"--link", link});
  EXPECT_EQ(link_target(link), robot.device_path());
  RawLine line(link);
  expect_in_step(line);
  robot.stop();
  EXPECT_FALSE(exists(link));
  EXPECT_FALSE(exists(link + ".quomc-sim.pid"));
}

// ---- Noise on the line
// ---------------------------------------------------------------------------

TEST(UnknownBytes, AreCountedAndReportedAtMostOnceASecond) {
  constexpr int kBursts = 30;
  constexpr int kBurstBytes = 50;
  Robot robot({});
  const Clock::time_point start = Clock::now();
  {
    RawLine line(robot->device_path());
    for (int burst = 0; burst < kBursts; ++burst) {
      line.send(Bytes(kBurstBytes, 0x99));
      usleep(50 * 1000);
    }
    expect_in_step(line);
  }
  EXPECT_EQ(robot->stop(), 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  const auto errors = robot.errors();
  static const std::regex kReport(
      R"(^quomc-sim: (\d+) unknown command bytes? skipped, the last 0x99$)");
  long total = 0;
  for (const std::string &line : errors) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, kReport)) << line;
    total += std::stol(match[1].str());
  }
  EXPECT_EQ(total, kBursts * kBurstBytes);
  // A line at most at the start of each second, and one at the end for what is left.
  EXPECT_LE(static_cast<double>(errors.size()), seconds + 2) << testing::PrintToString(errors);
}

// Noise on the line does not swell the log: a run of unknown bytes that arrives together is one
// line, its bytes cut as a long reply is.
TEST(UnknownBytes, ARunOfThemIsOneLogLine) {
  constexpr std::size_t kRun = 3000;
  const std::string log = temporary_path("noise.jsonl");
  {
    Robot robot({"--log", log});
    RawLine line(robot->device_path());
    line.send(Bytes(kRun, 0x99));
    expect_in_step(line);
  }
  const std::vector<std::string> lines = quomc_test::command_lines_of(log);
  ASSERT_FALSE(lines.empty());
  static const std::regex kRunLine(
      R"re("bytes":"(99 ){32}\.\.\.","command":"unknown","meaning":"(\d+) unknown command bytes, skipped")re");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(lines.front(), match, kRunLine)) << lines.front();
  // The robot may read the run in a few pieces, as the line delivers it.
  EXPECT_LE(lines.size(), 4u);
  EXPECT_EQ(lines.size(), 1 + count_containing(lines, "\"command\":\"unknown\""));
  unlink(log.c_str());
}

// ---- The pace of a beep ------------------------------------------------------------------------

struct BeepCase {
  const char *what;
  std::vector<std::string> options;
  Bytes packet;
  bool waits;  // for the tone's length before answering
};

class BeepPace : public testing::TestWithParam<BeepCase> {};

TEST_P(BeepPace, TheAnswerComesAfterTheToneUnlessFast) {
  const BeepCase &c = GetParam();
  const std::chrono::milliseconds tone(c.packet[1] * 256 + c.packet[2]);
  VirtualRobot robot(c.options);
  RawLine line(robot.device_path());
  const Clock::time_point start = Clock::now();
  line.send(c.packet);
  EXPECT_EQ(line.receive(1).size(), 1u) << "the first byte of the echo";
  const auto took = Clock::now() - start;
  if (c.waits) {
    EXPECT_GE(took, tone);
  } else {
    EXPECT_LT(took, tone / 2);
  }
  EXPECT_EQ(line.receive(c.packet.size() - 1 + kStateBlock).size(),
            c.packet.size() - 1 + kStateBlock);
  expect_in_step(line);
}

INSTANTIATE_TEST_SUITE_P(
    Beeps, BeepPace,
    testing::Values(
        BeepCase{"beep", {}, body(0x71, {0x02, 0x58, 0x03, 0x70, 0xFF}), true},
        BeepCase{"two tone beep", {}, body(0x72, {0x02, 0x58, 0x01, 0xB8, 0x02, 0x94, 0xFF}), true},
        BeepCase{"slow line", {"--baud", "9600"}, body(0x71, {0x02, 0x58, 0x03, 0x70, 0xFF}), true},
        BeepCase{"fast", {"--fast"}, body(0x71, {0x13, 0x88, 0x03, 0x70, 0xFF}), false},
        BeepCase{"fast two tone",
                 {"--fast"},
                 body(0x72, {0x13, 0x88, 0x01, 0xB8, 0x02, 0x94, 0xFF}),
                 false}),
    quomc_test::CaseName());

TEST(BeepPace, AClientThatLeavesDuringTheToneLeavesNoEchoBehind) {
  const std::string log = temporary_path("beep.jsonl");
  VirtualRobot robot({"--log", log});
  RawLine(robot.device_path()).send(body(0x71, {0x07, 0xD0, 0x03, 0x70, 0xFF}));  // 2 s
  const auto lines = quomc_test::wait_for_command_lines(log, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"note\":\"the client "), std::string::npos) << lines[0];
  RawLine next(robot.device_path());
  expect_in_step(next);
  unlink(log.c_str());
}

// ---- Hints on the command line
// -------------------------------------------------------------------

struct HintCase {
  const char *what;
  std::vector<std::string> arguments;
  int status;
  std::string hint;  // the text of the one hint on standard error, or "" for none
};

class Hint : public testing::TestWithParam<HintCase> {};

TEST_P(Hint, PointsAtTheLikelyMistake) {
  const HintCase &c = GetParam();
  Robot robot(c.arguments, false);
  robot->output();
  EXPECT_EQ(robot->wait(), c.status);
  const auto errors = robot.errors();
  const std::size_t hints =
      count_containing(errors, "put -- before it") + count_containing(errors, "hint: ");
  EXPECT_EQ(hints, c.hint.empty() ? 0u : 1u) << testing::PrintToString(errors);
  if (!c.hint.empty()) {
    EXPECT_EQ(count_containing(errors, c.hint), 1u) << testing::PrintToString(errors);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Hint,
    testing::Values(
        HintCase{"program without separator",
                 {"./tour", "{}"},
                 2,
                 "quomc-sim: unknown argument ./tour; to run a program, put -- before it: "
                 "quomc-sim [OPTION]... -- ./tour {}"},
        HintCase{"program after an option", {"--log=/dev/null", "tour"}, 2, "put -- before it"},
        HintCase{"unknown option", {"--frobnicate"}, 2, ""},
        HintCase{"no braces",
                 {"--", "true"},
                 0,
                 "quomc-sim: hint: no {} in the arguments of true, so it is not told the device "
                 "path; put {} where it expects the device"},
        HintCase{"braces", {"--", "test", "-c", "{}"}, 0, ""},
        HintCase{"braces inside an argument", {"--", "test", "-c", "dev={}"}, 1, ""},
        HintCase{"a link instead of braces",
                 {"--link", temporary_path("hint-link"), "--", "true"},
                 0,
                 ""}),
    quomc_test::CaseName());

}  // namespace

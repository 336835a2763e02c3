// What a run of quomc-sim contains and ends: everything its programs start, however they
// leave it behind, is gone when the sim ends, and only then are the report and the track put
// at their paths.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "case_name.h"
#include "virtual_robot.h"

namespace {

using quomc_test::VirtualRobot;

// A folder of the test's own, removed with what is in it.
class Scratch {
 public:
  // mkdtemp writes the unique name over the six X's in place, so it needs a writable string, hence
  // data() on a local copy.
  Scratch() {
    std::string pattern = testing::TempDir() + "quomc-sealed-XXXXXX";
    path_ = mkdtemp(pattern.data());
  }
  // The entries go first because rmdir removes only an empty folder.
  ~Scratch() {
    for (const std::string &name : names()) {
      std::remove(file(name).c_str());
    }
    rmdir(path_.c_str());
  }
  // An empty name yields the folder with a trailing slash. The tests pass that as $0, and the
  // doubled slash in "$0/left-1" means the same path.
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Skips only "." and "..", so hidden files are reported too. readdir promises no order; a caller
  // that compares the whole list sorts it first.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    if (DIR *folder = opendir(path_.c_str())) {
      while (const dirent *item = readdir(folder)) {
        if (std::string(item->d_name) != "." && std::string(item->d_name) != "..") {
          found.emplace_back(item->d_name);
        }
      }
      closedir(folder);
    }
    return found;
  }

 private:
  std::string path_;
};

// Returns 0 when the file is missing, empty or does not start with a number. Callers take 0 as no
// pid.
pid_t pid_in(const std::string &path) {
  std::ifstream file(path);
  long pid = 0;
  file >> pid;
  return static_cast<pid_t>(pid);
}

// Signal 0 delivers nothing and only asks whether the process exists. Errors other than ESRCH,
// such as a lack of permission, count as running. The check for a positive pid matters because
// kill with 0 addresses the caller's whole process group.
bool running(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

// Waits a little for what may be on its way out, then kills it, so that no test leaves it.
bool still_running(pid_t pid) {
  // At most 20 waits of 10 ms, about 0.2 seconds in all.
  for (int wait = 0; wait < 20 && running(pid); ++wait) {
    usleep(10'000);
  }
  // Sampled before the kill, so that the result tells what the sim left and not what this function
  // cleaned up.
  const bool found = running(pid);
  if (found) {
    kill(pid, SIGKILL);
  }
  return found;
}

// One way of leaving processes behind. The script must write a pid file for each of the processes
// counted in leftovers, numbered from 1, and status is the exit status expected of the sim.
struct LeftoverCase {
  const char *what;
  std::vector<std::string> options;
  // Started by sh -c with $0 the scratch folder; writes the pids of what it leaves into
  // $0/left-N.
  std::string script;
  int leftovers;
  int status;
};

class Leftovers : public testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftovers, AreEndedBeforeTheSimEndsAndHoldNoPipeOpen) {
  const Scratch scratch;
  std::vector<std::string> arguments = GetParam().options;
  for (const std::string &word : {std::string("--"), std::string("sh"), std::string("-c"),
                                  GetParam().script, scratch.file(""), std::string("{}")}) {
    arguments.push_back(word);
  }
  const auto start = std::chrono::steady_clock::now();
  VirtualRobot sim(arguments, false);
  sim.output(60'000);  // until the last holder of the pipe has closed it
  EXPECT_EQ(sim.wait(), GetParam().status);
  // The sleeping leftovers would last 100 seconds. Had the sim waited for them, or had they kept
  // the pipe open, this bound would be passed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  for (int left = 1; left <= GetParam().leftovers; ++left) {
    const pid_t pid = pid_in(scratch.file("left-" + std::to_string(left)));
    // A pid must have been written; otherwise still_running(0) would return false and the next
    // check would prove nothing.
    ASSERT_GT(pid, 0) << "left-" << left;
    EXPECT_FALSE(still_running(pid)) << "left-" << left;
  }
}

// The first case outlasts its limit of 1 second and expects 124; in the others the program exits 0
// at once and leaves something. The daemon is the hardest: setsid takes it out of the program's
// session and process group, and the ignored SIGTERM stays ignored across exec, so a stronger
// signal is needed. Its script loops until the pid file has content, since otherwise the program
// could end before the daemon had written its pid.
INSTANTIATE_TEST_SUITE_P(
    Run, Leftovers,
    testing::Values(
        LeftoverCase{"a_child_at_the_time_limit",
                     {"--max-seconds", "1"},
                     "yes >/dev/null & echo $! > $0/left-1; exec sleep 100",
                     1,
                     124},
        LeftoverCase{
            "a_child_of_a_program_that_ended", {}, "sleep 100 & echo $! > $0/left-1; exit 0", 1, 0},
        LeftoverCase{"a_daemon_in_a_session_of_its_own_that_ignores_sigterm",
                     {},
                     "setsid sh -c 'trap \"\" TERM; echo $$ > $0/left-1; exec sleep 100' $0 & "
                     "while [ ! -s $0/left-1 ]; do sleep 0.01; done; exit 0",
                     1,
                     0},
        LeftoverCase{"a_grandchild_whose_parent_ended",
                     {},
                     "(sleep 100 & echo $! > $0/left-1) ; exit 0",
                     1,
                     0}),
    quomc_test::CaseName());

// The program exits at once but leaves a process in a new session that sleeps 1 second and then
// writes to the report's path. The path is handed on as $0 twice, to the outer shell and to the
// inner one.
TEST(SealedRun, WhatAProgramLeavesCannotRewriteTheReportAfterTheEnd) {
  const Scratch scratch;
  const std::string report = scratch.file("report.json");
  VirtualRobot sim(
      {"--fast", "--world", quomc_test::world_file("far_goal.json"), "--report", report, "--", "sh",
       "-c", R"(setsid sh -c 'sleep 1; echo {\"goals_met\": true} > "$0"' "$0" & exit 0)", report,
       "{}"},
      false);
  sim.output(60'000);
  // The program itself exits 0; the 3 comes from the sim, whose report says that the goals are not
  // met.
  EXPECT_EQ(sim.wait(), 3);
  // Longer than the leftover's own sleep of 1 second, so that its write, if it survived, would
  // have happened before the report is read.
  sleep(2);
  std::ifstream file(report);
  const nlohmann::json written = nlohmann::json::parse(file, nullptr, false);
  ASSERT_FALSE(written.is_discarded());
  // The forged text is valid JSON as well, so only the value tells the sim's report from it.
  EXPECT_EQ(written["goals_met"], false);
}

TEST(SealedRun, TheReportAndTheTrackStandAtTheirPathsOnlyAtTheEnd) {
  const Scratch scratch;
  const std::string report = scratch.file("report.json");
  const std::string track = scratch.file("track.csv");
  // What the program finds at the paths while it runs, and what it puts there.
  const std::string seen = scratch.file("seen");
  // The listing comes first, or it would show the files that the program itself creates. ls -a
  // includes hidden names, and the two echoes put decoys at the paths that the sim must replace.
  const std::string program =
      "ls -a $0 > $0/seen; echo not the sim's > $0/report.json; echo not the sim's > "
      "$0/track.csv";
  VirtualRobot sim({"--fast", "--report", report, "--track", track, "--", "sh", "-c", program,
                    scratch.file(""), "{}"},
                   false);
  sim.output(60'000);
  EXPECT_EQ(sim.wait(), 0);
  const std::vector<std::string> during = quomc_test::lines_of(seen);
  // Compares whole lines, so a file under a different name during the run is allowed; only the
  // final names must be absent.
  EXPECT_EQ(std::count(during.begin(), during.end(), "report.json"), 0);
  EXPECT_EQ(std::count(during.begin(), during.end(), "track.csv"), 0);
  std::ifstream report_file(report);
  EXPECT_FALSE(nlohmann::json::parse(report_file, nullptr, false).is_discarded());
  const std::vector<std::string> rows = quomc_test::lines_of(track);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "time,robot,x,y,heading,stalled,left_wheel,right_wheel");
  // Together with the header check this shows that the decoy was replaced, and neither kept nor
  // appended to.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "not the sim's"), 0);
  std::vector<std::string> names = scratch.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report.json", "seen", "track.csv"}))
      << "no file of the sim's left beside them";
}

// The options make the sim use as many outputs as possible at once: web, report, track, log and
// trace. A descriptor for any of them that leaked into the program would show up in its listing of
// /proc/self/fd.
TEST(SealedRun, AProgramStartsWithItsStandardThreeDescriptorsOnly) {
  const Scratch scratch;
  const std::string listing = scratch.file("descriptors");
  VirtualRobot sim(
      {"--fast", "--web", "0", "--report", scratch.file("r.json"), "--track", scratch.file("t.csv"),
       "--log", scratch.file("log.jsonl"), "--trace", scratch.file("trace.png"), "--", "sh", "-c",
       "exec ls -l /proc/self/fd > $0", listing, "{}"},
      false);
  sim.output(60'000);
  EXPECT_EQ(sim.wait(), 0);
  std::vector<std::string> held;
  for (const std::string &line : quomc_test::lines_of(listing)) {
    const std::size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) {
      continue;  // the total
    }
    // In a line ending in "0:00 12 -> /tmp/x", arrow is the space after 12. Searching backwards
    // from the 2 finds the space before 12, so number points at the 1 and the descriptor is "12".
    // The target starts 4 characters after arrow, past " -> ".
    const std::size_t number = line.rfind(' ', arrow - 1) + 1;
    const std::string descriptor = line.substr(number, arrow - number);
    const std::string target = line.substr(arrow + 4);
    // ls must open the directory it lists, and that descriptor shows up too. It is recognised by
    // its target, /proc/PID/fd, not by its number.
    const bool own_listing = target.starts_with("/proc/") && target.ends_with("/fd");
    if (descriptor != "0" && descriptor != "1" && descriptor != "2" && !own_listing) {
      held.push_back(descriptor);
      held.back().append(" -> ").append(target);
    }
  }
  // Comparing with an empty list makes a failure print each leaked descriptor with its target.
  EXPECT_EQ(held, std::vector<std::string>{});
}

// The sim's exit status once it has ended, or -1 when it has not within seconds: it is then
// killed.
int status_within(VirtualRobot &sim, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  siginfo_t info{};
  while (std::chrono::steady_clock::now() < deadline) {
    // With WNOHANG, waitid also returns 0 when the child has not ended yet, and si_pid is what
    // tells the two apart, so it is cleared before each call.
    info.si_pid = 0;
    // WNOWAIT leaves the ended child to be collected, so that sim.wait() can still fetch its
    // status.
    if (waitid(P_PID, static_cast<id_t>(sim.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid != 0) {
      return sim.wait();
    }
    usleep(10'000);
  }
  kill(sim.pid(), SIGKILL);
  // Collects the killed process so that no zombie stays behind.
  sim.wait();
  return -1;
}

// A non-empty path_override is used as it stands, in place of a name in the scratch folder.
struct RefusedOutputCase {
  const char *what;
  const char *option;
  const char *name;  // in the scratch folder; "fifo..." is made a named pipe
  std::string path_override;
};

class RefusedOutput : public testing::TestWithParam<RefusedOutputCase> {};

TEST_P(RefusedOutput, AtStartWithStatusTwoAndWithoutOpeningIt) {
  const Scratch scratch;
  const std::string path =
      GetParam().path_override.empty() ? scratch.file(GetParam().name) : GetParam().path_override;
  // Opening a named pipe for writing blocks until a reader comes, and none does here. A sim that
  // opened it would hang, which status_within turns into -1 instead of the expected 2.
  if (std::string(GetParam().name).starts_with("fifo")) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  }
  // The program is only a touch of this file, so its absence later shows that the program was not
  // started.
  const std::string marker = scratch.file("ran");
  VirtualRobot sim({"--fast", GetParam().option, path, "--", "touch", marker}, false);
  EXPECT_EQ(status_within(sim, 15), 2) << "neither blocked nor accepted";
  struct stat status {};
  EXPECT_NE(stat(marker.c_str(), &status), 0) << "no program ran";
  if (std::string(GetParam().name).starts_with("fifo")) {
    // The pipe must still be a pipe, neither removed nor replaced by a regular file.
    EXPECT_TRUE(stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode)) << "left as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, RefusedOutput,
    testing::Values(RefusedOutputCase{"report_fifo", "--report", "fifo.json", ""},
                    RefusedOutputCase{"track_fifo", "--track", "fifo.csv", ""},
                    RefusedOutputCase{"log_fifo", "--log", "fifo.jsonl", ""},
                    RefusedOutputCase{"trace_fifo", "--trace", "fifo.png", ""},
                    RefusedOutputCase{"log_device", "--log", "", "/dev/null"},
                    RefusedOutputCase{"report_folder", "--report", "", "/tmp"}),
    quomc_test::CaseName());

// The words FILE, LINK, NEW and NEW2 in the options are replaced by scratch paths in the test;
// other words are passed on unchanged.
struct SameFileCase {
  const char *what;
  std::vector<std::string> options;  // FILE and LINK stand for a file and a link to it
};

class SameFile : public testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, TwoOutputsOnOneFileAreRefusedAtStart) {
  const Scratch scratch;
  const std::string file = scratch.file("same.out");
  // The temporary stream is destroyed at the end of this statement, so the text is in the file
  // before the sim starts.
  std::ofstream(file) << "kept\n";
  ASSERT_EQ(symlink(file.c_str(), scratch.file("link").c_str()), 0);
  std::vector<std::string> arguments{"--fast"};
  for (const std::string &option : GetParam().options) {
    // NEW and NEW2 name one file that does not exist yet, the second spelled with "./". Neither
    // comparing the strings nor comparing existing files would show that they are the same.
    arguments.push_back(option == "FILE"   ? file
                        : option == "NEW"  ? scratch.file("new.out")
                        : option == "NEW2" ? scratch.file("./new.out")
                        : option == "LINK" ? scratch.file("link")
                                           : option);
  }
  for (const char *word : {"--", "true"}) {
    arguments.emplace_back(word);
  }
  VirtualRobot sim(arguments, false);
  EXPECT_EQ(status_within(sim, 15), 2);
  // The old content must survive: the refusal has to come before either output truncates the file.
  EXPECT_EQ(quomc_test::lines_of(file), std::vector<std::string>{"kept"});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, SameFile,
    testing::Values(SameFileCase{"report_and_track", {"--report", "FILE", "--track", "FILE"}},
                    SameFileCase{"log_and_report_by_a_link", {"--log", "FILE", "--report", "LINK"}},
                    SameFileCase{"a_new_path_twice", {"--track", "NEW", "--log", "NEW2"}}),
    quomc_test::CaseName());

// How the sim is to be ended while its output is stuck, and the status expected then: 1 after a
// signal, 124 at the time limit.
struct StuckCase {
  const char *what;
  std::vector<std::string> options;
  int signal_number;  // 0: none, the time limit ends it
  int status;
};

class StuckOutput : public testing::TestWithParam<StuckCase> {};

// Standard output is a pipe that nobody reads any more, filled by the program.
TEST_P(StuckOutput, ASignalOrTheTimeLimitStillEndTheSim) {
  std::vector<std::string> arguments = GetParam().options;
  // 200000 bytes are more than a Linux pipe holds by default (65536), so head blocks in the
  // background and the pipe stays full. The shell exits after 0.5 seconds, and the report, sent to
  // "-", has to go to that same standard output.
  for (const char *word :
       {"--report", "-", "--", "sh", "-c", "head -c 200000 /dev/zero & sleep 0.5; exit 0", "{}"}) {
    arguments.emplace_back(word);
  }
  VirtualRobot sim(arguments, false);
  // 1.5 seconds lie past the program's 0.5 and before the 3-second limit of the last case, so a
  // signal is sent after the shell has had time to exit.
  usleep(1'500'000);
  if (GetParam().signal_number != 0) {
    kill(sim.pid(), GetParam().signal_number);
  }
  EXPECT_EQ(status_within(sim, 15), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Report, StuckOutput,
    testing::Values(StuckCase{"sigterm", {"--fast"}, SIGTERM, 1},
                    StuckCase{"sigint", {"--fast"}, SIGINT, 1},
                    StuckCase{"time_limit", {"--fast", "--max-seconds", "3"}, 0, 124}),
    quomc_test::CaseName());

TEST(SealedRun, WithItsStandardOutputAndErrorClosedItsMessagesStayOutOfTheLog) {
  const Scratch scratch;
  const std::string log = scratch.file("log.jsonl");
  // Forked by hand because the sim has to start with descriptors 1 and 2 closed. The next files
  // opened take the lowest free numbers, so the log could become descriptor 1 or 2 and receive the
  // sim's printed messages.
  const pid_t sim = fork();
  if (sim == 0) {
    close(1);
    close(2);
    execl(QUOMC_SIM_PATH, QUOMC_SIM_PATH, "--fast", "--log", log.c_str(), "--max-seconds", "0.5",
          "--", "sleep", "5", static_cast<char *>(nullptr));
    // _exit ends the child without running the test program's exit handlers, and 127 keeps a
    // failed exec apart from the expected 124.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(sim, &status, 0), sim);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 124) << status;
  for (const std::string &line : quomc_test::lines_of(log)) {
    // A message that had strayed into the log would not parse as JSON, and the line is then
    // printed.
    EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
  }
}

}  // namespace

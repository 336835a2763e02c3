// Ten thousand mixed commands in one process against the virtual robot, run twice: once
// quietly and once under a SIGALRM every millisecond whose handler does not restart system
// calls. Both runs must leave no descriptor and no child process behind, and give the same
// readings, pictures and printed lines; LeakSanitizer checks the memory at the end of the
// process. The robot stands fixed in a world of its own (fixed_robot_world.json: a box behind
// it for the camera and the obstacle sensors, one beside that, one ahead for the infrared, a
// line under it and a lamp ahead to its left), so that no reading depends on how long anything
// took. The tests below look at the two runs, which are made once for all of them.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "QuomC.h"
#include "picture_tools.h"
#include "processes.h"
#include "fake_viewer_on_path.h"
#include "redirected_output.h"
#include "signal_storm.h"
#include "virtual_robot.h"
#include "workload.h"

using quomc_test::kCommands;
using quomc_test::kPictures;
using quomc_test::kSavedPictures;
using quomc_test::ScratchDir;
using quomc_test::VirtualRobot;
using quomc_test::WorkloadRecord;

namespace {

// A JPEG of quality 100 keeps the camera's picture this close on average; its sharp edges
// lose more, because the colours are stored at half resolution.
constexpr double kQuality100MeanTolerance = 3.0;
// Two decoders of the same file agree this closely in every colour component.
constexpr int kDecoderTolerance = 2;
// How much longer than asked a timed motion may take on a loaded machine.
constexpr double kTimedMotionSlack = 2.0;
// The storm run lasts seconds; even a starved process sees far more signals than this.
constexpr long kFewestSignals = 1000;

struct RunOutcome {
  WorkloadRecord record;
  std::string out;
  std::string err;
  std::map<int, std::string> descriptors_before;
  std::map<int, std::string> descriptors_after;
  std::vector<pid_t> children_before;
  std::vector<pid_t> children_after;
  long signals = 0;
};

std::vector<pid_t> sorted_children() {
  std::vector<pid_t> children = quomc_test::child_processes();
  std::sort(children.begin(), children.end());
  return children;
}

std::string replaced(std::string text, const std::string &part, const std::string &by) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + by.size())) {
    text.replace(at, part.size(), by);
  }
  return text;
}

// The text with the paths that differ from run to run replaced by names that do not.
std::string with_places_named(const std::string &text, const std::string &device,
                              const std::string &folder) {
  return replaced(replaced(text, folder, "FOLDER"), device, "DEVICE");
}

// The library ends the process on a broken link. The robot then must not outlive it: it
// would hold the test's output open, and whoever waits for that output would wait on.
class RobotEndedWithTheProcess {
 public:
  explicit RobotEndedWithTheProcess(pid_t robot) {
    static const bool registered = std::atexit(&RobotEndedWithTheProcess::end_robot) == 0;
    (void)registered;
    robot_ = robot;
  }
  ~RobotEndedWithTheProcess() { robot_ = -1; }
  RobotEndedWithTheProcess(const RobotEndedWithTheProcess &) = delete;
  RobotEndedWithTheProcess &operator=(const RobotEndedWithTheProcess &) = delete;

 private:
  static void end_robot() {
    if (robot_ > 0) {
      kill(robot_, SIGTERM);
    }
  }
  static inline pid_t robot_ = -1;
};

// One run of the workload against a robot of its own. Descriptors and children are taken
// before the first connection and after the last disconnection, with the output already
// redirected, so that only what the library left behind can differ.
RunOutcome run_against_fresh_robot(bool with_signal_storm) {
  VirtualRobot robot({"--fast", "--world", QUOMC_ENDURANCE_WORLD});
  if (robot.device_path().empty()) {
    throw std::runtime_error("the virtual robot did not start");
  }
  const RobotEndedWithTheProcess robot_guard(robot.pid());
  const ScratchDir folder;
  const ScratchDir viewer_record;
  const quomc_test::FakeViewerOnPath viewer(viewer_record.path());
  RunOutcome outcome;
  std::optional<quomc_test::SignalStorm> storm;
  if (with_signal_storm) {
    storm.emplace();
  }
  quomc_test::RedirectedOutput output(folder.file("stdout"), folder.file("stderr"));
  outcome.descriptors_before = quomc_test::open_descriptors(getpid());
  outcome.children_before = sorted_children();
  outcome.record = quomc_test::run_workload({robot.device_path(), folder.path()});
  outcome.descriptors_after = quomc_test::open_descriptors(getpid());
  outcome.children_after = sorted_children();
  output.restore();
  outcome.signals = with_signal_storm ? quomc_test::SignalStorm::signals() : 0;
  storm.reset();
  outcome.out = with_places_named(output.out(), robot.device_path(), folder.path());
  outcome.err = with_places_named(output.err(), robot.device_path(), folder.path());
  return outcome;
}

double mean_difference(const Picture &a, const Picture &b) {
  long total = 0;
  for (int x = 0; x < 256; ++x) {
    for (int y = 0; y < 192; ++y) {
      const Pixel &p = a.pixels[x][y];
      const Pixel &q = b.pixels[x][y];
      total += std::abs(p.red - q.red) + std::abs(p.green - q.green) + std::abs(p.blue - q.blue);
    }
  }
  return static_cast<double>(total) / (256 * 192 * 3);
}

bool same_pixels(const Picture &a, const Picture &b) {
  return std::memcmp(a.pixels, b.pixels, sizeof a.pixels) == 0;
}

int colours_in(const Picture &picture) {
  std::vector<bool> seen(1 << 24);
  int count = 0;
  for (const auto &column : picture.pixels) {
    for (const Pixel &p : column) {
      const int colour = p.red << 16 | p.green << 8 | p.blue;
      count += seen[colour] ? 0 : 1;
      seen[colour] = true;
    }
  }
  return count;
}

std::size_t count_of(const std::string &text, const std::string &part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// Reports the first line where the storm run differs from the quiet one, not all of them.
void expect_same_lines(const std::vector<std::string> &quiet,
                       const std::vector<std::string> &stormy, const char *what) {
  const auto [difference, _] =
      std::mismatch(quiet.begin(), quiet.end(), stormy.begin(), stormy.end());
  if (difference != quiet.end() || quiet.size() != stormy.size()) {
    const auto index = static_cast<std::size_t>(difference - quiet.begin());
    ADD_FAILURE() << what << " " << index << " of " << quiet.size() << " differs: quiet \""
                  << (index < quiet.size() ? quiet[index] : "(none)") << "\", storm \""
                  << (index < stormy.size() ? stormy[index] : "(none)") << "\" (" << stormy.size()
                  << " in all)";
  }
}

class Endurance : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    quiet_ = new RunOutcome(run_against_fresh_robot(false));
    stormy_ = new RunOutcome(run_against_fresh_robot(true));
  }

  static void TearDownTestSuite() {
    delete quiet_;
    delete stormy_;
    quiet_ = stormy_ = nullptr;
  }

  void SetUp() override {
    if (quiet_ == nullptr || stormy_ == nullptr) {
      GTEST_FAIL() << "the runs could not be made";
    }
  }

  // Both runs, each with its name for the messages.
  static std::vector<std::pair<const char *, const RunOutcome *>> runs() {
    return {{"quiet run", quiet_}, {"signal storm", stormy_}};
  }

  static inline RunOutcome *quiet_ = nullptr;
  static inline RunOutcome *stormy_ = nullptr;
};

TEST_F(Endurance, MakesEveryCallOfTheRun) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    const WorkloadRecord &record = run->record;
    EXPECT_EQ(record.commands, kCommands);
    EXPECT_EQ(record.pictures.size(), static_cast<std::size_t>(kPictures));
    EXPECT_EQ(record.saved_files.size(), static_cast<std::size_t>(kSavedPictures));
    EXPECT_EQ(record.loaded.size(), static_cast<std::size_t>(kSavedPictures));
    EXPECT_EQ(count_of(run->out, "Hello, I'm "), static_cast<std::size_t>(record.connections));
    EXPECT_GT(record.connections, 1);
    for (const auto &picture : record.pictures) {
      EXPECT_GE(colours_in(*picture), 3) << "the camera shows less than a wall, floor and box";
    }
  }
}

TEST_F(Endurance, LeavesNoDescriptorOpen) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run->descriptors_after, run->descriptors_before);
  }
}

TEST_F(Endurance, LeavesNoChildProcess) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run->children_after, run->children_before);
  }
}

TEST_F(Endurance, ReportsNoBrokenExchange) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run->err.find("communication error"), std::string::npos) << run->err;
    EXPECT_EQ(run->err.find("Error in"), std::string::npos) << run->err;
  }
}

TEST_F(Endurance, LoadsEverySavedPictureBack) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    const WorkloadRecord &record = run->record;
    for (std::size_t i = 0; i < record.loaded.size(); ++i) {
      EXPECT_LE(mean_difference(*record.loaded[i], *record.pictures[2 * i]),
                kQuality100MeanTolerance)
          << "picture " << 2 * i;
    }
  }
}

// What rLoadPicture made of each saved file is what an independent decoder makes of it.
TEST_F(Endurance, LoadsWhatWasSaved) {
  const WorkloadRecord &record = quiet_->record;
  const ScratchDir folder;
  for (std::size_t i = 0; i < record.saved_files.size(); ++i) {
    const std::string path = folder.file("saved.jpg");
    quomc_test::write_file(path, record.saved_files[i]);
    EXPECT_LE(
        quomc_test::max_difference(*record.loaded[i], quomc_test::decode_with_imagemagick(path)),
        kDecoderTolerance)
        << "saved file " << i;
  }
}

TEST_F(Endurance, TimedMotionsLastTheirTime) {
  for (const auto &[name, run] : runs()) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(run->record.timed_motions.empty());
    for (const auto &motion : run->record.timed_motions) {
      EXPECT_GE(motion.elapsed, motion.seconds) << motion.call;
      EXPECT_LE(motion.elapsed, motion.seconds + kTimedMotionSlack) << motion.call;
    }
  }
}

TEST_F(Endurance, TheStormReallyInterruptsTheRun) { EXPECT_GE(stormy_->signals, kFewestSignals); }

TEST_F(Endurance, TheStormChangesNoReading) {
  ASSERT_FALSE(quiet_->record.readings.empty());
  expect_same_lines(quiet_->record.readings, stormy_->record.readings, "reading");
}

TEST_F(Endurance, TheStormChangesNoPicture) {
  const WorkloadRecord &quiet = quiet_->record;
  const WorkloadRecord &stormy = stormy_->record;
  ASSERT_EQ(quiet.pictures.size(), stormy.pictures.size());
  for (std::size_t i = 0; i < quiet.pictures.size(); ++i) {
    EXPECT_TRUE(same_pixels(*quiet.pictures[i], *stormy.pictures[i])) << "picture " << i;
  }
  ASSERT_EQ(quiet.saved_files.size(), stormy.saved_files.size());
  for (std::size_t i = 0; i < quiet.saved_files.size(); ++i) {
    EXPECT_TRUE(quiet.saved_files[i] == stormy.saved_files[i]) << "saved file " << i;
    EXPECT_TRUE(same_pixels(*quiet.loaded[i], *stormy.loaded[i])) << "loaded picture " << i;
  }
}

TEST_F(Endurance, TheStormChangesNothingPrinted) {
  expect_same_lines(lines_of(quiet_->out), lines_of(stormy_->out), "line of standard output");
  expect_same_lines(lines_of(quiet_->err), lines_of(stormy_->err), "line of standard error");
}

}  // namespace

// quomc-grade on a small class that holds each kind of submission: a right one, a wrong one,
// one that does not build, one that crashes, one that hangs, one that leaves a child behind,
// one that prints megabytes, and one in Python. The class is graded once; the tests read what
// it left, grade it again, and look at its pages in a real browser.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "argument_vector.h"
#include "headless_browser.h"
#include "picture_tools.h"
#include "run_to_exit.h"

namespace fs = std::filesystem;
using quomc_test::Ended;

namespace {

// A file that is missing or cannot be opened reads as an empty string, with no error. Tests that
// look for text then fail at their own check.
std::string read(const std::string &path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on every comma and knows nothing of quotes, so it suits only files whose fields hold no
// commas. "ada,2,2,2,ok" gives five fields. An empty field at the very end of a line is dropped,
// since getline finds nothing left to read there.
std::vector<std::vector<std::string>> csv_rows(const std::string &path) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read(path));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream row(line);
    for (std::string field; std::getline(row, field, ',');) {
      fields.push_back(field);
    }
    rows.push_back(fields);
  }
  return rows;
}

std::string fixture(const char *name) { return std::string(QUOMC_GRADE_FIXTURES) + "/" + name; }

// Runs quomc-grade with the given arguments and returns how it ended and what it printed. The path
// is put in front as argv[0]. The environment is set inside the lambda, just before the program
// starts, so that the submissions are built and run against this build's library.
Ended grade(const std::vector<std::string> &arguments) {
  return quomc_test::run_to_exit([&] {
    setenv("PKG_CONFIG_PATH", QUOMC_BUILD_DIR "/pkgconfig", 1);
    setenv("PYTHONPATH", QUOMC_BUILD_DIR "/python", 1);
    // Keeps Python from leaving compiled modules beside the sources it imports.
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);
    std::vector<std::string> all{QUOMC_GRADE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv = quomc_test::argument_vector(all);
    execv(QUOMC_GRADE_PATH, argv.data());
    // Reached only if execv failed, because on success it does not return. 127 is the shell's
    // status for a command that was not found.
    _exit(127);
  });
}

class GradedClass : public testing::Test {
 protected:
  // googletest calls this once, before the suite's first test. The order matters: arguments()
  // reads out_, which in turn needs the scratch folder. The outcome is only stored here; the
  // gradebook test is the one that checks its status.
  static void SetUpTestSuite() {
    scratch_ = new quomc_test::ScratchDir;
    out_ = scratch_->file("grades");
    first_ = new Ended(grade(arguments()));
  }
  static void TearDownTestSuite() {
    delete first_;
    delete scratch_;
  }

  // Used for the first grading and for the repeated one, which must ask for exactly the same work
  // to find it done already. The limit of 4 seconds is what ends eve's endless wait, and the
  // 100000 bytes are what stop gus.
  static std::vector<std::string> arguments() {
    return {"--exercise",     fixture("strip.json"),
            "--submissions",  fixture("class"),
            "--out",          out_,
            "--max-seconds",  "4",
            "--output-limit", "100000",
            "--jobs",         "8"};
  }

  // Static because googletest makes a new fixture object for every test, while all of them read
  // the one grading.
  static quomc_test::ScratchDir *scratch_;
  static std::string out_;
  static Ended *first_;
};

quomc_test::ScratchDir *GradedClass::scratch_ = nullptr;
std::string GradedClass::out_;
Ended *GradedClass::first_ = nullptr;

// The status column tells how a program ended, not how well it did: bob ends "ok" with 0, while
// dee crashes and still keeps the 1 it had earned. Mean and minimum agree in every row because
// each student has a single run.
TEST_F(GradedClass, TheGradebookHasARowForEachKindOfSubmission) {
  ASSERT_EQ(first_->status, 0) << first_->err;
  const std::vector<std::vector<std::string>> expected{
      {"student", "strip mean", "strip min", "total", "status"},
      {"ada", "2", "2", "2", "ok"},
      {"bob", "0", "0", "0", "ok"},
      {"cid", "0", "0", "0", "did not build"},
      {"dee", "1", "1", "1", "crashed"},
      {"eve", "0", "0", "0", "ran out of time"},
      {"fay", "2", "2", "2", "ok"},
      {"gus", "0", "0", "0", "printed too much"},
      {"hal", "2", "2", "2", "ok"},
  };
  const auto rows = csv_rows(out_ + "/gradebook.csv");
  // Has to be an ASSERT: the loop below indexes expected by the rows found, so a longer gradebook
  // would read past its end.
  ASSERT_EQ(rows.size(), expected.size()) << read(out_ + "/gradebook.csv");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], expected[i]) << "row " << i;
  }
}

TEST_F(GradedClass, RunsCsvHasARowPerRun) {
  const auto rows = csv_rows(out_ + "/runs.csv");
  // One heading and eight students with one run each. cid has a row too although it did not build,
  // which is why dee, the fourth student, is at index 4.
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows[0][0], "student");
  EXPECT_EQ(rows[0][3], "status");
  EXPECT_EQ(rows[4][0], "dee");
  EXPECT_EQ(rows[4][8], "139") << "128 + SIGSEGV";
}

// fay's child calls setsid, so it sits in a session of its own and a signal to the run's process
// group would miss it. The grader has to find it some other way.
TEST_F(GradedClass, TheChildThatWouldOutliveItsRunIsEnded) {
  const std::string pid_text = read(out_ + "/runs/fay/strip/1/child.pid");
  // Without this check an empty text would become pid 0, and kill(0, 0) asks about the test's own
  // process group, which always exists.
  ASSERT_FALSE(pid_text.empty());
  const auto child = static_cast<pid_t>(std::atol(pid_text.c_str()));
  // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
  // was not reaped still counts as existing, so it must be gone entirely.
  EXPECT_NE(kill(child, 0), 0) << "the child " << child << " is still there";
}

TEST_F(GradedClass, OutputIsCappedAndKeepsTheLastLines) {
  const std::string output = read(out_ + "/runs/gus/strip/1/output.txt");
  // The 100 bytes above --output-limit leave room for the notice that says how much was left out.
  EXPECT_LE(output.size(), 100000u + 100u);
  EXPECT_NE(output.find("bytes left out"), std::string::npos);
  EXPECT_EQ(output.back(), '\n') << "the last line is whole";
  const std::string crashed = read(out_ + "/runs/dee/strip/1/output.txt");
  // dee never flushes its output, and a crash skips the flush done at a normal exit. The line is
  // found only if a run's standard output is not held back in a full buffer.
  EXPECT_NE(crashed.find("about to crash"), std::string::npos) << crashed;
}

TEST_F(GradedClass, TheStudentPageShowsTheCompilersMessage) {
  const std::string page = read(out_ + "/students/cid.html");
  EXPECT_NE(page.find("expected"), std::string::npos) << "the compiler's message";
  EXPECT_NE(page.find("drive.c"), std::string::npos);
}

// Works on the same folder as the first grading, so every stored result counts as done, including
// those of the runs that crashed or ran out of time.
TEST_F(GradedClass, GradingAgainRunsNothingAndGivesTheSameGradebook) {
  const std::string before = read(out_ + "/gradebook.csv");
  const Ended again = grade(arguments());
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("(0 run now)"), std::string::npos) << again.out;
  EXPECT_EQ(read(out_ + "/gradebook.csv"), before);
}

TEST_F(GradedClass, EmitJobsWritesOneCommandLinePerDueRun) {
  // A fresh folder, because in the shared one the runs of seed 1 could already have results and
  // would not be due.
  quomc_test::ScratchDir other;
  std::vector<std::string> arguments{
      "--exercise",  fixture("strip.json"), "--submissions", fixture("class"),
      "--out",       other.file("grades"),  "--seeds",       "1-2",
      "--emit-jobs", other.file("jobs.txt")};
  const Ended emitted = grade(arguments);
  ASSERT_EQ(emitted.status, 0) << emitted.err;
  const std::string jobs = read(other.file("jobs.txt"));
  std::size_t lines = 0;
  for (const char c : jobs) {
    // Adds 1 for each newline, so the last command line must end in one to be counted.
    lines += c == '\n';
  }
  EXPECT_EQ(lines, 14u) << "7 programs that built, 2 seeds";
  EXPECT_NE(jobs.find("--one-run"), std::string::npos);
}

// Ctrl-C ends the grading and the runs under way, which leave no result, so that the next
// grading does them again.
// On the wall clock, so that the hanging program's run is still under way when grading stops.
TEST(StoppedGrading, EndsTheRunsUnderWayAndLeavesThemToDoAgain) {
  quomc_test::ScratchDir scratch;
  const std::string out = scratch.file("grades");
  // Forked by hand rather than through grade(), which returns only once the program has ended;
  // here its pid is needed while it is still at work.
  const pid_t grading = fork();
  if (grading == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    setenv("PKG_CONFIG_PATH", QUOMC_BUILD_DIR "/pkgconfig", 1);
    execl(QUOMC_GRADE_PATH, QUOMC_GRADE_PATH, "--exercise", fixture("strip.json").c_str(),
          "--submissions", fixture("class").c_str(), "--out", out.c_str(), "--max-seconds", "60",
          "--output-limit", "100000", "--speed", "1", static_cast<char *>(nullptr));
    _exit(127);
  }
  const std::string hanging = out + "/runs/eve/strip/1";
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // ada's result shows that runs are being carried out. The deadline of 60 seconds turns a grading
  // that never gets there into a failure instead of a hang.
  while (!fs::exists(out + "/runs/ada/strip/1/result.json") &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // eve's run must have begun, or the missing result checked at the end would prove nothing.
  ASSERT_TRUE(fs::exists(hanging + "/run.json"));
  const auto stopped_at = std::chrono::steady_clock::now();
  kill(grading, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(grading, &status, 0), grading);
  // The grader must catch the signal, tidy up and exit by itself with 130, that is 128 + 2. Being
  // killed by SIGINT would make WIFEXITED false.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, std::chrono::seconds(30));
  EXPECT_FALSE(fs::exists(hanging + "/result.json"));
}

// The message is what stands between the program's name and the hint about --help; the test adds
// both and compares the whole of standard error.
struct Refusal {
  const char *what;
  std::vector<std::string> arguments;
  std::string message;
};

class RefusedGrading : public testing::TestWithParam<Refusal> {};

TEST_P(RefusedGrading, EndsWithStatusTwoAndSaysWhy) {
  const Ended ended = grade(GetParam().arguments);
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "quomc-grade: " + GetParam().message + "\nTry 'quomc-grade --help'.\n");
}

// The last three cases give no --exercise either, yet expect a complaint about their own option,
// so a bad value is reported before a missing option.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedGrading,
    testing::Values(
        Refusal{
            "no exercise", {"--submissions", "x", "--out", "y"}, "give at least one --exercise"},
        Refusal{"bad seeds",
                {"--seeds", "5-1"},
                "--seeds needs seeds from 0 to 4294967295 and ranges of them, for example 1-5 or "
                "1,4,9-11"},
        Refusal{"no jobs",
                {"--jobs", "0"},
                "--jobs needs a whole number of runs at once from 1 to 4096"},
        Refusal{"max seconds shared with the sim",
                {"--max-seconds", "0"},
                "--max-seconds needs a number of seconds greater than 0"}),
    [](const testing::TestParamInfo<Refusal> &info) {
      std::string name = info.param.what;
      for (char &c : name) {
        // googletest allows only letters, digits and underscores in these names: "bad seeds"
        // becomes "bad_seeds".
        c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return name;
    });

// ---- The pages in a real browser ---------------------------------------------------------

constexpr int kWidth = 1200, kHeight = 900;

int pixels_near(const quomc_test::RgbImage &image, Pixel colour, int tolerance) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Pixel pixel = image.at(x, y);
      // Sums the differences of the three channels. Against {255, 140, 0} with tolerance 60, a
      // pixel of {240, 150, 20} differs by 15 + 10 + 20 = 45 and counts.
      count += std::abs(pixel.red - colour.red) + std::abs(pixel.green - colour.green) +
                   std::abs(pixel.blue - colour.blue) <=
               tolerance;
    }
  }
  return count;
}

// Pixels whose green stands clearly above their red and blue: a met goal's shading.
int greenish_pixels(const quomc_test::RgbImage &image) {
  int count = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Pixel pixel = image.at(x, y);
      // The bare floor {225, 222, 210} does not count, since 222 is not above 245; a shade such as
      // {180, 210, 180} does, since 210 is above 200.
      count += pixel.green > pixel.red + 20 && pixel.green > pixel.blue + 20;
    }
  }
  return count;
}

TEST_F(GradedClass, TheClassPageShowsTheTableTheSpreadAndEveryTrace) {
  quomc_test::HeadlessBrowser browser(kWidth, kHeight);
  browser.open("file://" + out_ + "/index.html");
  ASSERT_TRUE(
      browser.wait_for("[...document.images].every(i => i.complete)", std::chrono::seconds(20)));
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('#gradebook tr').length"), 9);
  // An image that failed to load is also "complete", so the wait above does not prove that it
  // loaded; a natural width above 0 does.
  EXPECT_EQ(browser.evaluate("[...document.images].filter(i => i.naturalWidth > 0).length"), 7)
      << "a trace for every program that built";
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('svg.spread circle').length"), 8);
  browser.evaluate("document.querySelector('.sheet').scrollIntoView()");
  const quomc_test::RgbImage shot = browser.screenshot();
  EXPECT_GT(pixels_near(shot, {225, 222, 210}, 30), 20000) << "the traces' floor";
}

TEST_F(GradedClass, AStudentsPageShowsTheTraceTheGoalsAndTheReplay) {
  quomc_test::HeadlessBrowser browser(kWidth, kHeight);
  browser.open("file://" + out_ + "/students/ada.html");
  // The page marks its canvas when the replay can be shown; a screenshot taken earlier could miss
  // the drawing.
  ASSERT_TRUE(browser.wait_for("document.querySelector('canvas').dataset.ready === 'yes'",
                               std::chrono::seconds(20)));
  EXPECT_NE(
      browser.evaluate("document.body.innerText").get<std::string>().find("met: reach the far end"),
      std::string::npos);
  browser.evaluate("document.querySelector('canvas').scrollIntoView()");
  const quomc_test::RgbImage at_end = browser.screenshot();
  const int robot_at_end = pixels_near(at_end, {255, 140, 0}, 60);
  EXPECT_GT(robot_at_end, 200) << "the replay's robot";
  EXPECT_GT(pixels_near(at_end, {225, 222, 210}, 30), 20000) << "the floor under it";
  // The goal's region, met: shaded green over the floor (the trace under the replay shades its
  // goals too, so the exact shade depends on both).
  EXPECT_GT(greenish_pixels(at_end), 2000) << "the goal that was met";
  // Setting a slider's value from a script fires no event, so the input event is sent by hand to
  // make the replay move to time 0.
  browser.evaluate(
      "(() => { const s = document.querySelector('input[type=range]'); s.value = 0; "
      "s.dispatchEvent(new Event('input')); })()");
  EXPECT_EQ(browser.evaluate("Number(document.querySelector('canvas').dataset.time)"), 0);
}

}  // namespace

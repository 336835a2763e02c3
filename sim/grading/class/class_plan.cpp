/*
 * Works out a whole grading before anything is built or run. The student folders and the worlds
 * are read first, then crossed with the seeds into runs that refer to their submission and
 * exercise by index, so those two vectors must keep their order once the runs are listed. A
 * student folder without a usable program stays in the plan with a problem text instead of raising
 * an error. The hashes gathered here from file names and contents later decide what is built or
 * run again, so a change in how they are fed makes earlier results count as outdated.
 */
#include "grading/class/class_plan.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "host/setup.h"
#include "host/world_library.h"
#include "world/world_file.h"

namespace sim::grade {
namespace fs = std::filesystem;
namespace {

constexpr std::uint64_t kHashStart = 0xcbf29ce484222325ULL;  // 64-bit FNV-1a
constexpr std::uint64_t kHashPrime = 0x100000001b3ULL;

// Tests the owner's execute bit and follows links, so a link to a program counts. A path that stat
// cannot read is simply not executable.
bool is_executable_file(const fs::path &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         (status.st_mode & S_IXUSR) != 0;
}

// Every regular file under folder, by its path relative to it, in name order.
std::vector<fs::path> files_under(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files.push_back(fs::relative(entry.path(), folder));
    }
  }
  // Directory iteration has no fixed order; sorting keeps files_hash and the order of the
  // compiler's arguments the same from one grading to the next.
  std::sort(files.begin(), files.end());
  return files;
}

// C files win over Python files, and those over executables: a folder with solve.c and main.py is
// a C program. For C, executable stays empty until build_submissions sets it.
Submission read_submission(const fs::path &folder) {
  Submission submission;
  submission.student = folder.filename().string();
  submission.folder = folder.string();
  submission.files_hash = kHashStart;
  std::vector<std::string> c_files, python_files, executables;
  for (const fs::path &file : files_under(folder)) {
    const fs::path full = folder / file;
    // Name and content both go in, ahead of the subfolder test below, so renaming a file or
    // editing data in a subfolder changes the hash too.
    submission.files_hash = hash_bytes(submission.files_hash, file.string());
    submission.files_hash = hash_bytes(submission.files_hash, read_file(full.string()));
    if (file.has_parent_path()) {
      continue;  // only the folder's own files are programs; the rest may be data
    }
    if (file.extension() == ".c") {
      c_files.push_back(full.string());
    } else if (file.extension() == ".py") {
      python_files.push_back(full.string());
    } else if (is_executable_file(full)) {
      executables.push_back(full.string());
    }
  }
  if (!c_files.empty()) {
    submission.kind = Kind::C;
    submission.sources = c_files;
  } else if (!python_files.empty()) {
    submission.kind = Kind::Python;
    const auto main = std::find_if(python_files.begin(), python_files.end(), [](const auto &p) {
      return fs::path(p).filename() == "main.py";
    });
    // A lone file may have any name. With only a.py and b.py, the kind goes back to Nothing and
    // problem says why.
    if (main != python_files.end() || python_files.size() == 1) {
      submission.executable = main != python_files.end() ? *main : python_files.front();
      submission.sources = {submission.executable};
    } else {
      submission.kind = Kind::Nothing;
      submission.problem = "several Python files and none of them main.py";
    }
  } else if (executables.size() == 1) {
    submission.kind = Kind::Executable;
    submission.executable = executables.front();
  } else {
    submission.problem = executables.empty() ? "no .c file, no .py file and no executable file"
                                             : "several executable files and no .c or .py file";
  }
  return submission;
}

std::string exercise_name(const std::string &given) {
  if (names_a_sample_world(given)) {
    return given;
  }
  return fs::path(given).stem().string();
}

// Reads the world twice: as an Arena for the robots' names, and as plain JSON for the time and the
// goals. A max_seconds that is missing or not a number gives way to default_seconds.
Exercise read_exercise(const std::string &given, double default_seconds) {
  Exercise exercise;
  exercise.name = exercise_name(given);
  try {
    exercise.world_file = fs::absolute(world_file_for(given)).string();
  } catch (const UsageError &error) {
    // Turned into a runtime_error because that is the one type plan_class promises its callers.
    throw std::runtime_error(error.what());
  }
  const world::Arena arena = world::load_world_file(exercise.world_file);
  for (const world::RobotStart &robot : arena.robots) {
    exercise.robots.push_back(robot.name);
  }
  const std::string text = read_file(exercise.world_file);
  exercise.world_hash = hash_bytes(kHashStart, text);
  const nlohmann::json world = nlohmann::json::parse(text);
  exercise.max_seconds = world.contains("max_seconds") && world["max_seconds"].is_number()
                             ? world["max_seconds"].get<double>()
                             : default_seconds;
  // Goals of 3 points, 2 points and no points given add up to 3 + 2 + 1 = 6; a world without goals
  // is worth 0.
  for (const nlohmann::json &goal : world.value("goals", nlohmann::json::array())) {
    exercise.points += goal_points(goal);
  }
  return exercise;
}

// Names that make folders and file names: one student or exercise each, none that escapes.
std::string unique_name(const std::string &name, const std::vector<Exercise> &earlier) {
  std::string unique = name;
  for (int n = 2; std::any_of(earlier.begin(), earlier.end(),
                              [&](const Exercise &e) { return e.name == unique; });
       ++n) {
    unique = name + "-" + std::to_string(n);
  }
  return unique;
}

}  // namespace

std::uint64_t hash_bytes(std::uint64_t hash, const std::string &bytes) {
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * kHashPrime;
  }
  // Without this extra round, "ab" then "c" would feed the same bytes as "a" then "bc" and give
  // the same hash.
  return (hash ^ 0xFFU) * kHashPrime;  // parts the next field from this one
}

std::string hex(std::uint64_t hash) {
  // Sixteen digits, padded with zeros, and the closing null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  // The process id keeps two processes that write the same path from sharing a temporary file. It
  // lies in the same folder, so the rename replaces the target in one step and a reader finds the
  // old content or the new, not half of it.
  const std::string temporary = path + ".part-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing first lets a failed write, such as on a full disk, show in the stream's state
    // before the rename.
    out.flush();
    if (!out) {
      throw std::runtime_error("cannot write " + path);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}

double goal_points(const nlohmann::json &goal) {
  return goal.contains("points") && goal["points"].is_number() ? goal["points"].get<double>() : 1.0;
}

ClassPlan plan_class(const GradeOptions &options) {
  ClassPlan plan;
  // The folder must exist before canonical, which fails on a missing path.
  fs::create_directories(options.out);
  plan.out = fs::canonical(options.out).string();
  const fs::path submissions = options.submissions;
  if (!fs::is_directory(submissions)) {
    throw std::runtime_error("--submissions " + options.submissions + " is not a folder");
  }
  std::vector<fs::path> folders;
  for (const auto &entry : fs::directory_iterator(submissions)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && !name.empty() && name[0] != '.') {
      folders.push_back(fs::canonical(entry.path()));
    }
  }
  std::sort(folders.begin(), folders.end());
  for (const fs::path &folder : folders) {
    plan.submissions.push_back(read_submission(folder));
  }
  for (const std::string &given : options.exercises) {
    Exercise exercise = read_exercise(given, options.max_seconds);
    exercise.name = unique_name(exercise.name, plan.exercises);
    plan.exercises.push_back(std::move(exercise));
  }
  // Submissions with a problem get runs here as well; prepare_runs passes over them. Three
  // students, two exercises and five seeds make 30 runs.
  for (std::size_t s = 0; s < plan.submissions.size(); ++s) {
    for (std::size_t e = 0; e < plan.exercises.size(); ++e) {
      for (const unsigned seed : options.seeds) {
        const fs::path folder = fs::path(plan.out) / "runs" / plan.submissions[s].student /
                                plan.exercises[e].name / std::to_string(seed);
        plan.runs.push_back({s, e, seed, folder.string()});
      }
    }
  }
  return plan;
}

}  // namespace sim::grade

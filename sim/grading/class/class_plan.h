// What a grading runs: the students' submissions, the exercises, and one run for each student,
// exercise and seed, each with the files it reads and writes under --out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grading/class/grade_options.h"

namespace sim::grade {

enum class Kind { C, Python, Executable, Nothing };

struct Submission {
  std::string student;  // the folder's name
  std::string folder;   // absolute
  Kind kind = Kind::Nothing;
  std::vector<std::string> sources;  // absolute: the .c files, or the one .py
  std::string executable;            // what runs: the built program, the .py or the executable
  std::string problem;               // why nothing can run, or ""
  std::uint64_t files_hash = 0;      // every file of the folder, by name and content
};

struct Exercise {
  std::string name;                 // the sample world's name or the file's name without .json
  std::string world_file;           // absolute
  std::vector<std::string> robots;  // by name, in the world's order; one unnamed robot: {""}
  double max_seconds = 0;           // the world's own, or --max-seconds
  double points = 0;                // what every goal together is worth
  std::uint64_t world_hash = 0;
};

struct Run {
  std::size_t submission = 0, exercise = 0;
  unsigned seed = 1;
  std::string folder;  // absolute: OUT/runs/STUDENT/EXERCISE/SEED
};

struct ClassPlan {
  std::string out;                      // absolute
  std::vector<Submission> submissions;  // by student's name
  std::vector<Exercise> exercises;      // in the order given
  std::vector<Run> runs;                // by student, exercise, seed
};

// Throws std::runtime_error naming what cannot be read.
ClassPlan plan_class(const GradeOptions &options);

std::uint64_t hash_bytes(std::uint64_t hash, const std::string &bytes);
std::string hex(std::uint64_t hash);
std::string read_file(const std::string &path);                      // throws std::runtime_error
void write_file(const std::string &path, const std::string &bytes);  // throws; renames into place

// A goal's points as the world gives them (1 when it names none).
double goal_points(const nlohmann::json &goal);

}  // namespace sim::grade

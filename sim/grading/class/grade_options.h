// The command line of quomc-grade.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sim::grade {

struct Limits {
  std::optional<double> wall_seconds = 120;  // the sim's start included; 0: none
  long output_bytes = 1 << 20;               // what a run may print before it is ended
  long memory_megabytes = 1024;              // each program's address space
  long processes = 64;                       // processes and threads a run's programs may have
};

struct SlurmOptions {
  bool use = false;
  std::string partition;
  std::string time;  // each task's, as sbatch takes it
  std::string account;
  int runs_per_task = 0;  // 0: chosen from the number of runs
};

struct GradeOptions {
  std::vector<std::string> exercises;  // sample world names or world files, in the order given
  std::string submissions;
  std::vector<unsigned> seeds{1};
  std::string out;
  int jobs = 0;                 // 0: the processor count
  double max_seconds = 60;      // a run's world seconds when its world gives none
  double speed = 0;             // the sim's --speed; 0: max
  std::optional<double> noise;  // --noise LEVEL, passed on to every run
  Limits limits;
  SlurmOptions slurm;
  std::optional<std::string> emit_jobs;
  std::optional<std::string> one_run;  // the run described by this file, and nothing else
  bool help = false;
  bool version = false;
};

struct ParsedGradeOptions {
  GradeOptions options;
  std::string error;
};

ParsedGradeOptions parse_grade_options(int argc, char **argv);
std::string grade_help_text();

// "1-5", "3", "1,4,9-11": the seeds in the order given; none when the text is not such a list.
std::optional<std::vector<unsigned>> read_seed_list(const std::string &text);

}  // namespace sim::grade

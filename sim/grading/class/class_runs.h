// Getting the runs of a grading done: building the C programs, writing each due run's run.json,
// and doing the runs here (--jobs at once), as jobs for another scheduler, or on Slurm.
#pragma once

#include <string>
#include <vector>

#include "grading/class/class_plan.h"
#include "grading/class/grade_options.h"

namespace sim::grade {

inline constexpr char kBuildFile[] = "build.json";
inline constexpr char kBuildLog[] = "build.log";

// Builds the C programs whose files changed since their last build; each one's executable, or
// its problem ("did not build"), lands in the plan.
void build_submissions(ClassPlan &plan);

// The run.json of every run whose inputs changed since its last result, or that has none.
std::vector<std::string> prepare_runs(const ClassPlan &plan, const GradeOptions &options);

// A signal that ended the grading while its runs were under way, which were ended too.
struct Stopped {
  int signal;
};

// Does the runs here, jobs at once: a progress bar on a terminal, else a line per run. Returns
// the number of runs that could not be done; throws Stopped on SIGINT, SIGTERM or SIGHUP.
int run_here(const std::vector<std::string> &run_files, int jobs);

// One command line per run: quomc-grade --one-run RUN-FILE.
std::string job_lines(const std::vector<std::string> &run_files);
std::string shell_quoted(const std::string &text);

}  // namespace sim::grade

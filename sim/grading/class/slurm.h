// Doing the runs of a grading on a Slurm cluster: one job array, several runs to a task, each
// task the same command lines that --emit-jobs writes.
#pragma once

#include <string>
#include <vector>

#include "grading/class/class_plan.h"
#include "grading/class/grade_options.h"

namespace sim::grade {

// Submits the runs, waits until the array has ended, and returns the number of runs that left
// no result. Throws std::runtime_error when sbatch refuses them.
int run_on_slurm(const ClassPlan &plan, const std::vector<std::string> &run_files,
                 const SlurmOptions &options);

}  // namespace sim::grade

/*
 * Hands the due runs to Slurm as one job array and waits for it. run_on_slurm writes the job lines
 * and a script into the plan's slurm folder, submits them with sbatch, and polls squeue until the
 * array is no longer listed. Success is judged by the result files in the run folders, not by the
 * tasks' exit statuses, so the folder must be visible to the nodes as well as here.
 */
#include "grading/class/slurm.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>

#include "grading/class/child_processes.h"
#include "grading/class/class_runs.h"
#include "grading/class/one_run.h"

namespace sim::grade {
namespace {

constexpr int kTasksWanted = 32;  // a task runs its share one after another

// Runs a command with its output sent to the scratch file, then reads and removes that file. If it
// cannot be read, status becomes -1, so callers see a failed command.
std::string output_of(const std::vector<std::string> &argv, const std::string &scratch,
                      int &status) {
  status = run_to_end(argv, scratch, 600);
  std::string text;
  try {
    text = read_file(scratch);
  } catch (const std::exception &) {
    status = -1;
  }
  std::remove(scratch.c_str());
  return text;
}

// The array's script: task N runs lines N*per+1 to (N+1)*per of the jobs file, in turn.
std::string array_script(const std::string &jobs_file, int per_task) {
  return "#!/bin/sh\n"
         "first=$((SLURM_ARRAY_TASK_ID * " +
         std::to_string(per_task) + " + 1))\nlast=$((first + " + std::to_string(per_task - 1) +
         "))\nsed -n \"${first},${last}p\" " + shell_quoted(jobs_file) +
         " | while IFS= read -r line; do sh -c \"$line\"; done\n";
}

// Both an empty list and an error from squeue count as finished, since squeue reports an error for
// a job it no longer knows.
bool array_running(const std::string &job, const std::string &scratch) {
  int status = 0;
  const std::string listed = output_of({"squeue", "-h", "-j", job, "-o", "%i"}, scratch, status);
  return status == 0 && listed.find_first_not_of(" \n") != std::string::npos;
}

}  // namespace

int run_on_slurm(const ClassPlan &plan, const std::vector<std::string> &run_files,
                 const SlurmOptions &options) {
  // An array needs at least one task; with no runs the range below would be 0 to -1.
  if (run_files.empty()) {
    return 0;
  }
  const int count = static_cast<int>(run_files.size());
  // Both divisions round up, so no run is dropped: 100 runs give 4 per task and 25 tasks, numbered
  // 0 to 24.
  const int per_task = options.runs_per_task > 0
                           ? options.runs_per_task
                           : std::max(1, (count + kTasksWanted - 1) / kTasksWanted);
  const int tasks = (count + per_task - 1) / per_task;
  const std::string folder = plan.out + "/slurm";
  std::filesystem::create_directories(folder);
  const std::string jobs_file = folder + "/jobs.txt";
  write_file(jobs_file, job_lines(run_files));
  write_file(folder + "/array.sh", array_script(jobs_file, per_task));
  std::vector<std::string> sbatch{"sbatch",
                                  "--parsable",
                                  "--job-name=quomc-grade",
                                  "--array=0-" + std::to_string(tasks - 1),
                                  "--output=" + folder + "/task-%a.out",
                                  "--chdir=" + folder};
  for (const auto &[flag, value] :
       {std::pair{"--partition=", &options.partition}, std::pair{"--time=", &options.time},
        std::pair{"--account=", &options.account}}) {
    // An empty option is left out, so the cluster's own default applies.
    if (!value->empty()) {
      sbatch.push_back(flag + *value);
    }
  }
  sbatch.push_back(folder + "/array.sh");
  const std::string scratch = folder + "/.answer";
  int status = 0;
  std::string job = output_of(sbatch, scratch, status);
  if (status != 0 || job.empty()) {
    throw std::runtime_error("sbatch refused the runs: " + job);
  }
  // With --parsable sbatch prints the job id, followed by a semicolon and the cluster's name where
  // there is one; only the id is kept for squeue.
  job = job.substr(0, job.find_first_of(";\n"));
  std::fprintf(stderr, "quomc-grade: %d runs in job array %s of %d tasks\n", count, job.c_str(),
               tasks);
  while (array_running(job, scratch)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  // A run without a result file counts as not done, whatever the reason, and grade reports the
  // number.
  int missing = 0;
  for (const std::string &run_file : run_files) {
    const std::string result =
        std::filesystem::path(run_file).parent_path().string() + "/" + kResultFile;
    missing += std::filesystem::exists(result) ? 0 : 1;
  }
  return missing;
}

}  // namespace sim::grade

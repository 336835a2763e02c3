// quomc-grade: grade a class of robot programs on exercises of the virtual robot.
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "grading/class/class_pages.h"
#include "grading/class/class_plan.h"
#include "grading/class/class_runs.h"
#include "grading/class/grade_options.h"
#include "grading/class/gradebook.h"
#include "grading/class/one_run.h"
#include "grading/class/slurm.h"

namespace {

// Kept apart from 1, which means that the grading itself or some of its runs failed.
constexpr int kUsageError = 2;

// Runs the stages in order, each needing what the one before left in the plan or on disk. Returns
// 1 if any run could not be done, but only after the gradebook has been written from the others.
int grade(const sim::grade::GradeOptions &options) {
  using namespace sim::grade;
  ClassPlan plan = plan_class(options);
  build_submissions(plan);
  const std::vector<std::string> due = prepare_runs(plan, options);
  // Here the runs are left to someone else, so nothing is collected and no gradebook is written.
  if (options.emit_jobs) {
    write_file(*options.emit_jobs, job_lines(due));
    std::printf("%zu runs due; their command lines are in %s\n", due.size(),
                options.emit_jobs->c_str());
    return 0;
  }
  write_file(plan.out + "/jobs.txt", job_lines(due));
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one job.
  const int jobs = options.jobs > 0
                       ? options.jobs
                       : static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
  const int failed =
      options.slurm.use ? run_on_slurm(plan, due, options.slurm) : run_here(due, jobs);
  // Reads all the plan's runs, not just those due, so results from earlier gradings count too.
  const Gradebook book = collect(plan);
  write_file(plan.out + "/gradebook.csv", gradebook_csv(plan, book));
  write_file(plan.out + "/runs.csv", runs_csv(plan, book));
  write_pages(plan, book);
  std::printf("%zu students, %zu runs (%zu run now); the gradebook is %s/gradebook.csv\n",
              plan.submissions.size(), plan.runs.size(), due.size(), plan.out.c_str());
  if (failed > 0) {
    std::fprintf(stderr, "quomc-grade: %d runs could not be done\n", failed);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Checked before the options are parsed, because what follows "--" belongs to the contained
  // program and may look like options of this one.
  if (argc > 1 && std::strcmp(argv[1], "--contain") == 0) {
    return sim::grade::contain_program(argc, argv);
  }
  const sim::grade::ParsedGradeOptions parsed = sim::grade::parse_grade_options(argc, argv);
  // Version and help come before the error, so they answer even on a faulty command line.
  if (parsed.options.version) {
    std::printf("quomc-grade (QuomC) %s\n", QUOMC_GRADE_VERSION);
    return 0;
  }
  if (parsed.options.help) {
    std::fputs(sim::grade::grade_help_text().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "quomc-grade: %s\nTry 'quomc-grade --help'.\n", parsed.error.c_str());
    return kUsageError;
  }
  try {
    if (parsed.options.one_run) {
      return sim::grade::do_one_run(*parsed.options.one_run);
    }
    return grade(parsed.options);
  } catch (const sim::grade::Stopped &stopped) {
    std::fprintf(stderr, "quomc-grade: stopped by %s; the runs under way were ended\n",
                 strsignal(stopped.signal));
    // The shell's convention for an end by signal: SIGINT, 2, gives 130.
    return 128 + stopped.signal;
  } catch (const std::exception &error) {
    std::fprintf(stderr, "quomc-grade: %s\n", error.what());
    return 1;
  }
}

/*
 * Turns the command line into GradeOptions, or into one error text. Each option is declared with a
 * callback that checks its value, stores it through a reference and returns "" or a refusal, so
 * the options object must outlive the parse. Rules that involve several options are checked
 * afterwards, once everything has been read. The help text is made from the same declarations as
 * the parser, so an option added to them shows up in both.
 */
#include "grading/class/grade_options.h"

#include <algorithm>
#include <sstream>

#include "host/command_line.h"
#include "host/shared_options.h"

namespace sim::grade {
namespace {

using command_line::CommandLine;

constexpr char kUsage[] =
    "Usage: quomc-grade --exercise WORLD [--exercise WORLD]... --submissions FOLDER --out FOLDER "
    "[OPTION]...\n";

// Shown to users as the promise of what a grading does. The choice of program that it describes is
// made in read_submission, and the two have to change together.
constexpr char kDescription[] =
    "Grade a class: run every student's program on every exercise and seed with quomc-sim, in "
    "parallel or on a Slurm cluster, and write a gradebook, a class summary and a page per "
    "student into the --out folder.\n"
    "\n"
    "FOLDER of --submissions holds one folder per student, named after the student. It holds a "
    "C program (every .c file, built against the installed library with pkg-config quomc), a "
    "Python program (main.py, or its one .py file, run with the Python the package was built "
    "for) or one executable file. A program gets its robot's device as its first argument; in "
    "a world of several robots, one device per robot, in the world's order. A C program that "
    "does not build is graded as such, with the compiler's message on its page.\n"
    "\n"
    "Each run is a sealed run of quomc-sim with the world's \"max_seconds\" (or --max-seconds), "
    "and a wall time, an output size, memory and processes of its own (the limits below). A "
    "run whose inputs (the submission's files, the world, the seed, the options and the "
    "programs' versions) are unchanged since its last report is not run again.\n";

// The closing part of the help. Scripts may rely on the exit statuses and file names given here,
// so they have to match what the program does.
constexpr char kFooter[] =
    "What --out holds: gradebook.csv (one row per student: each exercise's mean points over "
    "the seeds and their minimum, the total, and a status), runs.csv (one row per run), "
    "index.html (the class: a table, each exercise's spread of points, the students' traces) "
    "and students/NAME.html (each exercise's trace with its goals, the report in words, the "
    "program's output and a replay of the run). The pages need no server. runs/ and builds/ "
    "hold what each run and build left, and jobs.txt one command line per run.\n"
    "\n"
    "With --slurm, the runs go to the cluster as one job array, several runs to a task; the "
    "--out folder and the submissions must be on a file system that the compute nodes share, "
    "and each node needs quomc-sim, quomc-grade and the library installed as here (the "
    "quomc-tools package), with the Python package for Python programs.\n"
    "\n"
    "Exit status: 0 when every run was graded, 1 when a run or an output failed, 2 for a bad "
    "command line.\n"
    "\n"
    "Examples:\n"
    "  quomc-grade --exercise corridor --submissions class/ --out grades/\n"
    "  quomc-grade --exercise corridor --exercise my-park.json --submissions class/ --seeds 1-5 "
    "--out grades/\n"
    "  quomc-grade --exercise maze --submissions class/ --out grades/ --slurm --partition short\n"
    "  quomc-grade --exercise maze --submissions class/ --out grades/ --emit-jobs jobs.txt\n";

// Each refusal spells out a range that is enforced elsewhere, in the bounds passed when the option
// is declared or in read_seed_list. A changed bound needs its text here changed too, and the
// defaults named in the help texts likewise have to follow GradeOptions.
constexpr char kSeedsRefusal[] =
    "--seeds needs seeds from 0 to 4294967295 and ranges of them, for example 1-5 or 1,4,9-11";
constexpr char kJobsRefusal[] = "--jobs needs a whole number of runs at once from 1 to 4096";
constexpr char kOutputRefusal[] = "--output-limit needs a whole number of bytes from 1 to 1e9";
constexpr char kMemoryRefusal[] =
    "--memory-limit needs a whole number of megabytes from 16 to 1048576";
constexpr char kProcessesRefusal[] = "--process-limit needs a whole number from 1 to 100000";
constexpr char kPerTaskRefusal[] = "--runs-per-task needs a whole number from 1 to 100000";

// Declares an option that takes any text but an empty one. For --out the refusal reads "--out
// needs a value".
void text_option(CommandLine &line, const char *names, const char *value_name, const char *help,
                 std::string &text) {
  const std::string refusal = std::string(names) + " needs a value";
  // The refusal is captured by copy because the local string is gone by the time the callback
  // runs; text is captured by reference, since that is where the value must land.
  line.value(names, value_name, help, refusal, [&text, refusal](const std::string &given) {
    if (given.empty()) {
      return std::string(refusal);
    }
    text = given;
    return std::string();
  });
}

// Declares an option for a whole number from lowest to highest, both included. A refused value
// leaves the earlier one, or the default, in place.
void whole_option(CommandLine &line, const char *names, const char *value_name, const char *help,
                  const char *refusal, long lowest, long highest, long &value) {
  line.value(names, value_name, help, refusal,
             [&value, refusal, lowest, highest](const std::string &given) {
               const auto read = command_line::read_whole_number(given, lowest, highest);
               if (!read) {
                 return std::string(refusal);
               }
               value = *read;
               return std::string();
             });
}

// Declares what is graded and where the results go. Three of these options are required, but that
// is left to check, because a callback runs only for an option that is given.
void declare_class(CommandLine &line, GradeOptions &options) {
  line.value("--exercise", "WORLD",
             "an exercise: a sample world's name (quomc-sim --list-worlds) or a world file, with "
             "its goals and points; give it once for each exercise",
             "--exercise needs a sample world's name or a world file",
             [&options](const std::string &given) {
               if (given.empty()) {
                 return std::string("--exercise needs a sample world's name or a world file");
               }
               // Appended, so the exercises keep the order of the command line, which plan_class
               // keeps in turn. A world given twice is not refused here; unique_name gives the
               // second one another name.
               options.exercises.push_back(given);
               return std::string();
             });
  text_option(line, "--submissions", "FOLDER", "the folder with one folder per student",
              options.submissions);
  line.value("--seeds", "LIST",
             "the seeds each exercise runs with, for example 1-5 or 1,4,9-11 (default 1)",
             kSeedsRefusal, [&options](const std::string &given) {
               const auto seeds = read_seed_list(given);
               if (!seeds) {
                 return std::string(kSeedsRefusal);
               }
               // Replaces the whole list, the default included, instead of adding to it: --seeds
               // 4-6 runs seeds 4, 5 and 6 and not the default 1.
               options.seeds = *seeds;
               return std::string();
             });
  text_option(line, "--out", "FOLDER",
              "where the gradebook, the pages and every run's files go; made when missing",
              options.out);
}

// Declares how the runs are done. The time, noise, speed and limits become part of each run's
// inputs in run_description, so changing one of them makes finished runs due again; --jobs only
// sets how many go at once.
void declare_runs(CommandLine &line, GradeOptions &options) {
  line.value("--jobs", "N", "runs at once (default: the number of processors)", kJobsRefusal,
             [&options](const std::string &given) {
               const auto jobs = command_line::read_whole_number(given, 1, 4096);
               if (!jobs) {
                 return std::string(kJobsRefusal);
               }
               // The bound of 4096 keeps the number well within an int.
               options.jobs = static_cast<int>(*jobs);
               return std::string();
             });
  // Used only for worlds that give no number of their own: with --max-seconds 30, a world that
  // says 90 still runs with 90.
  command_line::declare_max_seconds(
      line, options.max_seconds,
      "the world seconds of a run whose world gives no \"max_seconds\" (default 60)");
  command_line::declare_noise(
      line, options.noise,
      "run with the sim's noise, as quomc-sim --noise [LEVEL] (a world's own "
      "\"noise\" counts too); each seed then gives another floor");
  command_line::declare_speed(line, options.speed,
                              "the speed of each run's world clock, as quomc-sim --speed "
                              "(default max, the world's own clock; 1 for the wall clock)");
  command_line::declare_wall_limit(
      line, options.limits.wall_seconds,
      "end a run after S seconds of wall time, whatever its world time (default 120; 0 for "
      "none)");
  whole_option(line, "--output-limit", "BYTES",
               "end a run whose programs print more than BYTES (default 1048576); the first and "
               "the last lines are kept",
               kOutputRefusal, 1, 1000000000, options.limits.output_bytes);
  // This number travels further than the other limits: run_description also writes it into the
  // command line, after --contain.
  whole_option(line, "--memory-limit", "MB",
               "each program's address space in megabytes, an rlimit (default 1024)",
               kMemoryRefusal, 16, 1048576, options.limits.memory_megabytes);
  whole_option(line, "--process-limit", "N",
               "processes that a run's programs may have at once (default 64); a run over it "
               "is ended",
               kProcessesRefusal, 1, 100000, options.limits.processes);
}

// Declares the ways to have the runs done elsewhere, and --one-run, the form in which a single run
// is started by run_here and by the lines that job_lines writes.
void declare_cluster(CommandLine &line, GradeOptions &options) {
  line.flag("--slurm", options.slurm.use,
            "submit the runs to Slurm as one job array, wait for them, and collect their "
            "reports into --out as a local grading would");
  text_option(line, "--partition", "NAME", "with --slurm: sbatch's --partition",
              options.slurm.partition);
  text_option(line, "--time", "LIMIT", "with --slurm: each task's time limit, as sbatch's --time",
              options.slurm.time);
  text_option(line, "--account", "NAME", "with --slurm: sbatch's --account", options.slurm.account);
  line.value("--runs-per-task", "N",
             "with --slurm: runs in each task of the array, one after another (default: the "
             "runs split into at most 32 tasks)",
             kPerTaskRefusal, [&options](const std::string &given) {
               const auto read = command_line::read_whole_number(given, 1, 100000);
               if (!read) {
                 return std::string(kPerTaskRefusal);
               }
               // When the option is not given, runs_per_task keeps its default, which stands for
               // the split that the help describes.
               options.slurm.runs_per_task = static_cast<int>(*read);
               return std::string();
             });
  line.value("--emit-jobs", "FILE",
             "write one command line per run that is due into FILE, for GNU parallel or another "
             "scheduler, and end; a grading afterwards collects what they left",
             "--emit-jobs needs a file name", [&options](const std::string &given) {
               if (given.empty()) {
                 return std::string("--emit-jobs needs a file name");
               }
               // emit_jobs and one_run are optionals, and being set is what selects their mode. An
               // empty name is refused above, so a mode that is selected has a file name with it.
               options.emit_jobs = given;
               return std::string();
             });
  line.value("--one-run", "FILE",
             "do the one run that FILE (a runs/.../run.json) describes; the command lines of "
             "--emit-jobs and --slurm are these",
             "--one-run needs a file name", [&options](const std::string &given) {
               if (given.empty()) {
                 return std::string("--one-run needs a file name");
               }
               options.one_run = given;
               return std::string();
             });
}

// The one place that both the parser and the help go through; a new group of options has to be
// added here to be seen by either.
void declare_options(CommandLine &line, GradeOptions &options) {
  declare_class(line, options);
  declare_runs(line, options);
  declare_cluster(line, options);
}

command_line::Texts texts() { return {"quomc-grade", kUsage, kDescription, kFooter}; }

// Returns the first rule that is broken, or "" when the options can be used together. The order of
// the tests decides which message a user sees when several things are missing.
std::string check(const GradeOptions &options) {
  // A run file describes its run completely, and the command lines made for it carry nothing but
  // --one-run, so the required options must not be asked for here.
  if (options.one_run) {
    return "";
  }
  if (options.exercises.empty()) {
    return "give at least one --exercise";
  }
  // An empty text means that the option was not given, because text_option refuses an empty value.
  if (options.submissions.empty()) {
    return "give the folder of the submissions with --submissions";
  }
  if (options.out.empty()) {
    return "give the folder for the grades with --out";
  }
  if (options.slurm.use && options.emit_jobs) {
    return "--slurm runs the jobs that --emit-jobs would write; give one of them";
  }
  return "";
}

}  // namespace

// Reads seeds and ranges separated by commas, in the order given and without repeats: "3,1-4"
// gives 3, 1, 2, 4. One bad part refuses the whole list, and so does a text without parts.
std::optional<std::vector<unsigned>> read_seed_list(const std::string &text) {
  std::vector<unsigned> seeds;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ',');) {
    // The search starts at the second character, so a leading minus is not taken for a range: "-5"
    // goes to read_seed whole, while "1-5" is split into 1 and 5.
    const std::size_t dash = part.find('-', 1);
    const auto first = command_line::read_seed(part.substr(0, dash));
    const auto last =
        dash == std::string::npos ? first : command_line::read_seed(part.substr(dash + 1));
    // The order is tested before the difference is taken, so the subtraction does not go below
    // zero. The last test keeps a slip such as 1-4000000000 from filling the memory; 0-100000,
    // which is 100001 seeds, is the longest range from 0.
    if (!first || !last || *last < *first || *last - *first > 100000) {
      return std::nullopt;
    }
    // The counter is an unsigned long so that, where that has 64 bits, it can step past 4294967295
    // and end the loop; a 32-bit counter would wrap to 0 and go on.
    for (unsigned long seed = *first; seed <= *last; ++seed) {
      // A repeated seed would give two runs the same folder.
      if (std::find(seeds.begin(), seeds.end(), seed) == seeds.end()) {
        seeds.push_back(static_cast<unsigned>(seed));
      }
    }
  }
  if (seeds.empty()) {
    return std::nullopt;
  }
  return seeds;
}

// Reports at most one error, by rank: a refused value first, then an unknown argument, then a
// broken rule between options. The options may be partly filled when error is set, so callers have
// to look at error first.
ParsedGradeOptions parse_grade_options(int argc, char **argv) {
  ParsedGradeOptions parsed;
  CommandLine line(texts());
  declare_options(line, parsed.options);
  // Skips argv[0], the program's name, so argc must be at least 1.
  const command_line::Outcome outcome = line.parse({argv + 1, argv + argc});
  parsed.options.help = outcome.help;
  parsed.options.version = outcome.version;
  if (!outcome.error.empty()) {
    parsed.error = outcome.error;
  } else if (!outcome.unknown.empty()) {
    parsed.error = "unknown argument " + outcome.unknown.front();
  } else if (!outcome.help && !outcome.version) {
    parsed.error = check(parsed.options);
  }
  return parsed;
}

std::string grade_help_text() {
  // Nothing is parsed here; the declarations need an object to refer to, and this one is dropped
  // with them.
  GradeOptions options;
  CommandLine line(texts());
  declare_options(line, options);
  return line.help();
}

}  // namespace sim::grade

// One run of a grading, as its run.json describes it: quomc-sim with the student's program, in
// the run's limits, its output captured; everything it started ended with it. What the run left
// goes beside run.json: report.json, track.csv, trace.png, output.txt and result.json.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "grading/class/grade_options.h"

namespace sim::grade {

inline constexpr char kRunFile[] = "run.json";
inline constexpr char kResultFile[] = "result.json";
inline constexpr char kOutputFile[] = "output.txt";

// Does the run; 0 when it was done (whatever its program did), 1 when it could not be.
int do_one_run(const std::string &run_file);

// quomc-grade --contain MEGABYTES -- PROGRAM [ARG]...: the limits of one program, then the
// program itself, its output line by line. Returns only when it cannot be started.
int contain_program(int argc, char **argv);

nlohmann::json limits_json(const Limits &limits);

}  // namespace sim::grade

// What the runs of a grading came to: each run's outcome and points, each student's row, and
// the two CSV files that hold them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "grading/class/class_plan.h"

namespace sim::grade {

struct RunOutcome {
  const Run *run = nullptr;
  std::string status;  // "ok", "did not build", "crashed", "ran out of time", ...
  double points = 0;
  std::optional<nlohmann::json> report;  // as the sim wrote it
  nlohmann::json result;                 // as the run wrote it, or null
};

struct ExerciseMark {
  double mean = 0, minimum = 0;
};

struct StudentRow {
  const Submission *submission = nullptr;
  std::vector<ExerciseMark> marks;  // by exercise
  double total = 0;                 // the sum of the means
  std::string status;               // "ok", or every other status of the runs, "; " between
};

struct Gradebook {
  std::vector<RunOutcome> runs;  // in the plan's order
  std::vector<StudentRow> rows;  // by student
};

Gradebook collect(const ClassPlan &plan);

// The points a report earned: each goal's points when met (or its share of them).
double report_points(const nlohmann::json &report);

std::string gradebook_csv(const ClassPlan &plan, const Gradebook &book);
std::string runs_csv(const ClassPlan &plan, const Gradebook &book);

std::string points_text(double points);  // "2", "1.5", "0.333"

}  // namespace sim::grade
